// dsz: takes DSZ's command line as the door writes it
//   dsz port N handshake both sx|sb|sz [-m] FILE...
// sends the files with lrzsz's sx, sb or sz, and appends one DSZ-style line
// per file to the log named by DSZLOG (else dszlog.log):
//   <letter> <bytes> <speed> bps <cps> cps <errors> errors <file>
// The letter is the protocol's (Z, X, Y) on success, E after an error, a
// stop, a stall or a file the receiver skipped, L when the carrier was lost.
//
// The sender never gets the caller's line: it runs on a pair of pipes and
// dsz copies the bytes both ways. lrzsz drains and then flushes its
// terminal after the closing "OO"; on a pty or a socket the drain returns
// at once and the flush would throw the "OO" away before the caller read it.
// The board's own open file description of the line is never made
// non-blocking: a killed dsz could not give it back.
#include "tools/dsz/relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/linux/child.h"
#include "platform/linux/linux_units.h"
#include "platform/posix/clock.h"
#include "platform/posix/fd.h"
#include "platform/posix/line_speed.h"
#include "platform/posix/settings.h"

namespace {

namespace posix = hatchwork::posix;
using hatchwork::dsz::Relay;
using hatchwork::dsz::RelayEnd;

constexpr const char kUsage[] =
    "usage: dsz port N handshake both sx|sb|sz [-m] FILE...\n"
    "environment:\n"
    "  DSZLOG=FILE      the log (default dszlog.log)\n"
    "  DSZPROGRESS=FD   progress lines \"<letter> <sent> <total> <file>\" on FD\n"
    "  DSZTELNET=1      the line is a raw telnet connection\n"
    "  DSZSTALL=SECONDS stop after this long with no byte either way (default 60)\n"
    "  TOLLBOOTH_ESCAPE=1  escape every control character (ZMODEM only)\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

std::string LogPath() {
  const std::string env = posix::EnvValue("DSZLOG");
  return env.empty() ? std::string("dszlog.log") : env;
}

void Log(char letter, long long bytes, long speed, double seconds, int errors, const std::string& name) {
  long long cps = seconds > 0.001 ? static_cast<long long>(static_cast<double>(bytes) / seconds) : bytes;
  char line[64];
  std::snprintf(line, sizeof line, "%c %6lld %5ld bps %4lld cps %3d errors ", letter, bytes, speed, cps,
                errors);
  try {
    // No platform: another writer's lock is waited for on the monotonic clock.
    hatchwork::platform::AppendToFile(hatchwork::platform::Platform{}, LogPath(),
                                      std::string(line) + name + "\r\n");
  } catch (const hatchwork::DoorError& e) {
    std::fprintf(stderr, "dsz: cannot write %s (error %d)\n", LogPath().c_str(), e.number());
  }
}

bool Setting(const char* name) { return posix::ParseSwitch(posix::EnvValue(name)) == posix::Switch::kOn; }

int ProgressFd() {
  const std::string v = posix::EnvValue("DSZPROGRESS");
  if (v.empty()) return -1;
  char* end = nullptr;
  long fd = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || fd < 3 || fd > 65535 || fcntl(static_cast<int>(fd), F_GETFD) == -1) return -1;
  return static_cast<int>(fd);
}

double StallSeconds() {
  const std::string v = posix::EnvValue("DSZSTALL");
  if (v.empty()) return Relay::kStallSeconds;
  char* end = nullptr;
  double seconds = std::strtod(v.c_str(), &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
    std::fprintf(stderr, "dsz: DSZSTALL=%s is no number of seconds; using %g\n", v.c_str(),
                 Relay::kStallSeconds);
    return Relay::kStallSeconds;
  }
  return seconds;
}

// The sender as a child on its own pipes, started as the door starts its
// children: it dies with dsz, and a stop sent right after the fork waits
// for the default action.
pid_t StartSender(const std::vector<std::string>& argv, int in, int out, int errFd) {
  namespace lnx = hatchwork::platform::lnx;
  lnx::ChildSpec spec;
  spec.argv = argv;
  spec.argv[0] = lnx::FindProgram(argv[0], posix::EnvValue("PATH"));
  if (spec.argv[0].empty()) {
    std::fprintf(stderr, "dsz: cannot run %s: not found on PATH\n", argv[0].c_str());
    return -1;
  }
  spec.in = in;
  spec.out = out;
  spec.err = errFd >= 0 ? errFd : STDERR_FILENO;
  // Its report is read for what it skipped: in its own words.
  spec.environment = lnx::EnvironmentWith({{"LC_ALL", "C"}});
  return lnx::StartChild(spec);
}

// What a run ends with: a log line for each file it concerns.
struct Outcome {
  struct File {
    std::string name;  // as the door named it
    char letter = 'E';
    long long bytes = 0;
  };
  std::vector<File> files;
  long speed = 0;
  double seconds = 0;
};

// The one way out of a run: the log lines, and 0 only when every file went.
int Finish(const Outcome& outcome) {
  bool all = !outcome.files.empty();
  for (const Outcome::File& f : outcome.files) {
    const bool ok = f.letter != 'E' && f.letter != 'L';
    all = all && ok;
    Log(f.letter, f.bytes, outcome.speed, outcome.seconds, ok ? 0 : 1, f.name);
  }
  return all ? 0 : 1;
}

// A run that could not start its transfer: why (unless said already), and
// none of these files went.
Outcome Failed(const std::string& why, const std::vector<std::string>& files, long speed) {
  if (!why.empty()) std::fprintf(stderr, "dsz: %s\n", why.c_str());
  Outcome o;
  o.speed = speed;
  for (const std::string& f : files) o.files.push_back({f});
  return o;
}

struct Request {
  std::string sender;  // sx, sb or sz
  char letter = 'Z';
  bool rtsCts = false;
  std::vector<std::string> options;
  std::vector<std::string> files;
};

// DSZ's command line; nullopt when it is not one.
std::optional<Request> ParseCommandLine(const std::vector<std::string>& args) {
  Request r;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& w = args[i];
    if ((w == "port" || w == "handshake" || w == "speed") && i + 1 < args.size()) {
      // The line is our standard input and output already.
      if (w == "handshake") r.rtsCts = args[i + 1] == "both" || args[i + 1] == "cts";
      i += 2;
    } else if (w == "sx" || w == "sb" || w == "sz") {
      r.sender = w;
      ++i;
      break;
    } else {
      return std::nullopt;
    }
  }
  if (r.sender.empty()) return std::nullopt;
  r.letter = r.sender == "sx" ? 'X' : r.sender == "sb" ? 'Y' : 'Z';
  // DSZ's Moby Turbo: ZMODEM with the largest blocks lrzsz has. Every other
  // word is a file to send, whatever it starts with.
  if (r.sender == "sz" && i < args.size() && args[i] == "-m") {
    r.options.push_back("--try-8k");
    ++i;
  }
  if (i >= args.size()) return std::nullopt;
  r.files.assign(args.begin() + static_cast<long>(i), args.end());
  return r;
}

Outcome Send(Request& request) {
  const std::vector<std::string>& files = request.files;
  const long speed = posix::LineSpeed(STDIN_FILENO);
  std::vector<std::string> paths;
  long long total = 0;
  for (const std::string& f : files) {
    std::string path = hatchwork::platform::ResolvePath(f);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Failed(f + ": file not found", {f}, speed);
    // A name that starts with "-" stays a name for the sender too.
    if (!path.empty() && path[0] == '-') path = "./" + path;
    paths.push_back(path);
    total += static_cast<long long>(st.st_size);
  }

  hatchwork::platform::lnx::PortTarget target;
  target.inherited = true;
  target.fd = 0;
  hatchwork::platform::lnx::LineDescriptor line;
  std::string why = line.Open(target, request.rtsCts);
  if (!why.empty()) return Failed("the line: " + why, files, speed);
  Relay relay(line);
  relay.telnet = Setting("DSZTELNET");
  relay.stallSeconds = StallSeconds();
  relay.progressFd = ProgressFd();
  relay.letter = request.letter;
  relay.fileName = files.front();
  relay.totalBytes = total;
  if (!relay.InstallSignals()) return Failed(std::strerror(errno), files, speed);

  std::vector<std::string>& options = request.options;
  if (Setting("TOLLBOOTH_ESCAPE")) {
    if (request.sender == "sz")
      options.push_back("--escape");
    else
      std::fprintf(stderr, "dsz: %s cannot escape control characters; only ZMODEM can\n",
                   request.sender.c_str());
  }
  // lrzsz reports the file position only when verbose; read it only when
  // somebody watches.
  if (relay.progressFd >= 0) options.push_back("-vv");

  std::vector<std::string> av = {request.sender};
  av.insert(av.end(), options.begin(), options.end());
  av.push_back("--");
  av.insert(av.end(), paths.begin(), paths.end());

  // Pipes rather than a socket: the cheapest copy there is, and a large
  // one lets the sender run ahead while the line is busy.
  std::optional<posix::PipeEnds> toSender = posix::OpenPipe(), fromSender = posix::OpenPipe(),
                                 errPipe = posix::OpenPipe();
  if (!toSender || !fromSender || !errPipe) return Failed(std::strerror(errno), files, speed);
  fcntl(fromSender->write.Get(), F_SETPIPE_SZ, 1 << 20);
  const double start = posix::MonotonicSeconds();
  pid_t pid = StartSender(av, toSender->read.Get(), fromSender->write.Get(), errPipe->write.Get());
  // Only the sender keeps its ends: their close is the pipes' end.
  toSender->read.Reset();
  fromSender->write.Reset();
  errPipe->write.Reset();
  if (pid < 0) return Failed("", files, speed);  // StartSender said why
  RelayEnd end =
      relay.Run(pid, toSender->write.Release(), fromSender->read.Release(), errPipe->read.Release());

  Outcome outcome;
  outcome.speed = speed;
  outcome.seconds = posix::MonotonicSeconds() - start;
  line.Close(true);
  bool sent = end == RelayEnd::kSenderDone && relay.senderStatus == 0;
  bool lost = end == RelayEnd::kHangUp;
  // The sender's word for a skip counts unless the receiver has since
  // asked for a file and taken it whole. A skip that names none of the
  // files (a path cut short) spoils them all.
  if (relay.frames.TookAFile()) relay.skipped.clear();
  bool skipKnown = true;
  for (const std::string& s : relay.skipped)
    skipKnown = skipKnown && std::find(paths.begin(), paths.end(), s) != paths.end();
  for (size_t k = 0; k < files.size(); ++k) {
    bool skipped =
        !skipKnown || std::find(relay.skipped.begin(), relay.skipped.end(), paths[k]) != relay.skipped.end();
    bool ok = sent && !skipped;
    struct stat st {};
    long long bytes = ok && stat(paths[k].c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    outcome.files.push_back({files[k], ok ? request.letter : lost ? 'L' : 'E', bytes});
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Request> request = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) return Usage();
  return Finish(Send(*request));
}
