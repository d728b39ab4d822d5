// Whole calls with a real lrzsz receiver on every kind of line: the closing
// "OO" arrives, the success pause is the caller's, the driver writes the
// log the door reads, a board that alters bytes, hang-ups and a killed
// door, and the sysop's console during the transfer.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/transfer_call.h"
#include "platform/telnet.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

// The failure dialogue, declined: the door ends and nobody is upgraded.
void DeclineTheRetry(Call& call, const std::string& dir, double timeoutSeconds = 20) {
  ASSERT_TRUE(call.Expect("There appears to have been a problem with the transfer of", timeoutSeconds))
      << call.seen.substr(call.matched);
  ASSERT_TRUE(call.Expect("Please enter the letter of your choice now: >> "));
  call.Send("n");
  EXPECT_EQ(call.Wait(20), 0);
  EXPECT_EQ(RecordLine(dir, 12), "record line 12");
  EXPECT_FALSE(Exists(dir + "/TOLBO.Dat"));
}

class TransferOn : public ::testing::TestWithParam<Wire> {};

TEST_P(TransferOn, ZmodemOfTheTextForm) {
  TempDir dir;
  PlayWholeCall(dir.path(), GetParam(), 'Z', Rz(), Node(dir.path()).form, "form.txt");
}

TEST_P(TransferOn, ZmodemOfABinaryForm) {
  TempDir dir;
  PlayWholeCall(dir.path(), GetParam(), 'Z', Rz(), BinaryForm(1 << 20, 7), "form.bin");
}

INSTANTIATE_TEST_SUITE_P(Lines, TransferOn, ::testing::Values(Wire::kPtyPath, Wire::kPtyFd0, Wire::kSocket),
                         [](const auto& info) { return WireName(info.param); });

// The caller's terminal says "done" and the caller hangs up at once: the
// log is judged all the same, and the caller who has the form is upgraded.
class HangUpRightAfterTheDownload : public ::testing::TestWithParam<Wire> {};

TEST_P(HangUpRightAfterTheDownload, UpgradesTheCaller) {
  TempDir dir;
  PlayHangUpRightAfterTheDownload(dir.path(), GetParam(), 'Z', Rz());
}

INSTANTIATE_TEST_SUITE_P(Lines, HangUpRightAfterTheDownload,
                         ::testing::Values(Wire::kPtyPath, Wire::kPtyFd0, Wire::kPtyTerminal),
                         [](const auto& info) { return WireName(info.param); });

struct OtherProtocol {
  char letter;
  Wire wire;
  bool binary;
};
void PrintTo(const OtherProtocol& c, std::ostream* os) { *os << c.letter << " on " << WireName(c.wire); }

class XmodemAndYmodem : public ::testing::TestWithParam<OtherProtocol> {};

TEST_P(XmodemAndYmodem, WholeCall) {
  const OtherProtocol& c = GetParam();
  TempDir dir;
  std::string form = c.binary ? BinaryForm(200 * 1024, 3) : Node(dir.path()).form;
  Receiver receiver = c.letter == 'Y' ? Rb() : Rx("form.txt");
  PlayWholeCall(dir.path(), c.wire, c.letter, receiver, form, "form.txt");
}

INSTANTIATE_TEST_SUITE_P(Protocols, XmodemAndYmodem,
                         ::testing::Values(OtherProtocol{'X', Wire::kPtyFd0, false},
                                           OtherProtocol{'C', Wire::kSocket, true},
                                           OtherProtocol{'Y', Wire::kPtyPath, true}),
                         [](const auto& info) {
                           return std::string(1, info.param.letter) + WireName(info.param.wire);
                         });

// What a board that is not 8-bit clean does to the door's output: every LF
// becomes CR LF, and 255 is doubled for its telnet caller, whose client
// takes the doubling off again before the receiver sees the bytes.
Receiver ThroughAlteringBoard() {
  Receiver r = Rz();
  auto client = std::make_shared<platform::TelnetCodec>(false);
  r.alter = [client](std::string_view bytes, std::string& out) {
    std::string board;
    for (char c : bytes) {
      if (c == '\n') board += '\r';
      board += c;
    }
    std::string replies;
    client->Decode(platform::TelnetCodec::Encode(board), out, replies);
  };
  r.timeoutSeconds = 60;
  return r;
}

TEST(Transfer, ABoardThatAltersBytesNeedsEscaping) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "TOLLBOOTH_ESCAPE=1" : "no escaping");
    TempDir dir;
    Node node(dir.path());
    // Unescaped, the receiver may give up late on a busy machine, or be
    // stopped by its time limit here; the driver then ends a stall after
    // its last byte, so the stall must be well inside the wait for the
    // failure dialogue.
    Call call(node, Wire::kPtyFd0,
              {{"TOLLBOOTH_ESCAPE", escape ? "1" : ""}, {"DSZSTALL", escape ? "" : "10"}});
    ASSERT_TRUE(call.ToTransfer('Z')) << call.seen;
    std::string inbox = dir / "inbox";
    mkdir(inbox.c_str(), 0755);
    Received got = Receive(call, inbox, ThroughAlteringBoard());
    if (escape) {
      EXPECT_EQ(got.status, 0);
      EXPECT_EQ(ReadText(inbox + "/form.txt"), node.form);
      ASSERT_TRUE(call.Expect("successfully downloaded")) << call.seen.substr(call.matched);
      ASSERT_TRUE(call.Expect("to Continue"));
      call.Send("\r");
      EXPECT_EQ(call.Wait(20), 0);
      EXPECT_EQ(RecordLine(dir.path(), 12), "20");
    } else {
      EXPECT_NE(got.status, 0);
      DeclineTheRetry(call, dir.path(), 60);
    }
    EXPECT_FALSE(Exists(dir / "HATCHW.ERR"));
  }
}

TEST(Transfer, TheDoorsLogWhateverTheBoardSet) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "received");
    TempDir dir;
    Node node(dir.path());
    WriteFile(dir / "tolbo.def", "");  // an empty template: no log would be a success
    Call call(node, Wire::kPtyFd0, {{"DSZLOG", dir / "board.log"}});
    ASSERT_TRUE(call.ToTransfer('Z')) << call.seen;
    if (cancel) {
      ASSERT_TRUE(
          call.Expect("**\x18"
                      "B00"));  // the sender's ZRQINIT
      call.Send(std::string(10, '\x18') + std::string(10, '\b'));
      DeclineTheRetry(call, dir.path());
    } else {
      std::string inbox = dir / "inbox";
      mkdir(inbox.c_str(), 0755);
      EXPECT_EQ(Receive(call, inbox, Rz()).status, 0);
      ASSERT_TRUE(call.Expect("successfully downloaded")) << call.seen.substr(call.matched);
      ASSERT_TRUE(call.Expect("to Continue"));
      call.Send("\r");
      EXPECT_EQ(call.Wait(20), 0);
      EXPECT_EQ(RecordLine(dir.path(), 12), "20");
    }
    EXPECT_FALSE(Exists(dir / "board.log"));
    EXPECT_FALSE(Exists(dir / "dszlog.log"));
  }
}

TEST(Transfer, FormWordsThatLookLikeOptionsAreNoOptions) {
  // "form.txt -y" names two files; the second does not exist: nothing is
  // sent and the transfer fails, where -y would have been lrzsz's.
  TempDir dir;
  Node node(dir.path());
  std::string cfg = ReadText(dir / "tollbooth.cfg");
  cfg.replace(cfg.find("form.txt"), 8, "form.txt -y");
  WriteFile(dir / "tollbooth.cfg", cfg);
  Call call(node, Wire::kSocket);
  ASSERT_TRUE(call.ToTransfer('Z')) << call.seen;
  DeclineTheRetry(call, dir.path());
  EXPECT_EQ(call.seen.find("**\x18"
                           "B00"),
            std::string::npos)
      << "a sender ran";
}

TEST(Transfer, HangUpOrKilledDoorInTheMiddleOfASend) {
  for (bool kill9 : {false, true}) {
    SCOPED_TRACE(kill9 ? "door killed" : "caller hangs up");
    TempDir dir;
    Node node(dir.path());
    WriteFile(dir / "form.txt", BinaryForm(10 << 20, 11));
    std::string record = ReadText(dir / "record.txt");
    Call call(node, Wire::kPtyPath);
    ASSERT_TRUE(call.ToTransfer('Z')) << call.seen;
    std::string inbox = dir / "inbox";
    mkdir(inbox.c_str(), 0755);
    Receiver r = Rz();
    r.stopAfter = 1 << 20;
    Received got = Receive(call, inbox, r);
    ASSERT_GE(got.wire.size(), 1u << 20);
    if (kill9) {
      kill(call.pid, SIGKILL);
      EXPECT_EQ(call.Wait(5), 128 + SIGKILL);
    } else {
      call.HangUp();
      EXPECT_EQ(call.Wait(5), 0) << "the carrier-lost exit";
      EXPECT_FALSE(Exists(dir / "HATCHW.ERR"));
    }
    EXPECT_EQ(WaitSessionEmpty(call.pid, 1.0), std::vector<pid_t>{}) << "left running";
    EXPECT_EQ(ReadText(dir / "record.txt"), record);
  }
}

class ConsoleDuringTransfer : public ::testing::Test {
 protected:
  ConsoleCall console;
};

TEST_F(ConsoleDuringTransfer, TheProgressRowMovesToTheEnd) { PlayProgressCall(console, 3 << 20, 1 << 20); }

TEST_F(ConsoleDuringTransfer, F8EndsTheCallDuringTheTransfer) {
  console.Start(8 << 20);
  if (IsSkipped() || HasFatalFailure()) return;
  TempDir& dir = console.dir;
  Call& call = console.call;
  unsigned long dropFile = reliability::InodeOf(dir / "DOOR.SYS");
  std::string record = ReadText(dir / "record.txt");
  Receiver slowed = Rz();
  slowed.bytesPerSecond = 1 << 20;
  BackgroundReceive receive(call, dir / "inbox", slowed);
  std::set<int> percents;
  bool sawBar = false;
  // Well into the data: some percent above 0 shown.
  for (int i = 0; i < 500 && !receive.Done() && percents.upper_bound(0) == percents.end(); ++i) {
    std::set<int> now = console.Percents(sawBar);
    percents.insert(now.begin(), now.end());
    usleep(20000);
  }
  console.tmux.SendKeys("F8");
  EXPECT_NE(receive.Finish(), 0) << "the transfer was stopped";
  EXPECT_TRUE(sawBar);
  EXPECT_TRUE(call.Expect("Thank you for using ")) << call.seen.substr(call.matched);
  for (int i = 0; i < 200 && !Exists(dir / "status"); ++i) usleep(50000);
  EXPECT_EQ(ReadText(dir / "status"), "0\n");
  EXPECT_NE(reliability::InodeOf(dir / "DOOR.SYS"), dropFile) << "the drop file was not written back";
  EXPECT_EQ(ReadText(dir / "record.txt"), record);
  EXPECT_FALSE(Exists(dir / "dszlog.log"));
  EXPECT_FALSE(Exists(dir / "HATCHW.ERR"));
}

}  // namespace
}  // namespace hatchwork::e2e
