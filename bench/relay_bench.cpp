// The cost of dsz's relay: a ZMODEM send of one file with lrzsz's sz run
// directly on a pty, and the same send through dsz on the same pty, with
// rz on the pty's other side each time. Runs alternate in one process;
// prints a Markdown table of medians.
//   relay_bench SCRATCH_DIR [MEGABYTES [RUNS]]
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/start_program.h"

namespace {

using hatchwork::testing::StartProgram;

double Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Seconds(const struct timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double ChildrenCpu() {
  struct rusage ru {};
  getrusage(RUSAGE_CHILDREN, &ru);
  return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

struct Result {
  double wall = 0, cpu = 0;
  bool ok = false;
};

// One send: the sender on the pty's slave (made raw, as the door makes its
// line), rz on the master.
Result Send(const std::vector<std::string>& sender, const std::string& dir, size_t bytes) {
  Result r;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  struct termios tio {};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave, TCSANOW, &tio);
  std::string inbox = dir + "/inbox";
  std::system(("rm -rf '" + inbox + "' && mkdir '" + inbox + "'").c_str());
  double cpu0 = ChildrenCpu();
  double t0 = Now();
  pid_t rx = StartProgram({"rz", "-q", "-y"}, master, master, inbox);
  pid_t tx = StartProgram(sender, slave, slave, dir);
  close(slave);
  close(master);
  int st1 = 0, st2 = 0;
  waitpid(tx, &st1, 0);
  waitpid(rx, &st2, 0);
  r.wall = Now() - t0;
  r.cpu = ChildrenCpu() - cpu0;
  struct stat st {};
  r.ok = WIFEXITED(st1) && WEXITSTATUS(st1) == 0 && WIFEXITED(st2) && WEXITSTATUS(st2) == 0 &&
         stat((inbox + "/form.bin").c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == bytes;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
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
  std::vector<double> directWall, directCpu, relayWall, relayCpu;
  bool allOk = true;
  for (int i = 0; i < runs; ++i) {
    Result d = Send({"sz", "form.bin"}, dir, bytes);
    Result r = Send({dsz, "port", "1", "handshake", "both", "sz", "form.bin"}, dir, bytes);
    allOk = allOk && d.ok && r.ok;
    directWall.push_back(d.wall);
    directCpu.push_back(d.cpu);
    relayWall.push_back(r.wall);
    relayCpu.push_back(r.cpu);
  }
  double dw = Median(directWall), rw = Median(relayWall);
  double dc = Median(directCpu), rc = Median(relayCpu);
  double mb = static_cast<double>(megabytes);
  double throughput = dw > 0 ? dw / rw : 0;
  double extraCpu = dc > 0 ? (rc - dc) / dc : 0;
  std::printf("| send of %zu MiB, %d runs each | wall s | MiB/s | CPU s (sz, rz and dsz) |\n", megabytes, runs);
  std::printf("|---|---|---|---|\n");
  std::printf("| sz on the pty | %.2f | %.1f | %.2f |\n", dw, mb / dw, dc);
  std::printf("| sz through dsz's relay | %.2f | %.1f | %.2f |\n", rw, mb / rw, rc);
  std::printf("\nThroughput through the relay: %.3f of direct (goal: at least 0.95): %s. "
              "CPU added by the relay: %+.1f%% (goal: under 5%%): %s.%s\n",
              throughput, throughput >= 0.95 ? "met" : "not met", extraCpu * 100,
              extraCpu < 0.05 ? "met" : "not met", allOk ? "" : " Some sends FAILED.");
  return allOk ? 0 : 1;
}
