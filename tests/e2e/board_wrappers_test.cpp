// The board recipes' wrapper scripts (examples/boards) started as each
// board starts a door: the drop file written as that board writes it, the
// board's arguments, the caller's pty where that board puts it. The caller
// downloads the form with a real rz; the upgrade then reaches the board
// through the recipe's upgrade script, with stand-ins for the board's own
// tools.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::JoinLines;
using hatchwork::testing::TempDir;

std::string Boards() { return std::string(TOLLBOOTH_SOURCE_DIR) + "/examples/boards"; }

void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  hatchwork::testing::WriteFile(path, text);
  chmod(path.c_str(), mode);
}

// A stand-in for a board's tool: adds its directory and its arguments to
// its notes, then ends with status 0. As jsexec it also reports the level
// it keeps (10 until it is given one), as synchronet-set-level.js does.
std::string StandIn(const std::string& notes) {
  return "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } >> '" + notes + "'\necho done\n";
}
std::string LevelKeepingStandIn(const std::string& notes, const std::string& level) {
  return StandIn(notes) + "[ $# -lt 3 ] || echo \"$3\" > '" + level + "'\necho \"level=$(cat '" + level +
         "' 2>/dev/null || echo 10)\"\n";
}

const char* kCaller = "Jo $(touch PWNED); Caller";

struct Board {
  const char* name;
  const char* wrapper;
  // Writes the drop file as the board does; the wrapper's arguments.
  std::function<std::vector<std::string>(const std::string& root)> prepare;
  int lineFd;  // where the board puts the caller: 0 = stdio and the controlling terminal
  // The node directory the call ran in, and what the upgrade left.
  std::string nodeDir;
  std::function<void(const std::string& root)> checkUpgrade;
  int level = 20;  // the door's upgrade level in the recipe
  // The board deletes its drop file when the door ends (the last call's
  // copy is checked then).
  bool deletesDropFile = false;
  std::string dropPath;  // below the test's root
  // The caller is behind a telnet session (WWIV's own, or the caller's
  // client on a raw socket the board passes) rather than on the pty.
  enum Session { kPty, kTelnetClient, kWwiv } session = kPty;
};
void PrintTo(const Board& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Door32(int commType, int handle, int node) {
  return {std::to_string(commType),
          std::to_string(handle),
          "38400",
          "Board 1.0",
          "7",
          kCaller,
          "Jo",
          "10",
          "60",
          "1",
          std::to_string(node)};
}

std::vector<std::string> DoorSysLines(const std::string& port, int node) {
  return {port,       "38400",
          "8",        std::to_string(node),
          "38400",    "Y",
          "N",        "N",
          "N",        kCaller,
          "TOWN",     "555-1212",
          "555-1213", "",
          "10",       "5",
          "01/31/93", "3600",
          "60",       "GR",
          "23",       "N",
          "1",        "1",
          "12/31/99", "7",
          "Z",        "0",
          "0",        "0",
          "1000",     "01/01/70",
          "C:\\BBS",  "C:\\BBS\\GEN",
          "SYSOP",    "Jo",
          "00:00",    "Y",
          "Y",        "Y",
          "7",        "0",
          "01/01/93", "10:00",
          "09:00",    "99",
          "0",        "0",
          "0",        "",
          "1",        "0"};
}

std::vector<std::string> ChainTxt() {
  std::vector<std::string> lines = {
      "7",       "Jo",    kCaller, "",  "30", "M", "0",    "01/31/93",           "80",
      "25",      "10",    "0",     "0", "1",  "1", "3600", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\",
      "890.LOG", "38400", "1"};
  return lines;
}

// The queue line generic-upgrade writes, after its date.
void CheckQueue(const std::string& root, const std::string& expected) {
  std::string queue = ReadText(root + "/home/upgrades.txt");
  size_t tab = queue.find('\t');
  ASSERT_NE(tab, std::string::npos) << queue;
  EXPECT_EQ(queue.substr(tab + 1), expected) << queue;
}

// A telnet session between the door's terminal and the caller's: the
// caller's telnet client (255 doubled, Enter as CR NUL, the server's
// commands taken out) and, for WWIV, the board in between, which never
// sets binary mode for a STDIO chain: its LF goes out as CR LF and 0xFF
// raw, and a telnet command (IAC and two bytes) or ^C coming in vanishes.
// Runs as a child until either side ends; the caller's pty stays raw.
class TelnetSession {
 public:
  TelnetSession(int boardSide, int callerSlave, bool wwiv) {
    struct termios t {};
    tcgetattr(callerSlave, &t);
    cfmakeraw(&t);
    tcsetattr(callerSlave, TCSANOW, &t);
    pid_ = fork();
    if (pid_ == 0) {
      for (int fd = 3; fd < 256; ++fd)
        if (fd != boardSide && fd != callerSlave) close(fd);
      Relay(boardSide, callerSlave, wwiv);
      _exit(0);
    }
  }
  ~TelnetSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  static bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  static void Relay(int board, int caller, bool wwiv) {
    enum { kData, kIac, kOption, kSub, kSubIac } client = kData;
    unsigned char verb = 0;
    bool binary = false;  // both ways, once the client has agreed to it
    bool lastCr = false;
    int swallow = 0;  // of a command coming in, for WWIV
    // What the client sends reaches the board; WWIV drops some of it.
    auto toBoard = [&](const std::string& sent, std::string& in) {
      for (char c : sent) {
        const auto w = static_cast<unsigned char>(c);
        if (wwiv && swallow > 0) {
          --swallow;
        } else if (wwiv && w == 255) {
          swallow = 2;
        } else if (!(wwiv && w == 3)) {
          in += c;
        }
      }
    };
    char buf[4096];
    for (;;) {
      struct pollfd p[2] = {{board, POLLIN, 0}, {caller, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) return;
      if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(board, buf, sizeof buf);
        if (n <= 0) return;
        std::string out, answers;
        // The client decodes what reached the wire: binary, echo and
        // suppress-go-ahead are agreed, every other option refused.
        auto wire = [&](unsigned char b) {
          switch (client) {
            case kData:
              if (b == 255) {
                client = kIac;
              } else if (binary || !(lastCr && b == 0)) {
                out += static_cast<char>(b);
              }
              lastCr = b == '\r';
              break;
            case kIac:
              if (b == 255) {
                out += static_cast<char>(b);
                client = kData;
              } else if (b == 250) {
                client = kSub;
              } else if (b >= 251) {
                verb = b;
                client = kOption;
              } else {
                client = kData;
              }
              lastCr = false;
              break;
            case kOption: {
              const bool agreed = b == 0 || b == 3 || (b == 1 && verb == 251);
              if (b == 0 && (verb == 251 || verb == 253)) binary = true;
              if (verb == 251 || verb == 253) {
                const unsigned char reply = verb == 251 ? (agreed ? 253 : 254) : (agreed ? 251 : 252);
                answers +=
                    std::string{static_cast<char>(255), static_cast<char>(reply), static_cast<char>(b)};
              }
              client = kData;
              break;
            }
            case kSub: client = b == 255 ? kSubIac : kSub; break;
            case kSubIac: client = b == 240 ? kData : kSub; break;
          }
        };
        for (ssize_t i = 0; i < n; ++i) {
          const auto b = static_cast<unsigned char>(buf[i]);
          if (wwiv && b == '\n') wire('\r');
          wire(b);
        }
        if (!WriteAll(caller, out)) return;
        std::string in;
        toBoard(answers, in);
        if (!WriteAll(board, in)) return;
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t n = read(caller, buf, sizeof buf);
        if (n <= 0) return;
        std::string sent;
        for (ssize_t i = 0; i < n; ++i) {
          sent += buf[i];
          if (static_cast<unsigned char>(buf[i]) == 255) sent += buf[i];
          if (buf[i] == '\r' && !binary) sent += '\0';
        }
        std::string in;
        toBoard(sent, in);
        if (!WriteAll(board, in)) return;
      }
    }
  }

  pid_t pid_ = -1;
};

class BoardWrapper : public ::testing::TestWithParam<Board> {};

TEST_P(BoardWrapper, CallerDownloadsAndTheBoardHearsOfTheUpgrade) {
  const Board& board = GetParam();
  TempDir dir;
  const std::string root = dir.path();
  // The sysop's installation: form, template record, log template.
  mkdir((root + "/home").c_str(), 0755);
  std::string form = "REGISTRATION FORM\r\n";
  for (int i = 0; i < 200; ++i) form += "Name: ____________ " + std::to_string(i) + "\r\n";
  // Every byte value, 0xFF and telnet's commands among them.
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 256; ++b) form += static_cast<char>(255 - b);
  Write(root + "/home/form.txt", form);
  std::vector<std::string> record;
  for (int i = 1; i <= 18; ++i) record.push_back("record line " + std::to_string(i));
  Write(root + "/home/record.txt", JoinLines(record));
  Write(root + "/home/tolbo.def", "E no transfer log\r\n");
  // The boards' own tools, as stand-ins.
  mkdir((root + "/enigma").c_str(), 0755);
  Write(root + "/enigma/oputil.js", StandIn(root + "/oputil.txt"), 0755);
  mkdir((root + "/wwiv").c_str(), 0755);
  Write(root + "/wwiv/wwivutil", StandIn(root + "/wwivutil.txt"), 0755);
  Write(root + "/jsexec", LevelKeepingStandIn(root + "/jsexec.txt", root + "/sbbs-level"), 0755);

  std::vector<std::string> argv = {Boards() + "/" + board.wrapper};
  for (const std::string& a : board.prepare(root)) argv.push_back(a);
  const std::string dropFile = root + "/" + board.dropPath;
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"TOLLBOOTH_HOME", root + "/home"},
      {"TOLLBOOTH_PATH", DszDirectory() + ":" + BinaryDir() + ":/usr/bin:/bin"},
      {"TOLLBOOTH_DOOR", DoorProgram()},
      {"TOLLBOOTH_UPGRADE_QUEUE", root + "/home/upgrades.txt"},
      {"TOLLBOOTH_CALLER", kCaller},
      {"ENIGMA_HOME", root + "/enigma"},
      {"ENIGMA_GROUP", "registered"},
      {"JSEXEC", root + "/jsexec"},
      {"WWIV_HOME", root + "/wwiv"},
      {"WWIV_ASV", "3"},
      // An ssh session: a plain pty, no telnet.
      {"SSH_CONNECTION", "192.0.2.7 50000 192.0.2.1 22"},
  };
  if (const char* term = std::getenv("TERM")) env["TERM"] = term;
  if (board.session == Board::kTelnetClient) env.erase("SSH_CONNECTION");

  Caller caller;
  Caller boardSide;
  std::optional<TelnetSession> session;
  if (board.session != Board::kPty)
    session.emplace(boardSide.master, caller.slave, board.session == Board::kWwiv);
  Door door(board.session == Board::kPty ? caller : boardSide, argv, root, env, board.lineFd);
  PlayToMainMenu(caller);
  if (HasFatalFailure()) return;
  PlayToZmodem(caller);
  if (HasFatalFailure()) return;
  mkdir((root + "/inbox").c_str(), 0755);
  EXPECT_EQ(caller.ReceiveWithRz(root + "/inbox"), 0);
  EXPECT_EQ(ReadText(root + "/inbox/form.txt"), form);
  EXPECT_EQ(FinishAfterDownload(caller, door), 0);

  const std::string node = root + "/home/nodes/" + board.nodeDir;
  std::string written = ReadText(node + "/record.txt");
  EXPECT_NE(written.find("record line 11\r\n" + std::to_string(board.level) + "\r\n"), std::string::npos)
      << written;
  EXPECT_NE(ReadText(root + "/home/TOLBO.Dat").find("Jo $(touch PWNED); Caller"), std::string::npos);
  EXPECT_NE(ReadText(root + "/home/bulletin.txt").find("Jo $(touch PWNED); Caller"), std::string::npos);
  std::string log = ReadText(node + "/tolbo.log");
  EXPECT_NE(log.find(" exit 0: "), std::string::npos) << log;
  board.checkUpgrade(root);
  EXPECT_FALSE(Exists(node + "/HATCHW.ERR"));
  EXPECT_FALSE(Exists(node + "/PWNED"));
  EXPECT_FALSE(Exists(root + "/PWNED"));
  // The board's own sysop never sees this door's console.
  EXPECT_EQ(caller.seen.find("\x1b[?1049"), std::string::npos);

  // After the call, with the board's drop file gone where the board deletes
  // it, the sysop checks the copy of the last call from a terminal.
  if (board.deletesDropFile) {
    EXPECT_EQ(unlink(dropFile.c_str()), 0) << dropFile;
  }
  Caller sysop;
  Door check(sysop, {Boards() + "/tollbooth-node", "--check", board.nodeDir.substr(4)}, root, env, 0);
  EXPECT_TRUE(sysop.Expect("A call would work.\r\n", 30)) << sysop.seen;
  EXPECT_EQ(check.Wait(), 0) << sysop.seen;
  EXPECT_EQ(sysop.seen.find("problem:"), std::string::npos) << sysop.seen;
  EXPECT_NE(sysop.seen.find("drop file: LAST-CALL/"), std::string::npos) << sysop.seen;
}

INSTANTIATE_TEST_SUITE_P(
    Recipes, BoardWrapper,
    ::testing::Values(
        Board{"Enigma", "enigma-wrapper",
              [](const std::string& root) {
                // Its own drop directory per node; the entry passes {node} {dropFilePath}.
                std::string drop = root + "/drop/node3";
                mkdir((root + "/drop").c_str(), 0755);
                mkdir(drop.c_str(), 0755);
                Write(drop + "/DOOR.SYS", JoinLines(DoorSysLines("COM1:", 3)));
                return std::vector<std::string>{"3", drop + "/DOOR.SYS"};
              },
              0, "node3",
              [](const std::string& root) {
                // oputil.js knows the caller by the login name, DOOR.SYS's alias.
                EXPECT_EQ(ReadText(root + "/oputil.txt"), root + "/enigma\nuser\ngroup\nJo\n+registered\n");
              },
              20, true, "drop/node3/DOOR.SYS"},
        Board{"Synchronet", "synchronet-wrapper",
              [](const std::string& root) {
                // Standard I/O, untranslated: DOOR.SYS in the node's directory.
                std::string nodeDir = root + "/sbbs-node2";
                mkdir(nodeDir.c_str(), 0755);
                Write(nodeDir + "/DOOR.SYS", JoinLines(DoorSysLines("COM1:", 2)));
                return std::vector<std::string>{"2", nodeDir};
              },
              0, "node2",
              [](const std::string& root) {
                // Asked for the level, then raised from 10 to the recipe's 60.
                const std::string js = Boards() + "/synchronet-set-level.js";
                EXPECT_EQ(ReadText(root + "/jsexec.txt"), root + "/home/nodes/node2\n" + js + "\n7\n" + root +
                                                              "/home/nodes/node2\n" + js + "\n7\n60\n");
                EXPECT_EQ(ReadText(root + "/sbbs-level"), "60\n");
              },
              60, false, "sbbs-node2/DOOR.SYS"},
        Board{"SynchronetSocket", "synchronet-wrapper",
              [](const std::string& root) {
                // Socket I/O, untranslated: DOOR32.SYS, the raw socket's handle as %H.
                std::string nodeDir = root + "/sbbs-node5";
                mkdir(nodeDir.c_str(), 0755);
                Write(nodeDir + "/door32.sys", JoinLines(Door32(2, 5, 5)));
                return std::vector<std::string>{"5", nodeDir, "5"};
              },
              5, "node5", [](const std::string& root) { EXPECT_EQ(ReadText(root + "/sbbs-level"), "60\n"); },
              60, false, "sbbs-node5/door32.sys"},
        Board{"Mystic", "mystic-wrapper",
              [](const std::string& root) {
                // The caller's connection is a descriptor DOOR32.SYS names.
                std::string temp = root + "/mystic-temp4";
                mkdir(temp.c_str(), 0755);
                Write(temp + "/DOOR32.SYS", JoinLines(Door32(2, 5, 4)));
                return std::vector<std::string>{"4", temp};
              },
              5, "node4",
              [](const std::string& root) {
                CheckQueue(root, "4\t7\t" + std::string(kCaller) + "\tJo\t10\t20\n");
              },
              20, false, "mystic-temp4/DOOR32.SYS", Board::kTelnetClient},
        Board{"Wwiv", "wwiv-wrapper",
              [](const std::string& root) {
                std::string temp = root + "/wwiv-temp1";
                mkdir(temp.c_str(), 0755);
                Write(temp + "/chain.txt", JoinLines(ChainTxt()));
                return std::vector<std::string>{"1", temp + "/chain.txt"};
              },
              0, "node1",
              [](const std::string& root) {
                EXPECT_EQ(ReadText(root + "/wwivutil.txt"), root + "/wwiv\nusers\nasv\n--user=7\n--asv=3\n");
              },
              20, true, "wwiv-temp1/chain.txt", Board::kWwiv},
        Board{"SshListener", "listener-wrapper",
              [](const std::string&) { return std::vector<std::string>{}; }, 0, "node1",
              [](const std::string& root) {
                CheckQueue(root, "1\t0\t" + std::string(kCaller) + "\t" + kCaller + "\t10\t20\n");
              },
              20, false, "home/nodes/node1/DOOR.SYS"},
        Board{"TelnetListener", "listener-wrapper",
              [](const std::string&) { return std::vector<std::string>{}; }, 0, "node1",
              [](const std::string& root) {
                CheckQueue(root, "1\t0\t" + std::string(kCaller) + "\t" + kCaller + "\t10\t20\n");
              },
              20, false, "home/nodes/node1/DOOR.SYS", Board::kTelnetClient}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  const char* wrapper;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  std::string says;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class WrapperRefusal : public ::testing::TestWithParam<Refusal> {};

// A recipe that cannot work ends before the door starts: one line on
// standard error, exit status 2, no node made.
TEST_P(WrapperRefusal, SaysWhyOnOneLineAndExitsTwo) {
  const Refusal& r = GetParam();
  TempDir dir;
  std::map<std::string, std::string> env = r.env;
  env["PATH"] = "/usr/bin:/bin";
  env["TOLLBOOTH_HOME"] = dir.path();
  env["TOLLBOOTH_DOOR"] = "/bin/false";
  std::vector<std::string> argv = {Boards() + "/" + r.wrapper};
  for (const std::string& a : r.args) argv.push_back(a);
  std::string out;
  EXPECT_EQ(RunCaptured(argv, env, dir.path(), out), 2) << out;
  EXPECT_EQ(out.find(r.says), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(Exists(dir.path() + "/nodes")) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Recipes, WrapperRefusal,
    ::testing::Values(
        Refusal{"EnigmaWithoutAGroup",
                "enigma-wrapper",
                {},
                {"3", "DOOR.SYS"},
                "enigma-wrapper: set ENIGMA_GROUP"},
        Refusal{"EnigmaWithTheGroupEveryoneHas",
                "enigma-wrapper",
                {{"ENIGMA_GROUP", "users"}},
                {"3", "DOOR.SYS"},
                "enigma-wrapper: set ENIGMA_GROUP"},
        Refusal{"SynchronetSocketNotANumber",
                "synchronet-wrapper",
                {},
                {"2", ".", "%H"},
                "synchronet-wrapper: the socket handle"},
        Refusal{"NodeNotANumber", "wwiv-wrapper", {}, {"x", "chain.txt"}, "tollbooth-node: the node must"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hatchwork::e2e
