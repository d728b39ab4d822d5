// Wires the Linux pieces together and installs them as the platform.
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/linux/linux_units.h"
#include "platform/screen.h"

namespace hatchwork::platform {

namespace {

// Owns the pieces. Going away it uninstalls them, hands the line back as
// the board set it and restores the sysop's terminal.
struct LinuxPlatform {
  ~LinuxPlatform() {
    Install(Platform{});
    if (line) line->Close();
    if (console) console->Stop();
  }
  std::unique_ptr<ScreenModel> screen;
  std::unique_ptr<lnx::LinuxClock> clock;
  std::unique_ptr<lnx::LinuxSystem> system;
  std::unique_ptr<lnx::LinuxLine> line;
  std::unique_ptr<lnx::LinuxConsole> console;
  std::unique_ptr<lnx::LinuxCommands> commands;
  std::unique_ptr<lnx::LinuxWaiter> waiter;
};

// The installed platform. Made at the first install, so exit() destroys
// it (and restores the terminal) before what was made earlier.
std::unique_ptr<LinuxPlatform>& Installed() {
  static std::unique_ptr<LinuxPlatform> platform;
  return platform;
}

std::string Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

// True when fd is the terminal of one of the caller's ports: that terminal
// belongs to the caller, not to the sysop.
bool IsCallersTerminal(int fd) {
  struct stat console {};
  if (fstat(fd, &console) != 0) return true;
  for (int port = 1; port <= 4; ++port) {
    std::optional<lnx::PortTarget> t = lnx::ResolvePort(port, Env);
    if (!t) continue;
    struct stat st {};
    bool ok = t->inherited ? fstat(t->fd, &st) == 0 : stat(t->path.c_str(), &st) == 0;
    if (ok && S_ISCHR(st.st_mode) && st.st_rdev == console.st_rdev) return true;
  }
  return false;
}

void StartConsole(lnx::LinuxConsole& console) {
  if (Env("HATCHWORK_CONSOLE") == "none") return;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (IsCallersTerminal(fd) || !console.Start(fd)) close(fd);
}

}  // namespace

void InstallLinuxPlatform(int argc, char** argv) {
  ShutdownLinuxPlatform();
  lnx::InstallSignalHandlers();
  auto p = std::make_unique<LinuxPlatform>();
  p->screen = std::make_unique<ScreenModel>();
  p->clock = std::make_unique<lnx::LinuxClock>();
  p->system = std::make_unique<lnx::LinuxSystem>(argc, argv);
  p->line = std::make_unique<lnx::LinuxLine>(Env);
  p->console = std::make_unique<lnx::LinuxConsole>(p->screen.get());
  StartConsole(*p->console);
  lnx::LinuxConsole* console = p->console.get();
  lnx::LinuxLine* line = p->line.get();
  p->line->onOpened = [console, line] {
    if (console->Active() && line->SameTerminal(console->Fd())) console->Stop();
  };
  p->commands = std::make_unique<lnx::LinuxCommands>(p->line.get(), p->console.get(),
                                                     p->screen.get(), Env);
  p->waiter = std::make_unique<lnx::LinuxWaiter>(p->line.get(), p->console.get());
  Install(Platform{p->clock.get(), p->console.get(), p->line.get(), p->commands.get(),
                   p->system.get(), p->waiter.get(), p->screen.get()});
  Installed() = std::move(p);
}

void ShutdownLinuxPlatform() { Installed().reset(); }

}  // namespace hatchwork::platform
