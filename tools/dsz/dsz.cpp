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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/linux/child.h"
#include "platform/linux/linux_units.h"

namespace {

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
  const char* env = std::getenv("DSZLOG");
  return env && *env ? std::string(env) : std::string("dszlog.log");
}

void Log(char letter, long long bytes, long speed, double seconds, int errors, const std::string& name) {
  long long cps = seconds > 0.001 ? static_cast<long long>(static_cast<double>(bytes) / seconds) : bytes;
  char line[64];
  std::snprintf(line, sizeof line, "%c %6lld %5ld bps %4lld cps %3d errors ", letter, bytes, speed, cps,
                errors);
  try {
    hatchwork::platform::AppendToFile(LogPath(), std::string(line) + name + "\r\n");
  } catch (const hatchwork::DoorError& e) {
    std::fprintf(stderr, "dsz: cannot write %s (error %d)\n", LogPath().c_str(), e.number());
  }
}

bool Setting(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return false;
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "1" || s == "yes" || s == "on" || s == "true";
}

int ProgressFd() {
  const char* v = std::getenv("DSZPROGRESS");
  if (!v || !*v) return -1;
  char* end = nullptr;
  long fd = std::strtol(v, &end, 10);
  if (*end != '\0' || fd < 3 || fd > 65535 || fcntl(static_cast<int>(fd), F_GETFD) == -1) return -1;
  return static_cast<int>(fd);
}

double StallSeconds() {
  const char* v = std::getenv("DSZSTALL");
  if (!v || !*v) return Relay::kStallSeconds;
  char* end = nullptr;
  double seconds = std::strtod(v, &end);
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
    std::fprintf(stderr, "dsz: DSZSTALL=%s is no number of seconds; using %g\n", v, Relay::kStallSeconds);
    return Relay::kStallSeconds;
  }
  return seconds;
}

// The sender as a child on its own pipes, started as the door starts its
// children: it dies with dsz, and a stop sent right after the fork waits
// for the default action.
pid_t StartSender(const std::vector<std::string>& argv, int in, int out, int errFd) {
  namespace lnx = hatchwork::platform::lnx;
  const char* path = std::getenv("PATH");
  lnx::ChildSpec spec;
  spec.argv = argv;
  spec.argv[0] = lnx::FindProgram(argv[0], path ? path : "");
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  std::string sender;
  bool rtsCts = false;
  while (i < args.size()) {
    const std::string& w = args[i];
    if ((w == "port" || w == "handshake" || w == "speed") && i + 1 < args.size()) {
      // The line is our standard input and output already.
      if (w == "handshake") rtsCts = args[i + 1] == "both" || args[i + 1] == "cts";
      i += 2;
    } else if (w == "sx" || w == "sb" || w == "sz") {
      sender = w;
      ++i;
      break;
    } else {
      return Usage();
    }
  }
  if (sender.empty()) return Usage();
  char letter = sender == "sx" ? 'X' : sender == "sb" ? 'Y' : 'Z';
  std::vector<std::string> options;
  // DSZ's Moby Turbo: ZMODEM with the largest blocks lrzsz has. Every other
  // word is a file to send, whatever it starts with.
  if (sender == "sz" && i < args.size() && args[i] == "-m") {
    options.push_back("--try-8k");
    ++i;
  }
  if (i >= args.size()) return Usage();
  std::vector<std::string> files(args.begin() + static_cast<long>(i), args.end());

  long speed = hatchwork::dsz::LineSpeed(0);
  std::vector<std::string> paths;
  long long total = 0;
  for (const std::string& f : files) {
    std::string path = hatchwork::platform::ResolvePath(f);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "dsz: %s: file not found\n", f.c_str());
      Log('E', 0, speed, 0, 1, f);
      return 1;
    }
    // A name that starts with "-" stays a name for the sender too.
    if (!path.empty() && path[0] == '-') path = "./" + path;
    paths.push_back(path);
    total += static_cast<long long>(st.st_size);
  }

  hatchwork::platform::lnx::PortTarget target;
  target.inherited = true;
  target.fd = 0;
  hatchwork::platform::lnx::LineDescriptor line;
  std::string why = line.Open(target, rtsCts);
  if (!why.empty()) {
    std::fprintf(stderr, "dsz: the line: %s\n", why.c_str());
    for (const std::string& f : files) Log('E', 0, speed, 0, 1, f);
    return 1;
  }
  Relay relay(line);
  relay.telnet = Setting("DSZTELNET");
  relay.stallSeconds = StallSeconds();
  relay.progressFd = ProgressFd();
  relay.letter = letter;
  relay.fileName = files.front();
  relay.totalBytes = total;
  if (!relay.InstallSignals()) {
    std::fprintf(stderr, "dsz: %s\n", std::strerror(errno));
    for (const std::string& f : files) Log('E', 0, speed, 0, 1, f);
    return 1;
  }

  if (Setting("TOLLBOOTH_ESCAPE")) {
    if (sender == "sz")
      options.push_back("--escape");
    else
      std::fprintf(stderr, "dsz: %s cannot escape control characters; only ZMODEM can\n", sender.c_str());
  }
  // lrzsz reports the file position only when verbose; read it only when
  // somebody watches.
  if (relay.progressFd >= 0) options.push_back("-vv");

  std::vector<std::string> av = {sender};
  av.insert(av.end(), options.begin(), options.end());
  av.push_back("--");
  av.insert(av.end(), paths.begin(), paths.end());

  // Pipes rather than a socket: the cheapest copy there is, and a large
  // one lets the sender run ahead while the line is busy.
  int toSender[2] = {-1, -1}, fromSender[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(toSender, O_CLOEXEC) != 0 || pipe2(fromSender, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    for (const std::string& f : files) Log('E', 0, speed, 0, 1, f);
    return 1;
  }
  fcntl(fromSender[1], F_SETPIPE_SZ, 1 << 20);
  double start = hatchwork::dsz::Now();
  pid_t pid = StartSender(av, toSender[0], fromSender[1], errPipe[1]);
  for (int fd : {toSender[0], fromSender[1], errPipe[1]})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    close(toSender[1]);
    close(fromSender[0]);
    for (const std::string& f : files) Log('E', 0, speed, 0, 1, f);
    return 1;
  }
  RelayEnd end = relay.Run(pid, toSender[1], fromSender[0], errPipe[0]);
  double seconds = hatchwork::dsz::Now() - start;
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
  bool all = true;
  for (size_t k = 0; k < files.size(); ++k) {
    bool skipped =
        !skipKnown || std::find(relay.skipped.begin(), relay.skipped.end(), paths[k]) != relay.skipped.end();
    bool ok = sent && !skipped;
    all = all && ok;
    struct stat st {};
    long long bytes = ok && stat(paths[k].c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    Log(ok ? letter : lost ? 'L' : 'E', bytes, speed, seconds, ok ? 0 : 1, files[k]);
  }
  return all ? 0 : 1;
}
