// The cost of dsz's relay: a ZMODEM send of one file with lrzsz's sz run
// directly on a pty, and the same send through dsz on the same pty, with
// rz on the pty's other side. Three arrangements of that other side:
//   pty     rz on the pty's master itself
//   pipes   a relaying process, as a board's ssh daemon is: it reads the
//           master whenever it is readable, in pieces of up to 64 KiB, and
//           copies them to rz's standard input pipe (and rz's output back)
//   socket  the same relay, with rz on a loopback TCP connection, as
//           behind a telnet server
// Direct and dsz sends alternate in one process, so both see the same
// load. Prints a Markdown table, one row per arrangement.
//   relay_bench SCRATCH_DIR [MEGABYTES [RUNS]]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/clock.h"
#include "platform/posix/poll_set.h"
#include "support/start_program.h"

namespace {

using hatchwork::testing::StartProgram;

using hatchwork::posix::MonotonicSeconds;

double Seconds(const struct timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// What a child cost, with the children it reaped (dsz's sz).
struct Cost {
  double cpu = 0;
  long sleeps = 0;       // voluntary context switches: waits for input or room
  long preemptions = 0;  // involuntary ones
};

bool Reap(pid_t pid, int& status, Cost& cost) {
  struct rusage ru {};
  pid_t r;
  do {
    r = wait4(pid, &status, 0, &ru);
  } while (r < 0 && errno == EINTR);
  cost.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
  cost.sleeps = ru.ru_nvcsw;
  cost.preemptions = ru.ru_nivcsw;
  return r == pid;
}

enum class Setup { kPty, kPipes, kSocket };

struct Arrangement {
  Setup setup;
  const char* name;
};

constexpr Arrangement kArrangements[] = {
    {Setup::kPty, "rz on the pty"},
    {Setup::kPipes, "rz behind a relaying process (pipes)"},
    {Setup::kSocket, "rz behind a relaying process (loopback TCP)"},
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// One direction of the caller's relay: read when the last piece has gone.
struct Leg {
  int from, to;
  std::vector<char> buf = std::vector<char>(64 * 1024);
  size_t len = 0, pos = 0;
  bool eof = false;
  bool Done() const { return eof && len == pos; }
};

// Reads a leg's source; its end, or an error, ends the leg.
void Fill(Leg& leg) {
  ssize_t n = read(leg.from, leg.buf.data(), leg.buf.size());
  if (n > 0) {
    leg.len = static_cast<size_t>(n);
    leg.pos = 0;
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    leg.eof = true;  // EIO once the pty's slave side has closed
  }
}

// Writes what it can; a receiver gone takes nothing more.
void Drain(Leg& leg) {
  while (leg.pos < leg.len) {
    ssize_t n = write(leg.to, leg.buf.data() + leg.pos, leg.len - leg.pos);
    if (n > 0) {
      leg.pos += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      leg.pos = leg.len;  // dropped: the other side is gone
      leg.eof = true;
    }
  }
}

// The caller's side as a board's telnet server or ssh daemon runs it: the
// pty's master copied to rzIn, rzOut copied to the master, until both have
// ended. rzIn and rzOut may be one socket.
[[noreturn]] void RelayProcess(int master, int rzIn, int rzOut) {
  signal(SIGPIPE, SIG_IGN);
  for (int fd : {master, rzIn, rzOut}) SetNonBlocking(fd);
  Leg up{master, rzIn}, down{rzOut, master};
  bool upClosed = false;
  while (!up.Done() || !down.Done()) {
    if (up.Done() && !upClosed) {
      upClosed = true;  // the sender has gone: rz sees its end of input
      if (rzIn == rzOut)
        shutdown(rzIn, SHUT_WR);
      else
        close(rzIn);
    }
    // Each leg reads when it holds nothing and writes while it holds some.
    hatchwork::posix::PollSet set;
    const auto upIn = set.Add(!up.eof && up.pos == up.len ? up.from : -1, POLLIN);
    const auto upOut = set.Add(up.pos < up.len ? up.to : -1, POLLOUT);
    const auto downIn = set.Add(!down.eof && down.pos == down.len ? down.from : -1, POLLIN);
    const auto downOut = set.Add(down.pos < down.len ? down.to : -1, POLLOUT);
    if (set.Wait(-1) < 0 && errno != EINTR) break;
    if (set.Fired(upIn)) Fill(up);
    if (set.Fired(upIn) || set.Fired(upOut)) Drain(up);
    if (set.Fired(downIn)) Fill(down);
    if (set.Fired(downIn) || set.Fired(downOut)) Drain(down);
  }
  _exit(0);
}

struct Result {
  double wall = 0;
  Cost sender;         // sz, or dsz with its sz
  long rzSleeps = 0;   // how often rz waited for the sender's bytes
  long hopSleeps = 0;  // the same for the caller's relaying process
  bool ok = false;
};

// A connected pair of loopback TCP sockets.
bool LoopbackPair(int fds[2]) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  fds[0] = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && fds[0] >= 0 && connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  fds[1] = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) close(listener);
  int one = 1;
  for (int fd : {fds[0], fds[1]})
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // as telnet servers set it
  return ok && fds[1] >= 0;
}

// One send: the sender on the pty's slave (made raw, as the door makes its
// line), rz on the master or behind a relay.
Result Send(Setup setup, const std::vector<std::string>& sender, const std::string& dir, size_t bytes) {
  Result r;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  struct termios tio {};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  std::string inbox = dir + "/inbox";
  std::system(("rm -rf '" + inbox + "' && mkdir '" + inbox + "'").c_str());

  // rz's descriptors, and the relay's ends of them.
  int rzIn = master, rzOut = master, relayIn = -1, relayOut = -1;
  if (setup == Setup::kPipes) {
    int down[2], up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) return r;
    rzIn = down[0];
    relayIn = down[1];
    relayOut = up[0];
    rzOut = up[1];
  } else if (setup == Setup::kSocket) {
    int pair[2];
    if (!LoopbackPair(pair)) return r;
    rzIn = rzOut = pair[1];
    relayIn = relayOut = pair[0];
  }

  double t0 = MonotonicSeconds();
  pid_t relay = -1;
  if (setup != Setup::kPty) {
    relay = fork();
    if (relay < 0) return r;
    if (relay == 0) {
      close(slave);
      if (rzIn != relayIn) close(rzIn);
      if (rzOut != relayOut && rzOut != rzIn) close(rzOut);
      RelayProcess(master, relayIn, relayOut);
    }
  }
  pid_t rx = StartProgram({"rz", "-q", "-y"}, rzIn, rzOut, inbox);
  pid_t tx = StartProgram(sender, slave, slave, dir);
  std::vector<int> ours = {slave, master, rzIn, rzOut, relayIn, relayOut};
  std::sort(ours.begin(), ours.end());
  ours.erase(std::unique(ours.begin(), ours.end()), ours.end());
  for (int fd : ours)
    if (fd >= 0) close(fd);

  int txStatus = 0, rxStatus = 0, relayStatus = 0;
  Cost rz, hop;
  bool reaped = Reap(tx, txStatus, r.sender) && Reap(rx, rxStatus, rz);
  if (relay > 0) reaped = Reap(relay, relayStatus, hop) && reaped;
  r.rzSleeps = rz.sleeps;
  r.hopSleeps = hop.sleeps;
  r.wall = MonotonicSeconds() - t0;
  struct stat st {};
  r.ok = reaped && WIFEXITED(txStatus) && WEXITSTATUS(txStatus) == 0 && WIFEXITED(rxStatus) &&
         WEXITSTATUS(rxStatus) == 0 && stat((inbox + "/form.bin").c_str(), &st) == 0 &&
         static_cast<size_t>(st.st_size) == bytes;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Figures {
  std::vector<double> directWall, dszWall, directCpu, dszCpu, throughput, cpuRatio;
  // Context switches per send, direct and through dsz.
  std::vector<double> directSwitches, dszSwitches, directReaderSleeps, dszReaderSleeps;
  bool ok = true;
};

double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: relay_bench SCRATCH_DIR [MEGABYTES [RUNS]]\n");
    return 2;
  }
  std::string dir = argv[1];
  size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (runs < 1) runs = 1;
  size_t bytes = megabytes << 20;
  {
    std::mt19937 random(42);
    std::string data(bytes, '\0');
    for (char& c : data) c = static_cast<char>(random() & 0xff);
    FILE* f = std::fopen((dir + "/form.bin").c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) return 1;
    std::fclose(f);
  }
  const std::string dsz = std::string(TOLLBOOTH_BINARY_DIR) + "/tools/dsz/dsz";
  const std::vector<std::string> direct = {"sz", "form.bin"};
  const std::vector<std::string> relayed = {dsz, "port", "1", "handshake", "both", "sz", "form.bin"};

  constexpr size_t kSetups = std::size(kArrangements);
  Figures fig[kSetups];
  const double loadBefore = LoadAverage();
  for (int i = 0; i < runs; ++i) {
    for (size_t s = 0; s < kSetups; ++s) {
      Setup setup = kArrangements[s].setup;
      // Which goes first alternates, so neither always meets a warmer cache.
      Result d, r;
      if (i % 2 == 0) {
        d = Send(setup, direct, dir, bytes);
        r = Send(setup, relayed, dir, bytes);
      } else {
        r = Send(setup, relayed, dir, bytes);
        d = Send(setup, direct, dir, bytes);
      }
      Figures& f = fig[s];
      f.ok = f.ok && d.ok && r.ok;
      f.directWall.push_back(d.wall);
      f.dszWall.push_back(r.wall);
      f.directCpu.push_back(d.sender.cpu);
      f.dszCpu.push_back(r.sender.cpu);
      f.throughput.push_back(r.wall > 0 ? d.wall / r.wall : 0);
      f.cpuRatio.push_back(d.sender.cpu > 0 ? r.sender.cpu / d.sender.cpu : 0);
      f.directSwitches.push_back(static_cast<double>(d.sender.sleeps + d.sender.preemptions));
      f.dszSwitches.push_back(static_cast<double>(r.sender.sleeps + r.sender.preemptions));
      f.directReaderSleeps.push_back(static_cast<double>(d.rzSleeps + d.hopSleeps));
      f.dszReaderSleeps.push_back(static_cast<double>(r.rzSleeps + r.hopSleeps));
    }
  }

  // One row per arrangement; ratios are medians of the paired runs.
  std::printf(
      "| %zu MiB ZMODEM send, %d runs each, load %.1f to %.1f | sz s | dsz s | throughput dsz/sz | lowest | "
      "highest | "
      "CPU sz s | CPU dsz+sz s | CPU dsz+sz/sz | goal | switches sz | switches dsz+sz | "
      "receiver sleeps sz | receiver sleeps dsz |\n",
      megabytes, runs, loadBefore, LoadAverage());
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool allOk = true;
  for (size_t s = 0; s < kSetups; ++s) {
    const Figures& f = fig[s];
    double throughput = Median(f.throughput), cpu = Median(f.cpuRatio);
    double goal = kArrangements[s].setup == Setup::kPty ? 1.0 : 0.95;
    const char* verdict = !f.ok ? "FAILED" : throughput >= goal && cpu <= 1.05 ? "met" : "not met";
    std::printf(
        "| %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %s (%.2f, 1.05) | %.0f | %.0f | %.0f "
        "| %.0f "
        "|\n",
        kArrangements[s].name, Median(f.directWall), Median(f.dszWall), throughput,
        *std::min_element(f.throughput.begin(), f.throughput.end()),
        *std::max_element(f.throughput.begin(), f.throughput.end()), Median(f.directCpu), Median(f.dszCpu),
        cpu, verdict, goal, Median(f.directSwitches), Median(f.dszSwitches), Median(f.directReaderSleeps),
        Median(f.dszReaderSleeps));
    allOk = allOk && f.ok;
  }
  return allOk ? 0 : 1;
}
