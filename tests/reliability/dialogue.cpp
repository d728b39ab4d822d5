/*
 * Plays the caller's side of a call: from Menu to Transfer, each function runs the one before it,
 * sends one key and waits for the next text, so a missed screen stops the chain before a later key
 * goes out.
 */
#include "reliability/dialogue.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "reliability/reliability_support.h"

namespace hatchwork::reliability {

using e2e::Caller;

bool Splash(Caller& c) {
  return c.AnswerProbe() && c.Expect("Your SysOp requires Registration!") && c.Expect("to Continue");
}
bool Menu(Caller& c) {
  if (!Splash(c)) return false;
  c.Send("\r");
  return c.Expect("Please enter your selection now: ");
}
bool Introduction(Caller& c) {
  if (!Menu(c)) return false;
  c.Send("A");
  return c.Expect("transfer is started.") && c.Expect("to Continue");
}
bool ProtocolMenu(Caller& c) {
  if (!Introduction(c)) return false;
  c.Send("\r");
  return c.Expect("Please enter the letter of your choice now: >> ");
}
bool Confirmation(Caller& c) {
  if (!ProtocolMenu(c)) return false;
  c.Send("z");
  return c.Expect("to BEGIN the transfer, or any other key to abort. >> ");
}
bool Transfer(Caller& c) {
  if (!Confirmation(c)) return false;
  c.Send("B");
  // sz's first frame: the driver has the line.
  return c.Expect("Catch it!") && c.Expect(
                                      "**\x18"
                                      "B00");
}

// rz on the caller's side until the driver has written its log.
bool ReceiveUntilLogged(Caller& c, const std::string& inbox, const std::string& dir) {
  pid_t pid = c.StartRz(inbox);
  double end = MonotonicSeconds() + 30;
  bool logged = false;
  while (!logged && MonotonicSeconds() < end) {
    // A log without its CR LF counts as unfinished, so a half-written line keeps the loop polling.
    logged = e2e::ReadText(dir + "/dszlog.log").find("\r\n") != std::string::npos;
    if (!logged) usleep(5000);
  }
  // Runs after a timeout too; the wait reaps the killed rz so that no zombie stays.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The search from position 0 matches only the first byte: "Z  2048" gives true, "E  0" false.
  return logged && e2e::ReadText(dir + "/dszlog.log").rfind('Z', 0) == 0;
}

}  // namespace hatchwork::reliability
