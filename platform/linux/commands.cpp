// The door's DOS command lines: the built-ins of dos_commands.h, and any
// other program looked up on PATH and run directly, its arguments split at
// blanks with no shell in between, so nothing in a file name can become a
// command. The caller's line is the child's standard input and output; the
// sysop's terminal (or /dev/null) its error output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos_commands.h"
#include "platform/linux/linux_units.h"
#include "platform/screen.h"

namespace hatchwork::platform::lnx {

namespace {

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Moves fd to a descriptor above the standard three, so the dup2 calls
// that set up 0, 1 and 2 cannot clobber one another.
int Lift(int fd) { return fd >= 0 ? fcntl(fd, F_DUPFD, 10) : -1; }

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

void LinuxCommands::Run(const std::string& commandLine) {
  std::string external;
  if (RunBuiltin(commandLine, external)) return;
  std::vector<std::string> argv = SplitCommandLine(external);
  if (argv.empty()) return;
  std::string program = FindProgram(argv[0], env_("PATH"));
  if (program.empty()) {
    // What the DOS command interpreter said, on the local screen.
    if (screen_) {
      screen_->Print("Bad command or file name");
      screen_->NewLine();
    }
    return;
  }
  argv[0] = program;
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  int in = devNull, out = devNull, err = devNull;
  if (line_->IsOpen() && line_->InputFd() >= 0 && !line_->HungUp()) {
    in = line_->InputFd();
    out = line_->OutputFd();
  } else if (console_->Active()) {
    in = out = console_->Fd();
  }
  if (console_->Active()) err = console_->Fd();
  Spawn(argv, in, out, err, true);
  if (devNull >= 0) close(devNull);
}

void LinuxCommands::RunInteractiveShell() {
  if (!console_->Active()) return;  // nobody at the console to use it
  std::string shell = env_("SHELL");
  if (shell.empty() || !IsExecutable(shell)) shell = "/bin/sh";
  int fd = console_->Fd();
  Spawn({shell}, fd, fd, fd, false);
}

void LinuxCommands::Spawn(const std::vector<std::string>& argv, int in, int out, int err,
                          bool forwardTermination) {
  line_->BeforeChild();
  console_->Suspend();

  // Like system(): the sysop's Ctrl-C and Ctrl-\ in the child are for the
  // child, not for the door.
  struct sigaction ign {}, oldInt {}, oldQuit {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &oldInt);
  sigaction(SIGQUIT, &ign, &oldQuit);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int hin = Lift(in), hout = Lift(out), herr = Lift(err);
  pid_t pid = fork();
  if (pid == 0) {
    ResetSignalsForChild();
    if (hin >= 0) dup2(hin, 0);
    if (hout >= 0) dup2(hout, 1);
    if (herr >= 0) dup2(herr, 2);
    for (int fd : {hin, hout, herr})
      if (fd > 2) close(fd);
    // The line is an ordinary blocking descriptor for the child.
    for (int fd = 0; fd <= 2; ++fd) {
      int fl = fcntl(fd, F_GETFL);
      if (fl != -1 && (fl & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  for (int fd : {hin, hout, herr})
    if (fd >= 0) close(fd);
  if (pid > 0) {
    bool forwarded = false;
    for (;;) {
      int status = 0;
      pid_t r = waitpid(pid, &status, 0);
      if (r == pid) break;
      if (r < 0 && errno != EINTR) break;
      // The board wants the door gone (or the caller hung up): the
      // transfer should not keep it waiting.
      if (forwardTermination && !forwarded && TerminationPending()) {
        kill(pid, SIGTERM);
        forwarded = true;
      }
    }
  } else if (screen_) {
    screen_->Print("Bad command or file name");
    screen_->NewLine();
  }

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  console_->Resume();
  line_->AfterChild();
}

}  // namespace hatchwork::platform::lnx
