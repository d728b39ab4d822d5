// The dsz stand-in with the real lrzsz receivers on the other end of a
// socket: the file arrives, and the log line says what the door's
// verification needs (protocol letter, E, or L first).
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "e2e/transfer_call.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

// With dszlog empty no DSZLOG is passed, and the tests then find the log as dszlog.log in cwd.
pid_t Spawn(const std::vector<std::string>& args, int in, int out, const std::string& cwd,
            const std::string& dszlog = "") {
  return StartProgram(
      args, in, out, cwd,
      dszlog.empty() ? std::vector<std::string>{} : std::vector<std::string>{"DSZLOG=" + dszlog});
}

std::string Dsz() { return DszDirectory() + "/dsz"; }

TEST(Dsz, EachProtocolSendsTheFileAndLogsItsLetter) {
  struct Case {
    std::vector<std::string> protocol;
    std::vector<std::string> receiver;
    char letter;
  };
  // XMODEM carries no file name, so rx is given one; the other receivers take the name from the
  // sender. That way every case ends with Form.Txt in its inbox.
  const Case cases[] = {
      {{"sz"}, {"rz", "-q"}, 'Z'},
      {{"sz", "-m"}, {"rz", "-q"}, 'Z'},
      {{"sx"}, {"rx", "-q", "Form.Txt"}, 'X'},
      {{"sb"}, {"rb", "-q"}, 'Y'},
  };
  TempDir dir;
  std::string form;
  // 7 and 256 share no factor, so every run of 256 bytes holds each byte value once, control
  // characters included. 3000 is no multiple of 128, so XMODEM has to pad: 24 blocks make 3072
  // bytes.
  for (int i = 0; i < 3000; ++i) form += static_cast<char>(i * 7 % 256);
  WriteFile(dir / "Form.Txt", form);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol.back());
    // A new inbox for each case, so a file left by an earlier protocol cannot pass for this one's.
    std::string inbox = dir / ("inbox" + std::to_string(++n));
    mkdir(inbox.c_str(), 0755);
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    pid_t rx = Spawn(c.receiver, s[1], s[1], inbox);
    // The door's command line: "dsz port " + " 1" + " handshake both sz " + form.
    std::vector<std::string> args = {Dsz(), "port", "1", "handshake", "both"};
    args.insert(args.end(), c.protocol.begin(), c.protocol.end());
    args.push_back("FORM.TXT");  // DOS names: any case finds the file
    pid_t tx = Spawn(args, s[0], s[0], dir.path());
    // While the test holds copies of the ends, neither program can see the other one go, and a
    // failed transfer could leave the waits below hanging.
    close(s[0]);
    close(s[1]);
    EXPECT_EQ(ExitStatus(tx), 0);
    EXPECT_EQ(ExitStatus(rx), 0);
    // The file goes under its real name; XMODEM pads the last block.
    std::string got = ReadText(inbox + "/Form.Txt");
    // Only the first 3000 bytes are compared, because of the padding. A plain bool keeps the
    // binary form out of the failure message.
    EXPECT_TRUE(got.substr(0, form.size()) == form) << got.size() << " bytes received";
    std::string log = ReadText(dir / "dszlog.log");
    ASSERT_FALSE(log.empty());
    // The search starts at the last line's \r, so it skips the final \n and finds the one before.
    // In "A\r\nB\r\n" it starts at 4, finds 2, and the last line begins at 3; with a single line
    // it begins at 0.
    std::string last = log.substr(
        log.rfind('\n', log.size() - 2) == std::string::npos ? 0 : log.rfind('\n', log.size() - 2) + 1);
    EXPECT_EQ(last[0], c.letter) << last;
    EXPECT_NE(last.find(" 3000 "), std::string::npos) << last;
    EXPECT_NE(last.find(" bps "), std::string::npos) << last;
    EXPECT_NE(last.find(" cps "), std::string::npos) << last;
    // The log has the name as it was asked for, not the real name Form.Txt that the receiver got.
    EXPECT_NE(last.find("0 errors FORM.TXT\r\n"), std::string::npos) << last;
  }
}

TEST(Dsz, CallerGoneIsLAndMissingFileIsE) {
  TempDir dir;
  WriteFile(dir / "form.txt", std::string(100000, 'x'));
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  close(s[1]);  // nobody on the other end
  pid_t tx = Spawn({Dsz(), "port", "2", "handshake", "both", "sz", "form.txt"}, s[0], s[0], dir.path(),
                   dir / "custom.log");
  close(s[0]);
  EXPECT_NE(ExitStatus(tx), 0);
  std::string log = ReadText(dir / "custom.log");
  ASSERT_FALSE(log.empty()) << "DSZLOG names the log";
  EXPECT_EQ(log[0], 'L') << log;

  int p[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p), 0);
  // This run has no DSZLOG, so its line goes to dszlog.log, apart from the first run's custom.log.
  tx = Spawn({Dsz(), "port", "2", "handshake", "both", "sz", "nothere.txt"}, p[0], p[0], dir.path());
  close(p[0]);
  EXPECT_NE(ExitStatus(tx), 0);
  // The caller's end stays open until dsz has ended, so the failure can only come from the missing
  // file and not from a hang-up, which would log L.
  close(p[1]);
  std::string elog = ReadText(dir / "dszlog.log");
  ASSERT_FALSE(elog.empty());
  EXPECT_EQ(elog[0], 'E') << elog;
  EXPECT_NE(elog.find("nothere.txt\r\n"), std::string::npos);
}

TEST(Dsz, ASenderThatCannotStartLogsEveryFileAsFailed) {
  TempDir dir;
  WriteFile(dir / "one.txt", std::string(1000, 'a'));
  WriteFile(dir / "two.txt", std::string(2000, 'b'));
  mkdir((dir / "empty").c_str(), 0755);
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  // No sz on this PATH: the transfer never starts.
  const std::string path = "PATH=" + (dir / "empty");
  // dsz is started by its path, so the empty PATH only keeps it from finding sz.
  pid_t tx = StartProgram({Dsz(), "port", "1", "handshake", "both", "sz", "ONE.TXT", "two.txt"}, s[0], s[0],
                          dir.path(), {path});
  close(s[0]);
  EXPECT_EQ(ExitStatus(tx), 1);
  close(s[1]);
  // One line for each file, in the order and spelling of the command line, with nothing counted as
  // sent.
  EXPECT_EQ(ReadText(dir / "dszlog.log"),
            "E      0     0 bps    0 cps   1 errors ONE.TXT\r\n"
            "E      0     0 bps    0 cps   1 errors two.txt\r\n");
}

TEST(Dsz, CommandLineItDoesNotKnowIsRefusedWithoutALog) {
  TempDir dir;
  int devNull = open("/dev/null", O_RDWR);
  // No arguments at all, a protocol that does not send, and a protocol without a file. Status 2
  // sets these apart from the 1 of a transfer that failed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{Dsz()},
                                               {Dsz(), "port", "1", "handshake", "both", "rz"},
                                               {Dsz(), "port", "1", "handshake", "both", "sz"}}) {
    EXPECT_EQ(ExitStatus(Spawn(args, devNull, devNull, dir.path())), 2);
  }
  close(devNull);
  EXPECT_FALSE(Exists(dir / "dszlog.log"));
}

}  // namespace
}  // namespace hatchwork::e2e
