// Wires the Linux pieces together and installs them as the platform.
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#include <sys/socket.h>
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
#include "platform/screen.h"

namespace hatchwork::platform {

namespace {

struct LinuxPlatform {
  std::unique_ptr<ScreenModel> screen;
  std::unique_ptr<lnx::LinuxClock> clock;
  std::unique_ptr<lnx::LinuxSystem> system;
  std::unique_ptr<lnx::LinuxLine> line;
  std::unique_ptr<lnx::LinuxConsole> console;
  std::unique_ptr<lnx::LinuxCommands> commands;
  std::unique_ptr<lnx::LinuxWaiter> waiter;
};

LinuxPlatform* g_linux = nullptr;

std::string Env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::string(v) : std::string();
}

// True when fd is the terminal of one of the caller's ports: that terminal
// belongs to the caller, not to the sysop. Boards run doors on a pty that
// is also the door's controlling terminal, so /dev/tty is often the line.
bool IsCallersTerminal(int fd) {
  dev_t console {};
  if (!lnx::TerminalDevice(fd, console)) return true;
  for (int port = 1; port <= 4; ++port) {
    std::optional<lnx::PortTarget> t = lnx::ResolvePort(port, Env);
    if (!t) continue;
    dev_t device {};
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

void StartConsole(lnx::LinuxConsole& console) {
  if (Env("HATCHWORK_CONSOLE") == "none") return;
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  if (IsCallersTerminal(fd) || !console.Start(fd)) close(fd);
}

// What a descriptor is, for the setup check.
std::string DescriptorKind(int fd, bool telnet) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "descriptor";
  if (S_ISSOCK(st.st_mode)) return telnet ? "telnet" : "socket";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (isatty(fd)) return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143 ? "pty" : "device";
  return "descriptor";
}

bool DescriptorCan(int fd, int accessMode) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return false;
  int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == accessMode;
}

// The port's line as LinuxLine::Open would take it.
LineCheck CheckPortLine(const LineSettings& settings) {
  LineCheck c;
  int port = settings.port;
  std::optional<lnx::PortTarget> t = lnx::ResolvePort(port, Env);
  const int number = port == 0x3F8 ? 1 : port == 0x2F8 ? 2 : port == 0x3E8 ? 3 : port == 0x2E8 ? 4 : port;
  c.setting = "HATCHWORK_COM" + std::to_string(number >= 1 && number <= 4 ? number : 1);
  if (!t) {
    if (number < 1 || number > 4) {
      c.setting = "drop file";
      c.problem = "it names COM port " + std::to_string(port) +
                  ", which has no line: boards' lines are COM1 to COM4";
    } else {
      c.problem = "\"" + Env(c.setting) + "\" is neither a device path nor fd:N: set it to the caller's line";
    }
    return c;
  }
  if (t->inherited) {
    c.target = "descriptor " + std::to_string(t->fd);
    int in = t->fd;
    int out = t->fd == 0 && fcntl(1, F_GETFD) != -1 ? 1 : t->fd;
    if (fcntl(in, F_GETFD) == -1) {
      c.kind = "descriptor";
      c.problem = "descriptor " + std::to_string(t->fd) +
                  " is not open in the door: the board must pass the caller's line on it, or set " + c.setting +
                  " to the line the board uses";
      return c;
    }
    c.kind = DescriptorKind(in, settings.telnet);
    if (out != in) c.target = "descriptors 0 and 1 (standard input and output)";
    c.usable = DescriptorCan(in, O_RDONLY) && DescriptorCan(out, O_WRONLY);
    if (!c.usable) c.problem = c.target + " is not open for reading and writing: the board must pass the caller's line";
    return c;
  }
  c.target = t->path;
  c.kind = "device";
  struct stat st {};
  if (stat(t->path.c_str(), &st) != 0) {
    c.problem = t->path + " does not exist: set " + c.setting +
                " to the caller's line (a device path, or fd:N for a descriptor the board passes)";
    return c;
  }
  if (!S_ISCHR(st.st_mode)) {
    c.problem = t->path + " is not a terminal device: set " + c.setting + " to the caller's line";
    return c;
  }
  if (major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) c.kind = "pty";
  c.usable = access(t->path.c_str(), R_OK | W_OK) == 0;
  if (!c.usable)
    c.problem = t->path + " may not be opened for reading and writing by this user: give the door's user access to it";
  return c;
}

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
  // HATCHWORK_COMn overrides a line the drop file names itself.
  if (!settings.lineFromDropFile || !Env("HATCHWORK_COM" + std::to_string(settings.port)).empty())
    return CheckPortLine(settings);
  // The drop file names the line itself: an open handle, else stdio.
  LineCheck c;
  c.setting = "drop file";
  int in = settings.handle, out = settings.handle;
  if (in < 0 || fcntl(in, F_GETFD) == -1) {
    in = 0;
    out = 1;
    c.target = "descriptors 0 and 1 (standard input and output)";
  } else {
    c.target = "descriptor " + std::to_string(in);
  }
  if (fcntl(in, F_GETFD) == -1 || fcntl(out, F_GETFD) == -1) {
    c.kind = "descriptor";
    c.problem = c.target + " is not open in the door: the board must run the door with the caller on it";
    return c;
  }
  c.kind = DescriptorKind(in, settings.telnet);
  c.usable = DescriptorCan(in, O_RDONLY) && DescriptorCan(out, O_WRONLY);
  if (!c.usable) c.problem = c.target + " is not open for reading and writing: the board must pass the caller's line";
  return c;
}

bool CanRead(const std::string& dosPath) {
  std::string path = RealPath(dosPath);
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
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

std::string ProgramOnPath(const std::string& name) { return lnx::FindProgram(name, Env("PATH")); }

std::string WorkingDirectory() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

void InstallLinuxPlatform(int argc, char** argv, bool withConsole) {
  if (g_linux) ShutdownLinuxPlatform();
  lnx::InstallSignalHandlers();
  auto* p = new LinuxPlatform;
  p->screen = std::make_unique<ScreenModel>();
  p->clock = std::make_unique<lnx::LinuxClock>();
  p->system = std::make_unique<lnx::LinuxSystem>(argc, argv);
  p->line = std::make_unique<lnx::LinuxLine>(Env);
  p->console = std::make_unique<lnx::LinuxConsole>(p->screen.get());
  if (withConsole) StartConsole(*p->console);
  lnx::LinuxConsole* console = p->console.get();
  lnx::LinuxLine* line = p->line.get();
  p->line->onOpened = [console, line] {
    if (console->Active() && line->SameTerminal(console->Fd())) console->Stop();
  };
  p->commands = std::make_unique<lnx::LinuxCommands>(p->line.get(), p->console.get(),
                                                     p->screen.get(), Env);
  p->waiter = std::make_unique<lnx::LinuxWaiter>(p->line.get(), p->console.get());
  g_linux = p;
  Install(Platform{p->clock.get(), p->console.get(), p->line.get(), p->commands.get(),
                   p->system.get(), p->waiter.get(), p->screen.get()});
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(ShutdownLinuxPlatform);
  }
}

void ShutdownLinuxPlatform() {
  LinuxPlatform* p = g_linux;
  if (!p) return;
  g_linux = nullptr;
  p->line->Close();
  p->console->Stop();
  Install(Platform{});
  delete p;
}

}  // namespace hatchwork::platform
