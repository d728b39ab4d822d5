// End-to-end helpers: a node directory, the built door started on a
// pseudo-terminal that the test drives as the caller, rz on the caller's
// side, and the sysop's console in tmux.
#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/pty_text.h"

namespace hatchwork::e2e {

using hatchwork::testing::MonotonicSeconds;

std::string BinaryDir();     // the build tree
std::string DoorProgram();   // .../tollbooth
std::string DszDirectory();  // where the dsz program is

// A board node: DOOR.SYS for a remote caller on COM1, the door's
// configuration, a record file, the form and the log template.
struct Node {
  explicit Node(const std::string& dir);
  std::string dir;
  std::string form;  // bytes of form.txt
};

// The caller's end of a pty whose other end the door has; what the door
// sent is in seen.
class Caller : public testing::PtyText {
 public:
  Caller();
  ~Caller();
  int master = -1;
  std::string slavePath;
  int slave = -1;  // kept by the test until the door has it

  // Reads until text appears after what Expect last matched; false on a
  // hang-up or after timeoutSeconds.
  bool Expect(const std::string& text, double timeoutSeconds = 20) {
    return PtyText::Expect(master, text, timeoutSeconds);
  }
  void Send(const std::string& bytes);
  // Answers the cursor-position probe when it comes.
  bool AnswerProbe();
  // Starts rz in dir on the caller's line; its pid.
  pid_t StartRz(const std::string& dir);
  // Runs rz in dir on the caller's line and waits for it; its exit status.
  int ReceiveWithRz(const std::string& dir, double timeoutSeconds = 60);
  void HangUp();
};

enum class LineKind { kDevicePath, kStdio };
inline void PrintTo(LineKind k, std::ostream* os) { *os << (k == LineKind::kStdio ? "fd:0" : "device path"); }

// The door as a child: in its own session, with the caller on the pty
// (named by path on COM1, or as fd:0) and no console unless asked. An
// environment value "" removes the variable. keepFd is inherited at its
// own number (a socket the board hands over). With controllingTerminal the
// caller's pty is also the session's terminal, as boards run doors.
class Door {
 public:
  Door(const Node& node, Caller& caller, LineKind kind, std::map<std::string, std::string> extraEnv = {},
       int keepFd = -1, bool controllingTerminal = false);
  // Any program (a board's wrapper, say) in dir with exactly env, the
  // caller's pty on lineFd: 0 for standard input and output (then also the
  // controlling terminal), or a higher descriptor.
  Door(Caller& caller, const std::vector<std::string>& argv, const std::string& dir,
       const std::map<std::string, std::string>& env, int lineFd);
  ~Door();
  // Waits for the door to end; its exit status, or -1 on timeout.
  int Wait(double timeoutSeconds = 30);
  bool Running();
  pid_t pid = -1;

 private:
  void Start(Caller& caller, const std::vector<std::string>& argv, const std::string& dir,
             const std::map<std::string, std::string>& env, int lineFd, bool controllingTerminal, int keepFd);
  int status_ = -1;
  bool done_ = false;
};

// A caller's part of a call, checked with gtest assertions (look for
// HasFatalFailure after them): the splash and the main menu, as a caller
// with an ANSI terminal; from the main menu to the start of a ZMODEM
// transfer; after rz is done, Enter until the success pause gives way and
// the door ends (its exit status, -1 when it does not).
void PlayToMainMenu(Caller& caller);
void PlayToZmodem(Caller& caller);
int FinishAfterDownload(Caller& caller, Door& door);

// True when the built door is still the placeholder (no dialogue yet):
// it ends at once without sending the caller anything.
bool DoorNotLandedYet(const Node& node);

// A private tmux server for the sysop's console.
class Tmux {
 public:
  Tmux();
  ~Tmux();
  bool Available() const { return ok_; }
  // Starts a detached 80x25 session running the shell command.
  bool Start(const std::string& command);
  void SendKeys(const std::string& keys);
  std::string Capture();
  // Waits until the pane shows text.
  bool WaitFor(const std::string& text, double timeoutSeconds = 20);
  // Any tmux command on this server; out takes what it prints.
  int Run(const std::vector<std::string>& args, std::string* out = nullptr);

 private:
  std::string socket_;
  bool ok_ = false;
};

// Runs a program in dir with exactly the given environment, its standard
// output and error kept in out, standard input /dev/null, keepFd inherited
// at its own number; its exit status (-1 when it would not end).
int RunCaptured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const std::string& dir, std::string& out, double timeoutSeconds = 30, int keepFd = -1);

std::string ReadText(const std::string& path);
// Line n (1-based) of a CR LF text; "<missing>" past its end.
std::string LineOf(const std::string& text, int n);
bool Exists(const std::string& path);
std::string ShellQuote(const std::string& s);

}  // namespace hatchwork::e2e
