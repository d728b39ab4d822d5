// Wires the Linux pieces together into the platform.
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/dos_error.h"
#include "platform/files.h"

#include "platform/linux/linux_units.h"
#include "platform/posix/settings.h"
#include "platform/screen.h"

namespace hatchwork::platform {

// Going away they hand the line back as the board set it and restore the
// sysop's terminal.
struct LinuxPlatform::Pieces {
  ~Pieces() {
    if (line) line->Close();
    if (console) console->Stop();
    if (pendingConsole >= 0) close(pendingConsole);
    // The terminal is the sysop's again: what was held for it goes out now.
    if (system) system->WriteHeldLines();
  }
  std::unique_ptr<ScreenModel> screen;
  std::unique_ptr<lnx::LinuxClock> clock;
  std::unique_ptr<lnx::LinuxSystem> system;
  std::unique_ptr<lnx::LinuxLine> line;
  std::unique_ptr<lnx::LinuxConsole> console;
  std::unique_ptr<lnx::LinuxCommands> commands;
  std::unique_ptr<lnx::LinuxWaiter> waiter;
  std::unique_ptr<Waiter> consoleDecidingWaiter;
  // The sysop's terminal not taken yet (-1: none): it is also the door's
  // standard input or output, which a drop file may still name as the
  // caller's line (DOOR32.SYS without a handle).
  int pendingConsole = -1;
};

namespace {

using Pieces = LinuxPlatform::Pieces;

// True when fd is the terminal of one of the caller's ports: that terminal
// belongs to the caller, not to the sysop. Boards run doors on a pty that
// is also the door's controlling terminal, so /dev/tty is often the line.
bool IsCallersTerminal(int fd) {
  dev_t console{};
  if (!lnx::TerminalDevice(fd, console)) return true;
  for (int port = 1; port <= 4; ++port) {
    std::optional<lnx::PortTarget> t = lnx::ResolvePort(port, posix::EnvValue);
    if (!t) continue;
    dev_t device{};
    if (t->inherited) {
      if (lnx::TerminalDevice(t->fd, device) && device == console) return true;
      continue;
    }
    struct stat st {};
    if (stat(t->path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    // A line on /dev/tty itself is the console's own terminal.
    if (st.st_rdev == makedev(5, 0) || st.st_rdev == console) return true;
  }
  return false;
}

bool SameDevice(int fd, dev_t device) {
  dev_t other{};
  return lnx::TerminalDevice(fd, other) && other == device;
}

// The terminal the console would use, open; -1 when no console would show.
int OpenConsoleTerminal(dev_t& terminal) {
  if (posix::EnvValue("HATCHWORK_CONSOLE") == "none") return -1;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (IsCallersTerminal(fd) || !lnx::TerminalDevice(fd, terminal)) {
    close(fd);
    return -1;
  }
  return fd;
}

void StartConsole(Pieces& p) {
  dev_t terminal{};
  int fd = OpenConsoleTerminal(terminal);
  if (fd < 0) return;
  // Drawing on it now could put the console on the caller's screen.
  if (SameDevice(0, terminal) || SameDevice(1, terminal)) {
    p.pendingConsole = fd;
    p.console->pendingTerminal = true;
    return;
  }
  if (!p.console->Start(fd)) close(fd);
}

// Takes the pending terminal once it is known not to be the caller's: the
// line is open on something else, or the door waits with no line (a local
// call, or a start-up that ends before the line).
void TakePendingConsole(Pieces& p) {
  if (p.pendingConsole < 0) return;
  int fd = p.pendingConsole;
  p.pendingConsole = -1;
  p.console->pendingTerminal = false;
  if ((p.line->IsOpen() && p.line->SameTerminal(fd)) || !p.console->Start(fd)) close(fd);
}

class ConsoleDecidingWaiter : public Waiter {
 public:
  explicit ConsoleDecidingWaiter(Pieces& p) : p_(p) {}
  void WaitUntil(double monotonicDeadline, unsigned what) override {
    TakePendingConsole(p_);
    p_.waiter->WaitUntil(monotonicDeadline, what);
  }

 private:
  Pieces& p_;
};

std::string ParentDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& dosPath) {
  try {
    return ResolvePath(dosPath);
  } catch (const DoorError&) {
    return {};
  }
}

}  // namespace

LineCheck CheckLine(const LineSettings& settings) {
  lnx::LineChoice choice = lnx::ChooseLine(settings, posix::EnvValue);
  LineCheck c;
  c.kind = choice.kind == lnx::LineKind::kUnusable ? std::string() : lnx::LineKindName(choice.kind);
  if (choice.telnet) c.kind += ", telnet";
  c.target = choice.target.inherited ? "descriptor " + std::to_string(choice.target.fd) : choice.target.path;
  c.setting = choice.setting;
  const bool named = choice.setting.rfind("HATCHWORK_", 0) == 0;
  const std::string variable =
      named ? choice.setting.substr(0, choice.setting.find_first_of("= ")) : "HATCHWORK_LINE";
  const std::string toSet = "set " + variable +
                            " to the caller's line: a device path, fd:N for a descriptor the board passes "
                            "(fd:0: standard input and output) or telnet:fd:N";
  if (!choice.Usable()) {
    if (choice.setting.rfind("COM", 0) == 0)
      c.problem = choice.problem + ": have the board name port 1 to 4 in the drop file";
    else if (choice.setting.rfind("DOOR32.SYS", 0) == 0)
      c.problem = choice.problem +
                  ": the board must pass the caller on that handle or on standard input and "
                  "output, or " +
                  toSet;
    else
      c.problem = choice.problem + ": " + toSet;
    return c;
  }
  if (!choice.target.inherited && access(choice.target.path.c_str(), R_OK | W_OK) != 0) {
    c.problem = choice.target.path +
                " may not be opened for reading and writing by this user: give the door's "
                "user access to it, or " +
                toSet;
    return c;
  }
  c.usable = true;
  return c;
}

bool ConsoleCouldStart() {
  dev_t terminal{};
  int fd = OpenConsoleTerminal(terminal);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool CanRead(const std::string& dosPath) {
  std::string path = RealPath(dosPath);
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), R_OK) == 0;
}

bool CanReplace(const std::string& dosPath) {
  std::string path = RealPath(dosPath);
  if (path.empty()) return false;
  std::string dir = ParentDirectory(path);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && access(path.c_str(), W_OK) == 0;
}

bool CanAppend(const std::string& dosPath) {
  std::string path = RealPath(dosPath);
  if (path.empty()) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) && access(path.c_str(), W_OK) == 0;
  return errno == ENOENT && access(ParentDirectory(path).c_str(), W_OK | X_OK) == 0;
}

std::string ProgramOnPath(const std::string& name) { return lnx::FindProgram(name, posix::EnvValue("PATH")); }

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

LinuxPlatform::LinuxPlatform(int argc, char** argv, bool withConsole) {
  lnx::InstallSignalHandlers();
  auto p = std::make_unique<Pieces>();
  p->screen = std::make_unique<ScreenModel>();
  p->clock = std::make_unique<lnx::LinuxClock>();
  p->system = std::make_unique<lnx::LinuxSystem>(argc, argv);
  p->line = std::make_unique<lnx::LinuxLine>(posix::EnvValue);
  p->console = std::make_unique<lnx::LinuxConsole>(p->screen.get());
  if (withConsole) StartConsole(*p);
  p->line->onOpened = [platform = p.get()] {
    TakePendingConsole(*platform);
    if (platform->console->Active() && platform->line->SameTerminal(platform->console->Fd()))
      platform->console->Stop();
  };
  p->commands =
      std::make_unique<lnx::LinuxCommands>(p->line.get(), p->console.get(), p->screen.get(), posix::EnvValue);
  p->waiter = std::make_unique<lnx::LinuxWaiter>(p->line.get(), p->console.get());
  p->consoleDecidingWaiter = std::make_unique<ConsoleDecidingWaiter>(*p);
  pieces_ = std::move(p);
}

LinuxPlatform::~LinuxPlatform() { Shutdown(); }

Platform LinuxPlatform::Parts() const {
  if (!pieces_) return {};
  const Pieces& p = *pieces_;
  return Platform{p.clock.get(),    p.console.get(), p.line.get(),
                  p.commands.get(), p.system.get(),  p.consoleDecidingWaiter.get(),
                  p.screen.get(),   nullptr};
}

void LinuxPlatform::Shutdown() {
  if (!pieces_) return;
  // Until no code finds the platform installed: not these parts once gone.
  if (Current().clock == pieces_->clock.get()) Install(Platform{});
  pieces_.reset();
}

}  // namespace hatchwork::platform
