// The built caller against a stand-in door (a shell script on the pty):
// what the caller's terminal shows, the line the door is handed, the
// receivers started for ZMODEM and YMODEM, and a hang-up.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The caller run with pipes for the person's keyboard and screen.
class CallerRun {
 public:
  // option: one more option for the caller ("--cp437"), or none.
  CallerRun(const fs::path& node, const fs::path& downloads, const std::string& script,
            const std::string& option = "") {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      // The child drops the original pipe ends after copying them; its own copy of in[1] would
      // otherwise keep its keyboard from ever reaching end of file.
      dup2(in[0], 0);
      dup2(out[1], 1);
      // The caller writes its "[caller]" notes to standard error, and the tests look for them
      // among what the screen shows.
      dup2(out[1], 2);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      // An empty argument matches no option, so the caller would take it as the start of the
      // door's command; hence two calls.
      if (option.empty())
        execl(CALLER_PROGRAM, "caller", "--dir", node.c_str(), "--downloads", downloads.c_str(), "--",
              "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      else
        execl(CALLER_PROGRAM, "caller", option.c_str(), "--dir", node.c_str(), "--downloads",
              downloads.c_str(), "--", "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit keeps the child from running the test program's own
      // exit handlers.
      _exit(127);
    }
    close(in[0]);
    // While this process held the write end, reading the screen could not reach end of file and
    // Wait would sit until the poll timed out.
    close(out[1]);
    keys_ = in[1];
    screen_ = out[0];
  }
  ~CallerRun() {
    if (keys_ >= 0) close(keys_);
    close(screen_);
    // A negative status_ means Wait has not reaped the child; after that the pid may belong to
    // another process and must not be killed.
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads the screen until it shows `text` or the caller ends.
  bool WaitFor(const std::string& text) {
    // Searches everything shown since the start, so text that has already appeared is found at
    // once.
    while (shown_.find(text) == std::string::npos) {
      struct pollfd p {
        screen_, POLLIN, 0
      };
      if (poll(&p, 1, 60000) <= 0) return false;  // a hang, not a timing
      char buf[4096];
      ssize_t n = read(screen_, buf, sizeof buf);
      if (n <= 0) return false;
      shown_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Type(const std::string& keys) {
    // ASSERT_EQ needs a function returning void, and a failure leaves only Type, not the test that
    // called it.
    ASSERT_EQ(write(keys_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  int Wait() {
    WaitFor("\x01never");  // read to the end
    int st = 0;
    waitpid(pid_, &st, 0);
    // A death by signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  const std::string& shown() const { return shown_; }

 private:
  pid_t pid_ = -1;
  int keys_ = -1, screen_ = -1;
  int status_ = -1;
  std::string shown_;
};

class CallerRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run side by side out of each other's files.
    root_ = fs::temp_directory_path() / ("caller_relay_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // Only the node directory is made here; the caller creates the downloads directory itself, and
    // needs root_ to exist for that.
    fs::create_directories(node());
    std::ofstream(node() / "form.txt", std::ios::binary) << "REGISTRATION FORM\r\nName: ____\r\n\x1a";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path node() const { return root_ / "node"; }
  fs::path downloads() const { return root_ / "downloads"; }
  fs::path root_;
};

TEST_F(CallerRelay, DoorGetsThePtyAsItsLineAndTheScreenShowsUnicode) {
  struct Case {
    const char* option;
    // Octal, for the shell's printf to decode: \342\224\214 is E2 94 8C, the UTF-8 form of U+250C,
    // while \332 is the single CP437 byte DA for the same glyph.
    const char* doorWrites;  // printf's escapes
    std::string shown;
  };
  // A UTF-8 caller: the door is asked for UTF-8 and its bytes are shown as
  // they come. A CP437 caller: no setting, the bytes through the table.
  const Case cases[] = {
      {"", "\\342\\224\\214\\342\\224\\200", "fd:0|none|utf8|tty|\u250C\u2500\r\n"},
      {"--cp437", "\\332\\304\\277", "fd:0|none||tty|\u250C\u2500\u2510\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Raw mode stops the pty from turning the door's "\r\n" into "\r\r\n", which would not match.
    // Status 5 is one that neither success nor a failed start (126, 127) gives.
    CallerRun run(node(), downloads(),
                  "stty raw -echo; printf '%s|%s|%s|' \"$HATCHWORK_COM1\" \"$HATCHWORK_CONSOLE\" "
                  "\"$HATCHWORK_CHARSET\"; tty -s && printf 'tty|'; printf '" +
                      std::string(c.doorWrites) + "\\r\\n'; exit 5",
                  c.option);
    // Wait comes before the checks on shown(), because it is what reads the screen to its end.
    EXPECT_EQ(run.Wait(), 5);
    EXPECT_NE(run.shown().find(c.shown), std::string::npos) << run.shown();
    EXPECT_NE(run.shown().find("the door ended with status 5"), std::string::npos);
  }
}

TEST_F(CallerRelay, ZmodemStartRunsRzIntoTheDownloadFolder) {
  if (!HaveProgram("sz") || !HaveProgram("rz")) GTEST_SKIP() << "lrzsz is not installed";
  // No key is typed, so the ZMODEM header in sz's own output is what starts rz. The script exits
  // with sz's status, which the caller passes on.
  CallerRun run(node(), downloads(), "printf 'Here it comes. Catch it!\\r\\n'; sz -q form.txt; exit $?");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  EXPECT_EQ(ReadAll(downloads() / "form.txt"), ReadAll(node() / "form.txt"));
  EXPECT_NE(run.shown().find("rz ended with status 0"), std::string::npos) << run.shown();
}

TEST_F(CallerRelay, YmodemReceiverStartsFromTheDoorsDialogue) {
  if (!HaveProgram("sb") || !HaveProgram("rb")) GTEST_SKIP() << "lrzsz is not installed";
  // The menu line and the key pick the protocol, "Catch it!" announces the transfer, and the
  // caller starts rb once the door has been quiet for 0.7 seconds.
  CallerRun run(node(), downloads(),
                "stty raw -echo; printf 'Choose [M] for Moby-Turbo\\r\\n>> '; "
                "dd bs=1 count=1 of=key.txt 2>/dev/null; "
                "printf '\\r\\nHere it comes. Catch it!\\r\\n\\033[2J'; sb -q form.txt; exit $?");
  // The key has to follow the menu: one typed before it would not count as a choice of protocol.
  ASSERT_TRUE(run.WaitFor(">> "));
  run.Type("y");
  EXPECT_EQ(run.Wait(), 0) << run.shown();
  // The key that the caller noted as the choice must also have reached the door.
  EXPECT_EQ(ReadAll(node() / "key.txt"), "y");
  EXPECT_EQ(ReadAll(downloads() / "form.txt"), ReadAll(node() / "form.txt"));
}

TEST_F(CallerRelay, CtrlRightBracketHangsUpAndTheDoorSeesIt) {
  // The two ways out are told apart: the HUP trap leaves "hup" and status 3, a mere end of input
  // leaves "eof" and status 4. The signal comes because the pty is the door's controlling terminal
  // and the caller closes its master side.
  CallerRun run(
      node(), downloads(),
      "trap 'echo hup > hup.txt; exit 3' HUP; stty raw -echo; printf 'ready\\r\\n'; "
      "while :; do dd bs=1 count=1 of=/dev/null 2>/dev/null || break; done; echo eof > hup.txt; exit 4");
  // "ready" is printed after the trap is set, so the hang-up cannot arrive before the door can
  // catch it.
  ASSERT_TRUE(run.WaitFor("ready"));
  run.Type("\x1d");
  EXPECT_EQ(run.Wait(), 3) << run.shown();
  EXPECT_EQ(ReadAll(node() / "hup.txt"), "hup\n");
}

}  // namespace
