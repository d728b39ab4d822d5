// The door's DOS command lines: the built-ins of dos_commands.h, and any
// other program looked up on PATH and run directly, its arguments split at
// blanks with no shell in between, so nothing in a file name can become a
// command. The caller's line is the child's standard input and output; the
// sysop's terminal (or /dev/null) its error output.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/dos_commands.h"
#include "platform/linux/child.h"
#include "platform/linux/linux_units.h"
#include "platform/screen.h"

namespace hatchwork::platform::lnx {

namespace {

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& path) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : std::string();
  std::string dirs = path.empty() ? std::string("/usr/local/bin:/usr/bin:/bin") : path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

LinuxCommands::LinuxCommands(LinuxLine* line, LinuxConsole* console, ScreenModel* screen,
                             LinuxLine::EnvLookup env)
    : line_(line), console_(console), screen_(screen), env_(std::move(env)) {}

bool LinuxCommands::Prepare(const std::string& commandLine, std::vector<std::string>& argv) {
  std::string external;
  if (RunBuiltin(commandLine, external)) return false;
  argv = SplitCommandLine(external);
  if (argv.empty()) return false;
  std::string program = FindProgram(argv[0], env_("PATH"));
  if (program.empty()) {
    BadCommand();
    return false;
  }
  argv[0] = program;
  return true;
}

bool LinuxCommands::LineGone() const {
  if (!line_->IsOpen() || line_->HungUp()) return true;
  const int fd = line_->InputFd();
  if (fd < 0) return true;
  struct pollfd p = {fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL));
}

void LinuxCommands::BadCommand() {
  // What the DOS command interpreter said, on the local screen.
  if (screen_) {
    screen_->Print("Bad command or file name");
    screen_->NewLine();
  }
}

void LinuxCommands::Run(const std::string& commandLine) {
  ChildSpec spec;
  if (!Prepare(commandLine, spec.argv)) return;
  if (line_->IsOpen() && line_->InputFd() >= 0 && !line_->HungUp()) {
    spec.in = line_->InputFd();
    spec.out = line_->OutputFd();
  } else if (console_->Active()) {
    spec.in = spec.out = console_->Fd();
  }
  if (console_->Active()) spec.err = console_->Fd();
  spec.environment = EnvironmentWith({});
  ChildWaitHooks hooks;
  Spawn(spec, hooks, true);
}

void LinuxCommands::RunWatched(const std::string& commandLine,
                               const std::vector<EnvironmentSetting>& environment, ChildWatch& watch) {
  ChildSpec spec;
  if (!Prepare(commandLine, spec.argv)) return;
  bool lineUp = line_->IsOpen() && line_->InputFd() >= 0 && !line_->HungUp();
  if (lineUp) {
    spec.in = line_->InputFd();
    spec.out = line_->OutputFd();
  }
  // The door keeps drawing the console: the child's error output would
  // scribble over it.
  std::vector<EnvironmentSetting> settings = environment;
  settings.push_back({"DSZTELNET", lineUp && line_->Telnet() ? "1" : ""});
  ChildWaitHooks hooks;
  posix::UniqueFd childEnd;
  std::optional<posix::PipeEnds> progress;
  // Headless: no progress pipe, so the child does not even count.
  if (console_->Active()) progress = posix::OpenPipe();
  if (progress) {
    childEnd = posix::DuplicateAbove(progress->write.Get(), 10);
    progress->write.Reset();  // only the child's copy may keep the pipe open
    spec.passFd = childEnd.Get();
    settings.push_back({"DSZPROGRESS", std::to_string(childEnd.Get())});
    hooks.progressFd = progress->read.Release();  // closed by the wait
    hooks.onProgress = [&watch](std::string_view l) { watch.Progress(l); };
  } else {
    settings.push_back({"DSZPROGRESS", ""});
  }
  spec.environment = EnvironmentWith(settings);
  // An empty setting is no setting.
  std::erase_if(spec.environment, [](const std::string& e) { return e.back() == '='; });
  hooks.consoleFd = [this] { return console_->Fd(); };
  hooks.onConsole = [this, &watch] {
    console_->Service();
    return watch.KeepRunning();
  };
  hooks.beforeWait = [this] { console_->Paint(); };
  hooks.lineGone = [this] { return LineGone(); };
  // The caller's time: the driver is stopped when it runs out.
  hooks.stopAt = watch.StopAt();
  Spawn(spec, hooks, false, std::move(childEnd));
}

void LinuxCommands::RunInteractiveShell() {
  if (!console_->Active()) return;  // nobody at the console to use it
  std::string shell = env_("SHELL");
  if (shell.empty() || !IsExecutable(shell)) shell = "/bin/sh";
  int fd = console_->Fd();
  ChildSpec spec;
  spec.argv = {shell};
  spec.in = spec.out = spec.err = fd;
  spec.environment = EnvironmentWith({});
  ChildWaitHooks hooks;
  hooks.forwardTermination = false;  // the sysop's own shell
  Spawn(spec, hooks, true);
}

void LinuxCommands::Spawn(const ChildSpec& spec, ChildWaitHooks& hooks, bool suspendConsole,
                          posix::UniqueFd childOnly) {
  line_->BeforeChild();
  if (suspendConsole) console_->Suspend();

  // Like system(): the sysop's Ctrl-C and Ctrl-\ in the child are for the
  // child, not for the door.
  struct sigaction ign {
  }, oldInt{}, oldQuit{};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &oldInt);
  sigaction(SIGQUIT, &ign, &oldQuit);

  pid_t pid = StartChild(spec);
  childOnly.Reset();  // the child's end: its close is the pipe's end
  if (pid > 0) {
    WaitForChild(pid, hooks);
  } else {
    BadCommand();
  }
  if (hooks.progressFd >= 0) close(hooks.progressFd);
  hooks.progressFd = -1;

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (suspendConsole) console_->Resume();
  line_->AfterChild();
}

}  // namespace hatchwork::platform::lnx
