// Whole calls of the door on the in-memory platform: a node directory with
// its DOOR.SYS, a caller who answers over the line, and a scripted transfer
// driver that writes dszlog.log. Checked by the bytes the caller received,
// the DOS command lines run and the files written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/after_upgrade.h"
#include "door/bulletin_text.h"
#include "door/tollbooth.h"
#include "framework/session.h"
#include "platform/memory/sim.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/temp_dir.h"

namespace hatchwork::tollbooth {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

const std::string kCrLf = "\r\n";
// The request for a cursor position report, by which the door finds out whether the caller's
// terminal knows ANSI. AfterProbe cuts the output here.
const std::string kProbe = "\x1b[6n";

// ------------------------------------------------------------------
// What a plain-text caller (no answer to the ANSI probe) receives: the
// texts as passed, CR LF per line end (two once the output row is held
// at 23), a form feed per cleared screen.
class PlainCaller {
 public:
  std::string bytes;

  // The row count starts again with the page, which matters for the doubled line ends below.
  void Clear() {
    bytes += '\f';
    row_ = 1;
  }
  void Lines(int n) {
    for (int i = 0; i < n; ++i) {
      bytes += kCrLf;
      // From row 22 one CR LF leads to row 23; the next would lead to 24, so it is sent twice and
      // the count stays at 23. Text with line ends must come through here, or the count goes
      // wrong.
      if (++row_ > 23) {
        row_ = 23;
        bytes += kCrLf;
      }
    }
  }
  void Line(const std::string& text) {
    bytes += text;
    Lines(1);
  }
  // For prompts, which leave the cursor on their row; the Answer that follows supplies the line
  // end and counts it.
  void Text(const std::string& text) { bytes += text; }
  // A one-key answer: echoed, then the line ends.
  void Answer(const std::string& key) {
    // An empty key stands for Enter alone: nothing is echoed, but the line still ends.
    bytes += key;
    Lines(1);
  }
  // Enter at the press-Enter pause: nothing echoed, no line end.
  void Pause() {
    Lines(1);
    Line(std::string(27, ' ') + "Press <ENTER> to Continue");
  }

  // ---- the door's screens
  void Splash() {
    Clear();
    // A CP437 frame: 38 edge bytes between two corners, 40 columns in all, the same width as the
    // row inside with its 38 characters between the sides.
    Line("\xDA" + std::string(38, '\xC4') + "\xBF");
    Line("\xB3   Your SysOp requires Registration!  \xB3");
    Line("\xC0" + std::string(38, '\xC4') + "\xD9");
    Line("This Door will send you the forms needed");
    Line("to access this system.");
    Line(" ");
    Pause();
  }
  // With fromTop the screen is cleared and the welcome comes first. Without it just the list is
  // sent, as after a wrong answer, where NotValid has cleared the screen already.
  void Menu(bool fromTop) {
    if (fromTop) {
      Clear();
      Lines(3);
      Line("Welcome to the Registration Door!");
      Lines(2);
    }
    Line("                    Registration Main Menu Selections:");
    Lines(1);
    Line("                         A: Download the required forms.");
    Lines(1);
    Line("                         B: HELP!!");
    Lines(1);
    Line("                         C: Exit this Door.");
    Lines(2);
    Text("                    Please enter your selection now: ");
  }
  void NotValid() {
    Line("Not a vaild selection! Try Again! ");
    Clear();
  }
  void Help() {
    Clear();
    Lines(2);
    Line("Your Sysop requires downloading of a registration form for access to this");
    Line("system. This door is designed to help you download those registration");
    Line("files. You will be prompted to select which download protocol you wish");
    Line("to use, and be asked if you still wish to continue. If the sysop has");
    Line("configured his system that way, you'll be upgraded to a higher");
    Line("status once you have successfully downloaded the application file.");
    Lines(1);
    Line("Just follow the prompts. You'll be asked to select a transfer protocol,");
    Line("and then be asked once more to confirm that you wish to receive the files");
    Line("necessary for registration on this system.  It's all very simple.");
    Lines(1);
    Line("After you confirm that you wish to receive the file, the download");
    Line("will begin, using the protocol you selected. Simply do whatever your");
    Line("terminal program requires to accept the transfer on your end.");
    Lines(1);
    Pause();
  }
  // The form's name is passed as the caller sees it, in capitals, although the driver's command
  // line keeps the spelling of the configuration.
  void Introduction(const std::string& form) {
    Clear();
    Lines(7);
    Line("The Sysop requires that you download the file called " + form);
    Lines(1);
    Line("for access on this system.");
    Lines(3);
    Line("You will asked to select a protocol, and then be sent a copy of " + form);
    Lines(2);
    Line("Don't panic! You will have another chance to back out before the");
    Lines(1);
    Line("transfer is started.");
    Lines(3);
    // The 22 line ends above bring the row from 1 to 23, so both line ends of this pause are
    // doubled.
    Pause();
  }
  void ProtocolMenu() {
    Clear();
    Lines(3);
    Line("You have the option of choosing from the five transfer protocols below.");
    Line("Please insure the protocol you choose here matches the one you");
    Line("select on your end when the download begins!");
    Lines(4);
    Line("                      Choose [X] for XModem");
    Line("                      Choose [C] for XModem-CRC");
    Line("                      Choose [Y] for YModem");
    Line("                      Choose [Z] for ZModem");
    Line("                      Choose [M] for Moby-Turbo");
    Lines(3);
    Text("              Please enter the letter of your choice now: >> ");
  }
  void Confirmation() {
    Clear();
    Lines(4);
    Line("I am ready to send you the application file now.");
    Lines(3);
    Line("PRESS > B < ");
    Lines(3);
    Text("to BEGIN the transfer, or any other key to abort. >> ");
  }
  void Transfer() {
    Lines(2);
    Line("Here it comes. Catch it!");
    // Success and Failure begin with a clear of their own, so two form feeds follow each other on
    // the line.
    Clear();
  }
  void Failure(const std::string& form) {
    Clear();
    Lines(2);
    Line("There appears to have been a problem with the transfer of " + form + ".");
    Line("Your security level will NOT be upgraded.");
    Lines(4);
    Line(" Would you like to try this process again?");
    Lines(2);
    Line("     Choose [Y] to try again.");
    Lines(1);
    Line("     Choose [N] to return to the BBS.");
    Lines(3);
    Text("          Please enter the letter of your choice now: >> ");
  }
  void Success(const std::string& form) {
    Clear();
    Lines(6);
    Line("From this end, it appears you have successfully downloaded");
    Line(form + ".");
    Lines(2);
    Line("You will now be returned to the BBS.");
    Lines(2);
    Line("Congratulations! Now don't forget to get your registration completed");
    Line("and sent back in for full membership!");
    Lines(5);
    Lines(2);
    // The row stands at 23 here (1 + 6 + 2 + 2 + 1 + 2 + 2 + 5 + 2), so both line ends of this
    // pause are doubled too.
    Pause();
  }
  void Exit() { Clear(); }

 private:
  // The output row as the door counts it: 1 after a clear, 23 at most.
  int row_ = 1;
};

// ------------------------------------------------------------------
std::string DoorSys(const std::string& port, const std::string& name, int filesToday) {
  std::vector<std::string> lines = {port,
                                    "2400",
                                    "8",
                                    "1",
                                    "19200",
                                    "Y",
                                    "N",
                                    "N",
                                    "N",
                                    name,
                                    "Springfield",
                                    "555-1212",
                                    "555-1213",
                                    "SECRET",
                                    "10",
                                    "5",
                                    "01/31/93",
                                    "3600",
                                    "60",
                                    "GR",
                                    "24",
                                    "N",
                                    "1",
                                    "1",
                                    "12/31/99",
                                    "7",
                                    "Z",
                                    "0",
                                    "0",
                                    "0",
                                    "1000",
                                    "01/01/70",
                                    "C:\\BBS",
                                    "C:\\BBS\\GEN",
                                    "Sysop",
                                    "Jo",
                                    "00:00",
                                    "Y",
                                    "Y",
                                    "N",
                                    "7",
                                    "0",
                                    "01/01/93",
                                    "09:30",
                                    "09:00",
                                    "10",
                                    std::to_string(filesToday),
                                    "0",
                                    "0",
                                    "comment",
                                    "1",
                                    "0"};
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

// Builds a file's text with CR LF after each line, the last included. PlainCaller::Lines is a
// different thing: it sends a number of line ends.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + kCrLf;
  return text;
}

// Log lines as the driver writes them. The first letter carries the outcome: Z is taken as a
// success and E as a failure.
const std::string kOkLog = "Z  2048 19200 bps 1800 cps 0 errors 0 1024 form.txt 0\r\n";
const std::string kFailedLog = "E  0 19200 bps 0 cps 9 errors 0 1024 form.txt 0\r\n";

// Twenty lines with bare LF ends: the door keeps the first 18.
const std::string kRecordIn =
    "Jo Smith\nSpringfield\n3\n4\n5\n6\n7\n8\n9\n10\n11\n10\n13\n14\n15\n16\n 0\n 0\nextra 19\nextra 20\n";

class DoorCall : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.Install();
    sim.commandTail = "tollbooth.cfg";
    // Eight lines, read by position: 1 is the drop file, 5 the record file, 6 the form, 7 the new
    // level and 8 the bulletin. A test that needs another configuration writes over this file
    // before Run.
    WriteFile("tollbooth.cfg",
              Lines({"DOOR.SYS", "Test Board", "x", "y", "record.txt", "form.txt", "50", "bulletin.txt"}));
    WriteFile("DOOR.SYS", DoorSys("COM2:", "Jo Smith", 0));
    WriteFile("record.txt", kRecordIn);
    WriteFile("form.txt", std::string(2048, 'f'));
    // The template that is copied when the driver leaves no log; its E makes a missing log count
    // as a failed transfer.
    WriteFile("tolbo.def", "E no log\r\n");
    // The driver writes its log; each run takes the next one.
    sim.onExternalCommand = [this](const std::string& line) {
      // Command lines other than the driver's use up no log, and a driver run beyond the last
      // entry writes none.
      if (line.rfind("dsz ", 0) == 0 && next < logs.size()) {
        if (logs[next] != "none") WriteFile("dszlog.log", logs[next]);
        ++next;
      }
    };
  }

  // The caller's keys, one per entry, a second apart, from after the
  // terminal probe; "wait N" leaves N seconds of silence.
  void CallerSends(std::initializer_list<std::string> keys) {
    // t carries on from call to call. Example from the start: a key, "wait 70" and "n" put the key
    // at 5 seconds and the n at 5 + 1 + 70 = 76. An entry of several bytes arrives all at once.
    for (const std::string& k : keys) {
      if (k.rfind("wait ", 0) == 0) {
        t += std::stod(k.substr(5));
        continue;
      }
      sim.LineBytesAt(t, k);
      t += 1;
    }
  }

  // A ProgramEnd that gets out of the door fails the test, but its status is still returned, so
  // the test's other checks run and show more.
  int Run() {
    try {
      return RunTollboothIn(session);
    } catch (const ProgramEnd& end) {
      ADD_FAILURE() << "ProgramEnd escaped the door";
      return end.status;
    }
  }

  // What the caller got after the terminal probe.
  std::string AfterProbe() const {
    // Without a probe the result is marked as such and carries all that was sent, which then shows
    // up in the failure message.
    size_t at = sim.sent.find(kProbe);
    return at == std::string::npos ? std::string("(no probe) ") + sim.sent
                                   : sim.sent.substr(at + kProbe.size());
  }

  std::vector<std::string> RecordLinesWritten() const {
    std::string text = ReadFile("record.txt");
    std::vector<std::string> lines;
    // A line counts only with its CR LF. The record as SetUp writes it has bare LF ends and would
    // give no lines, so this is for a record the door has rewritten.
    for (size_t at = 0, end; (end = text.find(kCrLf, at)) != std::string::npos; at = end + 2)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }

  // Members are built in this order and destroyed in reverse: sim has to exist before session's
  // initialiser installs it.
  TempDir dir;
  platform::SimPlatform sim;
  // The comma expression installs the simulated platform, then starts a session on it, and last
  // yields the session for the reference to bind to. Another order would start the session before
  // sim is in place.
  Session& session = (sim.Install(), StartFreshSession(), CurrentSession());
  std::vector<std::string> logs;  // one per driver run; "none" leaves no log
  // Index in logs of the entry for the next driver run.
  size_t next = 0;
  // Seconds at which CallerSends places the next key; 5 leaves time for the terminal probe.
  double t = 5;
};

// One transfer in order: an old log is removed so that it cannot pass for this run's, the driver
// runs, the template fills in for a missing log, and the log is deleted once read. The port number
// carries a leading blank of its own, hence the two blanks before it.
const std::vector<std::string> kOneTransfer = {
    "if exist dszlog.log del dszlog.log",
    "dsz port  2 handshake both sz form.txt",
    "if not exist dszlog.log copy tolbo.def dszlog.log",
    "del dszlog.log",
};

TEST_F(DoorCall, SuccessUpgradesTheRecordListsTheCallerAndRebuildsTheBulletin) {
  // A fixed start makes the date and the hour in the caller's list line predictable.
  sim.SetStartTime(platform::LocalTime{1993, 3, 3, 9, 5, 0, 0});
  logs = {kOkLog};
  // Enter leaves the splash, A asks for the forms, Enter passes the introduction, z picks ZModem,
  // b begins the transfer and the last Enter leaves the success screen. Most tests below use this
  // sequence or its beginning.
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  EXPECT_EQ(Run(), exit_status::kNormal);

  PlainCaller expected;
  expected.Splash();
  expected.Menu(true);
  expected.Answer("A");
  expected.Introduction("FORM.TXT");
  expected.ProtocolMenu();
  expected.Answer("z");
  expected.Confirmation();
  expected.Answer("b");
  expected.Transfer();
  expected.Success("FORM.TXT");
  expected.Exit();
  EXPECT_EQ(AfterProbe(), expected.bytes);

  EXPECT_EQ(sim.commandLines, kOneTransfer);
  EXPECT_FALSE(std::filesystem::exists("dszlog.log"));

  // Exactly 18 lines: 12 the new level, 17 the files plus one, 18 the form's
  // kilobytes; the rest as read, the lines after 18 dropped.
  EXPECT_EQ(RecordLinesWritten(),
            (std::vector<std::string>{"Jo Smith", "Springfield", "3", "4", "5", "6", "7", "8", "9", "10",
                                      "11", "50", "13", "14", "15", "16", " 1", " 2"}));

  // The name is padded to 34 columns (8 + 26); with 10 for the date and 10 blanks that makes 54
  // bytes. The time takes 8 more and CR LF 2, so the line has 64.
  std::string listLine = "Jo Smith" + std::string(26, ' ') + "03-03-1993" + std::string(10, ' ');
  std::string list = ReadFile("TOLBO.Dat");
  // An ASSERT, because the substr calls below throw when their start lies past the end of the
  // list.
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(list.substr(0, 54), listLine);
  // Just the hour is compared: simulated time passes during the call, so minutes and seconds are
  // left open.
  EXPECT_EQ(list.substr(54, 3), "09:");
  EXPECT_EQ(list.substr(62), kCrLf);
  EXPECT_EQ(ReadFile("bulletin.txt"), BulletinText({list.substr(0, 62)}));

  // The drop file goes back with the old level: the raise is in the record only.
  std::string doorSys = ReadFile("DOOR.SYS");
  EXPECT_NE(doorSys.find("\r\nJo Smith\r\n"), std::string::npos);
  EXPECT_NE(doorSys.find("\r\nSECRET\r\n10\r\n"), std::string::npos);
}

TEST_F(DoorCall, FailureThenRetryGoesStraightToTheTransferAndSucceeds) {
  logs = {kFailedLog, kOkLog};
  // Up to B this is a first transfer, which fails. y asks for another try, x picks XModem, and the
  // last Enter leaves the success screen.
  CallerSends({"\r", "a", "\r", "Z", "B", "y", "x", "\r"});
  EXPECT_EQ(Run(), exit_status::kNormal);

  PlainCaller expected;
  expected.Splash();
  expected.Menu(true);
  expected.Answer("a");
  expected.Introduction("FORM.TXT");
  expected.ProtocolMenu();
  expected.Answer("Z");
  expected.Confirmation();
  expected.Answer("B");
  expected.Transfer();
  expected.Failure("FORM.TXT");
  expected.Answer("y");
  expected.ProtocolMenu();
  expected.Answer("x");  // no introduction, no confirmation
  expected.Transfer();
  expected.Success("FORM.TXT");
  expected.Exit();
  EXPECT_EQ(AfterProbe(), expected.bytes);

  // The second attempt runs all four commands again, so the first attempt's log cannot be read as
  // its result. The choice of x turns the driver's sz into sx.
  EXPECT_EQ(sim.commandLines, (std::vector<std::string>{
                                  "if exist dszlog.log del dszlog.log",
                                  "dsz port  2 handshake both sz form.txt",
                                  "if not exist dszlog.log copy tolbo.def dszlog.log",
                                  "del dszlog.log",
                                  "if exist dszlog.log del dszlog.log",
                                  "dsz port  2 handshake both sx form.txt",
                                  "if not exist dszlog.log copy tolbo.def dszlog.log",
                                  "del dszlog.log",
                              }));
  EXPECT_EQ(RecordLinesWritten()[11], "50");
  EXPECT_TRUE(std::filesystem::exists("TOLBO.Dat"));
}

TEST_F(DoorCall, FailureAndNoLeavesEverythingAsItWas) {
  logs = {"none"};  // no log: the template's "E" line decides
  // q is no answer to the failure screen and brings it up again; the 70 seconds outlast the wait
  // there and bring it up once more. It is therefore drawn three times before n ends the call.
  CallerSends({"\r", "A", "\r", "M", "b", "q", "wait 70", "n"});
  EXPECT_EQ(Run(), exit_status::kNormal);

  PlainCaller expected;
  expected.Splash();
  expected.Menu(true);
  expected.Answer("A");
  expected.Introduction("FORM.TXT");
  expected.ProtocolMenu();
  expected.Answer("M");
  expected.Confirmation();
  expected.Answer("b");
  expected.Transfer();
  expected.Failure("FORM.TXT");
  expected.Answer("q");
  expected.Failure("FORM.TXT");  // a time-out: drawn again
  expected.Failure("FORM.TXT");
  expected.Answer("n");
  expected.Exit();
  EXPECT_EQ(AfterProbe(), expected.bytes);

  // The log is deleted once, not again for each answer.
  EXPECT_EQ(sim.commandLines, (std::vector<std::string>{
                                  "if exist dszlog.log del dszlog.log",
                                  "dsz port  2 handshake both sz -m form.txt",
                                  "if not exist dszlog.log copy tolbo.def dszlog.log",
                                  "del dszlog.log",
                              }));
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
  EXPECT_FALSE(std::filesystem::exists("TOLBO.Dat"));
  EXPECT_FALSE(std::filesystem::exists("bulletin.txt"));
  EXPECT_FALSE(std::filesystem::exists("dszlog.log"));
  // The template is copied, not moved, so it is there for the next call.
  EXPECT_EQ(ReadFile("tolbo.def"), "E no log\r\n");
}

TEST_F(DoorCall, EveryMainMenuAnswerAndHelp) {
  const int beepsBefore = sim.screen.Beeps();
  // d comes at 6 seconds and Enter at 7. The wait moves B to 258, past the menu's limit at 7 + 240
  // = 247, so B answers the menu that is drawn after the time-out.
  CallerSends({"\r", "d", "\r", "wait 250", "B", "\r", "c"});
  EXPECT_EQ(Run(), exit_status::kNormal);

  PlainCaller expected;
  expected.Splash();
  expected.Menu(true);
  expected.Answer("d");
  expected.NotValid();
  expected.Menu(false);
  expected.Answer("");  // Enter alone: an empty answer
  expected.NotValid();
  expected.Menu(false);
  expected.NotValid();  // 240 seconds of silence
  expected.Menu(false);
  expected.Answer("B");
  expected.Help();
  expected.Menu(true);  // after help, from the top
  expected.Answer("c");
  expected.Exit();
  EXPECT_EQ(AfterProbe(), expected.bytes);
  // One beep for each answer that was not valid: d, Enter alone and the silence. The count from
  // before the call is taken off.
  EXPECT_EQ(sim.screen.Beeps() - beepsBefore, 3);
  EXPECT_TRUE(sim.commandLines.empty());
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
}

TEST_F(DoorCall, TimeOutsAtTheProtocolMenuAndTheConfirmation) {
  // The first silence falls at the protocol menu and the second at the confirmation. q in between
  // is no protocol and brings the menu up again, Y moves on to the confirmation, and C leaves from
  // the main menu.
  CallerSends({"\r", "A", "\r", "wait 70", "q", "Y", "wait 70", "C"});
  EXPECT_EQ(Run(), exit_status::kNormal);

  PlainCaller expected;
  expected.Splash();
  expected.Menu(true);
  expected.Answer("A");
  expected.Introduction("FORM.TXT");
  expected.ProtocolMenu();  // silence: the menu again, no message
  expected.ProtocolMenu();
  expected.Answer("q");
  expected.ProtocolMenu();
  expected.Answer("Y");
  expected.Confirmation();  // silence: back to the main menu
  expected.Menu(true);
  expected.Answer("C");
  expected.Exit();
  EXPECT_EQ(AfterProbe(), expected.bytes);
  EXPECT_TRUE(sim.commandLines.empty());
}

TEST_F(DoorCall, AnsiCallerGetsColoursPositionsAndTheBlinkingMessage) {
  // A cursor position report for row 24, column 80, well ahead of the first key at 5 seconds. It
  // makes the door treat the terminal as ANSI.
  sim.LineBytesAt(0.5, "\x1b[24;80R");  // the answer to the probe
  CallerSends({"\r", "d", "C"});
  EXPECT_EQ(Run(), exit_status::kNormal);
  // The whole output is searched for fragments, because PlainCaller models the plain text alone
  // and not colours or positions.
  const std::string& got = sim.sent;
  // Centred yellow welcome line at row 4: (80 - 33) / 2 = 23.
  EXPECT_NE(got.find("\x1b[4;23f\x1b[1;33;40mWelcome to the Registration Door!\r\n"), std::string::npos);
  EXPECT_NE(got.find("\x1b[9;1f\x1b[0;36;40m                         A: Download the required forms.\r\n"),
            std::string::npos);
  // Blinking light red, centred at row 17, the attribute reset after it,
  // then the cleared screen and the list again from row 1.
  EXPECT_NE(got.find("\x1b[17;23f\x1b[5;31;40mNot a vaild selection! Try Again! \r\n\x1b[0m"
                     "\x1b[1;37;40m\x1b[2J"
                     "\x1b[1;1f\x1b[1;33;40m                    Registration Main Menu Selections:\r\n"),
            std::string::npos);
  // The splash frame in light blue, centred.
  EXPECT_NE(got.find("\x1b[1;20f\x1b[1;34;40m\xDA"), std::string::npos);
}

// A keyboard that notes what the local screen showed whenever the door
// looked for a key, so a screen that is cleared again can still be seen.
class WatchingKeyboard : public platform::Keyboard {
 public:
  explicit WatchingKeyboard(platform::SimPlatform& sim) : sim_(sim) {}
  std::optional<platform::KeyPress> ReadKey() override {
    std::string rows = sim_.screen.RowText(1) + "|" + sim_.screen.RowText(2);
    // The door looks for keys again and again while a screen stands; noting changes alone keeps
    // one entry for it.
    if (seen.empty() || seen.back() != rows) seen.push_back(rows);
    return sim_.ReadKey();
  }
  std::vector<std::string> seen;

 private:
  platform::SimPlatform& sim_;
};

// Fills a text up to the 80 columns that RowText returns. It must not be longer than 80, or the
// unsigned subtraction wraps round to a huge count.
std::string Padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST_F(DoorCall, LocalCallIsRefusedOnTheLocalScreenOnly) {
  WriteFile("DOOR.SYS", DoorSys("LOCAL", "Jo Smith", 0));
  // This old log must still be there at the end, which shows that not even the first command of a
  // transfer, the delete, was run.
  WriteFile("dszlog.log", "left from an earlier call\r\n");
  WatchingKeyboard keyboard(sim);
  // The keyboard is replaced in a copy of the current platform. The copy is both installed and
  // given to the session, which holds a platform of its own that would otherwise keep the plain
  // keyboard.
  platform::Platform p = platform::Current();
  p.keyboard = &keyboard;
  platform::Install(p);
  session.platform = p;
  sim.KeysAt(5, "\r");
  sim.KeysAt(6, "A");
  sim.KeysAt(7, "\r");
  sim.KeysAt(8, "Z");
  sim.KeysAt(9, "B");
  sim.KeysAt(9.5, "x");  // cuts the 2-second pause short and is used up by it
  // By now the pause is over and the main menu is back, where C leaves the door.
  sim.KeysAt(20, "C");
  const int beepsBefore = sim.screen.Beeps();
  EXPECT_EQ(Run(), exit_status::kNormal);

  // Both rows must have been on the screen at the same moment, as WatchingKeyboard joins rows 1
  // and 2 with a bar.
  const std::string refusal =
      Padded("     You can't run this door locally, since it requires that a file be") + "|" +
      Padded("                          sent out over your modem.");
  EXPECT_NE(std::find(keyboard.seen.begin(), keyboard.seen.end(), refusal), keyboard.seen.end());
  EXPECT_TRUE(sim.commandLines.empty());
  EXPECT_EQ(ReadFile("dszlog.log"), "left from an earlier call\r\n");
  // Nothing at all goes out on the line in a local call, not even the terminal probe.
  EXPECT_TRUE(sim.sent.empty());
  EXPECT_EQ(sim.screen.Beeps(), beepsBefore);  // the x was not a menu answer
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
}

// With the line named, a drop file's local logon is a caller on that line:
// the form goes out and the caller is upgraded.
TEST_F(DoorCall, ANamedLineSendsTheFormOnALocalLogon) {
  WriteFile("DOOR.SYS", DoorSys("LOCAL", "Jo Smith", 0));
  sim.environment["HATCHWORK_LINE"] = "fd:0";
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  EXPECT_EQ(Run(), exit_status::kNormal);
  ASSERT_FALSE(sim.opens.empty());
  // The line opened is the one from the environment, although the drop file says LOCAL.
  EXPECT_EQ(sim.opens[0].namedLine, "fd:0");
  EXPECT_NE(AfterProbe().find("Here it comes. Catch it!"), std::string::npos) << AfterProbe();
  EXPECT_EQ(AfterProbe().find("You can't run this door locally"), std::string::npos);
  // The local logon brings no COM number, so the driver is given port 0 where COM2: gives 2.
  const std::vector<std::string> transfer = {
      "if exist dszlog.log del dszlog.log",
      "dsz port  0 handshake both sz form.txt",
      "if not exist dszlog.log copy tolbo.def dszlog.log",
      "del dszlog.log",
  };
  EXPECT_EQ(sim.commandLines, transfer);
  EXPECT_EQ(RecordLinesWritten().at(11), "50");
  EXPECT_EQ(ReadFile("DOOR.SYS").substr(0, 7), "LOCAL\r\n") << "the drop file's port line as read";
}

TEST_F(DoorCall, SysopKeyDuringTheRefusalPauseStillRuns) {
  WriteFile("DOOR.SYS", DoorSys("LOCAL", "Jo Smith", 0));
  // No C is queued after B, so the call can end normally only through the F8 below.
  sim.KeysAt(5, "\r");
  sim.KeysAt(6, "A");
  sim.KeysAt(7, "\r");
  sim.KeysAt(8, "Z");
  sim.KeysAt(9, "B");
  sim.KeyAt(9.5, platform::ExtendedKey(platform::scan::kF8));  // throw the caller out
  EXPECT_EQ(Run(), exit_status::kNormal);
  // All rows are joined, so that a text is found on whichever row it stands.
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += sim.screen.RowText(row);
  // F8 exits with the closing lines right after the pause, below the refusal.
  EXPECT_NE(screen.find("Thank you for using Tollbooth"), std::string::npos);
  EXPECT_NE(screen.find("sent out over your modem."), std::string::npos);
  EXPECT_EQ(screen.find("Registration Main Menu Selections:"), std::string::npos);
}

TEST_F(DoorCall, TheSysopWatchesTheTransferAndF8StopsIt) {
  CallerSends({"\r", "A", "\r", "z", "b"});
  std::string row, rowWithDisplayOff;
  bool stopAsked = false;
  // Plays the driver while the door waits for it: progress lines and the sysop's keys come in
  // turn, and the log is written at the end.
  sim.onWatchedCommand = [&](const std::string& line, platform::ChildWatch& watch) {
    // A failed ASSERT leaves this lambda alone; the call goes on, and the checks after Run show
    // the rest.
    ASSERT_EQ(line, "dsz port  2 handshake both sz form.txt");
    ASSERT_EQ(sim.watchedEnvironment.size(), 1u);
    // The driver learns the log's name from this variable, set for its run.
    EXPECT_EQ(sim.watchedEnvironment[0].name, "DSZLOG");
    EXPECT_EQ(sim.watchedEnvironment[0].value, "dszlog.log");
    watch.Progress("Z 0 2048 form.txt");
    // Two seconds for 1024 bytes give the 512 cps expected below, and the remaining 1024 bytes at
    // that rate give the 0:02 left.
    sim.Advance(2);
    watch.Progress("Z 1024 2048 form.txt");
    row = sim.screen.RowText(12);
    // F9 acts at once: the display goes off and the row is left alone.
    sim.KeyAt(sim.Elapsed(), platform::ExtendedKey(platform::scan::kF9));
    // KeepRunning is where the door looks at the keyboard during a transfer, so each key is placed
    // at the present moment and then picked up by this call.
    EXPECT_TRUE(watch.KeepRunning());
    watch.Progress("Z 2000 2048 form.txt");
    rowWithDisplayOff = sim.screen.RowText(12);
    sim.KeyAt(sim.Elapsed(), platform::ExtendedKey(platform::scan::kF9));
    EXPECT_TRUE(watch.KeepRunning());
    // The display is on again here; a line in another form must not upset the transfer.
    watch.Progress("not a progress line");
    sim.KeyAt(sim.Elapsed(), platform::ExtendedKey(platform::scan::kF8));
    // F8 takes effect through the return value: false asks for the driver to be stopped.
    stopAsked = !watch.KeepRunning();
    WriteFile("dszlog.log", kFailedLog);  // what dsz logs when stopped
  };
  EXPECT_EQ(Run(), exit_status::kNormal);
  // The text takes 63 columns, and 17 blanks fill the row to 80, so nothing of a longer earlier
  // text could remain.
  EXPECT_EQ(row, " form.txt  ZModem  1024 of 2048 bytes   50%  512 cps  0:02 left" + std::string(17, ' '));
  EXPECT_EQ(rowWithDisplayOff.find("2000 of"), std::string::npos) << rowWithDisplayOff;
  EXPECT_TRUE(stopAsked) << "F8 did not stop the driver";
  // The closing lines go to the caller as well as to the local screen.
  EXPECT_NE(sim.sent.find("Thank you for using Tollbooth"), std::string::npos);
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
  EXPECT_FALSE(std::filesystem::exists("dszlog.log"));
}

// How a call can end once the driver is done: who gets the upgrade.
struct EndAfterTheDriver {
  const char* name;
  std::string log;
  // What ends the call, and when: a hang-up together with the driver, or a hang-up, a request to
  // end or expired time while the success screen waits for Enter.
  enum { kHangUpWithTheDriver, kHangUpAtThePause, kTerminationAtThePause, kTimeUpAtThePause } how;
  // Whether the success text reached the caller, and whether the upgrade was written. The two are
  // independent: a hang-up with the driver upgrades a caller who saw nothing, and a termination at
  // the pause follows a success text without an upgrade.
  bool successShown, upgraded;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes, so it has to stay in the type's namespace.
void PrintTo(const EndAfterTheDriver& c, std::ostream* os) { *os << c.name; }

// DoorCall already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class EndAfterTheDownload : public DoorCall, public ::testing::WithParamInterface<EndAfterTheDriver> {};

TEST_P(EndAfterTheDownload, TheLogDecidesEvenWithTheCallerGone) {
  const EndAfterTheDriver& c = GetParam();
  if (c.how == EndAfterTheDriver::kTimeUpAtThePause) {
    // Three minutes left: expired (fewer than two) at the watch of 2:00.
    std::string doorSys = DoorSys("COM2:", "Jo Smith", 0);
    // The 12 bytes replaced are the CR LF before the seconds, both values and their CR LFs.
    // Seconds and minutes are changed together so that they agree: 180 seconds are 3 minutes.
    doorSys.replace(doorSys.find("\r\n3600\r\n60\r\n"), 12, "\r\n180\r\n3\r\n");
    WriteFile("DOOR.SYS", doorSys);
  }
  // With a command set, the number of programs run shows whether the upgrade was carried through.
  sim.environment["TOLLBOOTH_AFTER_UPGRADE"] = "notify-board";
  sim.onProgram = [&](const platform::SimPlatform::ProgramCall&) {
    platform::ProgramResult r;
    r.started = true;
    r.exitStatus = 0;
    return r;
  };
  // Takes the place of SetUp's handler, so logs is not used in this test; the log comes from the
  // case.
  sim.onExternalCommand = [&](const std::string& line) {
    if (line.rfind("dsz ", 0) != 0) return;
    WriteFile("dszlog.log", c.log);
    // The drop comes either at the very moment the driver ends or 5 seconds later. By then the
    // success screen is waiting, as no Enter is sent for it.
    if (c.how == EndAfterTheDriver::kHangUpWithTheDriver) sim.CarrierDropAt(sim.Elapsed());
    if (c.how == EndAfterTheDriver::kHangUpAtThePause) sim.CarrierDropAt(sim.Elapsed() + 5);
    if (c.how == EndAfterTheDriver::kTerminationAtThePause) sim.TerminationAt(sim.Elapsed() + 5);
  };
  CallerSends({"\r", "A", "\r", "z", "b"});  // and no Enter at the success pause
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_EQ(sim.sent.find("successfully downloaded") != std::string::npos, c.successShown);
  // This holds for the L log too: the transfer failed, but with the caller gone there is nobody to
  // ask about another try.
  EXPECT_EQ(sim.sent.find("There appears to have been a problem"), std::string::npos);
  // With 3 minutes left the time counts as up 2 minutes in, before the 5-minute keyboard limit of
  // the pause could end the call.
  if (c.how == EndAfterTheDriver::kTimeUpAtThePause) {
    EXPECT_NE(sim.sent.find("Sorry, but your time has expired!"), std::string::npos);
  }
  if (c.upgraded) {
    EXPECT_EQ(RecordLinesWritten().at(11), "50");
    EXPECT_EQ(ReadFile("TOLBO.Dat").substr(0, 8), "Jo Smith");
    EXPECT_TRUE(std::filesystem::exists("bulletin.txt"));
    EXPECT_EQ(sim.programs.size(), 1u) << "the after-upgrade command";
    EXPECT_FALSE(std::filesystem::exists("dszlog.log"));
  } else {
    EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
    EXPECT_FALSE(std::filesystem::exists("TOLBO.Dat"));
    EXPECT_FALSE(std::filesystem::exists("bulletin.txt"));
    EXPECT_TRUE(sim.programs.empty());
  }
  // None of these ends is an error, so no report is written, whatever the log says.
  EXPECT_FALSE(std::filesystem::exists("HATCHW.ERR"));
  // The drop file goes back through the exit either way.
  EXPECT_NE(ReadFile("DOOR.SYS").find("\r\nSECRET\r\n10\r\n"), std::string::npos);
}

// With a good log a hang-up still upgrades, during the driver or at the pause, while a termination
// or expired time at the pause does not. The lambda turns the case's name into the test's name, so
// the names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Ends, EndAfterTheDownload,
    ::testing::Values(EndAfterTheDriver{"HangUpAsTheDriverEnds", kOkLog,
                                        EndAfterTheDriver::kHangUpWithTheDriver, false, true},
                      EndAfterTheDriver{"HangUpBeforeTheSenderFinished",
                                        "L  1024 19200 bps 0 cps 0 errors 0 1024 form.txt 0\r\n",
                                        EndAfterTheDriver::kHangUpWithTheDriver, false, false},
                      EndAfterTheDriver{"HangUpAtTheSuccessPause", kOkLog,
                                        EndAfterTheDriver::kHangUpAtThePause, true, true},
                      EndAfterTheDriver{"TerminationAtTheSuccessPause", kOkLog,
                                        EndAfterTheDriver::kTerminationAtThePause, true, false},
                      EndAfterTheDriver{"TimeUpAtTheSuccessPause", kOkLog,
                                        EndAfterTheDriver::kTimeUpAtThePause, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorCall, TheCallersTimeRunningOutStopsTheDriverAndEndsTheCall) {
  // Three minutes left at the start (10:00:00): the time watch finds them
  // expired from two minutes in.
  std::string doorSys = DoorSys("COM2:", "Jo Smith", 0);
  doorSys.replace(doorSys.find("\r\n3600\r\n60\r\n"), 12, "\r\n180\r\n3\r\n");
  WriteFile("DOOR.SYS", doorSys);
  CallerSends({"\r", "A", "\r", "z", "b"});
  double stopAt = 0;
  sim.onWatchedCommand = [&](const std::string&, platform::ChildWatch& watch) {
    // The moment by which the driver has to be stopped, on the same clock as Elapsed; the
    // difference is how long the hanging driver lasts.
    stopAt = watch.StopAt();
    // A sender that hangs: the driver ends when it is stopped, logging E.
    sim.Advance(stopAt - sim.Elapsed());
    WriteFile("dszlog.log", kFailedLog);
  };
  EXPECT_EQ(Run(), exit_status::kNormal);
  // The limit is the moment the time watch would end the call, 120 seconds after the door's start,
  // and not the full 180 seconds the caller had left.
  EXPECT_DOUBLE_EQ(stopAt, session.door.doorStartMonotonic + 120);
  EXPECT_NE(sim.sent.find("Sorry, but your time has expired!"), std::string::npos);
  EXPECT_EQ(sim.sent.find("There appears to have been a problem"), std::string::npos)
      << "no failure dialogue";
  EXPECT_FALSE(std::filesystem::exists("dszlog.log"));
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
}

TEST_F(DoorCall, SilenceAtAPauseEndsThroughTheKeyboardTimeout) {
  // No driver run takes this log, as the call ends at the introduction; it would make an
  // unexpected transfer succeed and so be noticed.
  logs = {kOkLog};
  CallerSends({"\r", "A"});  // and nothing at the introduction's pause
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_NE(sim.sent.find("Keyboard timeout after 5.0 minutes . . ."), std::string::npos);
  EXPECT_TRUE(sim.commandLines.empty());
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
}

// Root writes read-only files, so under root the call runs in a child
// that has given up root; its exit status is the door's.
int RunWithoutRoot(const std::function<int()>& call) {
  // For a plain user the file modes already count, so no child is needed.
  if (geteuid() != 0) return call();
  namespace fs = std::filesystem;
  // The nobody user must reach and write the node directory.
  fs::permissions(".", fs::perms::all, fs::perm_options::replace);
  // Files their owner may write are opened to everyone. One that a test has made read-only is
  // passed over, because its mode is what the test is about.
  for (const auto& e : fs::directory_iterator("."))
    if ((fs::status(e).permissions() & fs::perms::owner_write) != fs::perms::none)
      fs::permissions(e,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                          fs::perms::group_write | fs::perms::others_read | fs::perms::others_write,
                      fs::perm_options::replace);
  // Unwritten output would be copied into the child with the rest of the memory; emptying the
  // buffers first leaves nothing to be written twice.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, since setgid would be refused once setuid has given up root. Status 99
    // keeps a failure here apart from the error status the tests expect.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit leaves without the test program's exit handlers. What the call changes in sim or
    // session stays in the child, so a test that comes through here checks the status and the
    // files.
    _exit(call());
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  // A child ended by a signal has no exit status; -1 lets the comparison fail.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// ------------------------------------------------------------------
// Failures go through the door's trap: the error report and its log line,
// exit status 1, and the drop file is not written back.
class DoorFault : public DoorCall {
 protected:
  void ExpectReported(int number) {
    std::string log = ReadFile("HATCHW.ERR");
    // The number and the location each with its blank before and after.
    std::string head = "Hatchwork: ERROR #  " + std::to_string(number) + "  in Line 0  ON ";
    // rfind from position 0 can match at the start alone, so the report has to begin with this
    // text.
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    // Compared with the drop file as SetUp writes it, so a test that calls this must leave
    // DOOR.SYS alone.
    EXPECT_EQ(ReadFile("DOOR.SYS"), DoorSys("COM2:", "Jo Smith", 0));
  }
};

TEST_F(DoorFault, SevenLineConfigurationEndsBeforeTheSplash) {
  // The eighth line, the bulletin's, is left out; the call ends with error 62 before anything is
  // shown.
  WriteFile("tollbooth.cfg", Lines({"DOOR.SYS", "Test Board", "x", "y", "record.txt", "form.txt", "50"}));
  EXPECT_EQ(Run(), exit_status::kError);
  ExpectReported(62);
  EXPECT_EQ(sim.sent.find("Registration"), std::string::npos);
}

TEST_F(DoorFault, AControlCharacterInTheDoorsLinesIsNamedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> lines;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"record.txt\t", "form.txt", "50", "bulletin.txt"}, "line 5 (record file): a tab at the end"},
      {{"record.txt", "form.txt", "50", "bulletin.txt\t"}, "line 8 (bulletin): a tab at the end"},
      {{"record.txt", "form\x1b.txt", "50", "bulletin.txt"}, "line 6 (form file): an escape at column 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::string config = "DOOR.SYS\r\nTest Board\r\nx\r\ny\r\n";
    for (const std::string& line : c.lines) config += line + "\r\n";
    WriteFile("tollbooth.cfg", config);
    // sim lasts through all the cases; without this the count of one message would fail from the
    // second case on.
    sim.standardError.clear();
    // This end has a status of its own and speaks on standard error. It does not go through the
    // trap, so no HATCHW.ERR appears.
    EXPECT_EQ(Run(), exit_status::kStartupFailure);
    ASSERT_EQ(sim.standardError.size(), 1u);
    EXPECT_NE(sim.standardError[0].find(c.said), std::string::npos) << sim.standardError[0];
    EXPECT_EQ(ReadFile("DOOR.SYS"), DoorSys("COM2:", "Jo Smith", 0)) << "not written back";
    EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
    EXPECT_FALSE(std::filesystem::exists("HATCHW.ERR"));
    EXPECT_EQ(sim.sent.find("Registration"), std::string::npos);
  }
}

TEST_F(DoorFault, MissingRecordFileEndsBeforeAnyDoorScreen) {
  std::remove("record.txt");
  EXPECT_EQ(Run(), exit_status::kError);
  ExpectReported(53);
  // The record file is needed before the splash, so the caller sees none of the door's screens.
  EXPECT_EQ(sim.sent.find("Registration"), std::string::npos);
}

TEST_F(DoorFault, NoLogAndNoTemplate) {
  // Neither the driver nor the template supplies a log now. Nothing tells how the transfer went,
  // and that is an error, not a failed transfer with its dialogue.
  std::remove("tolbo.def");
  logs = {"none"};
  CallerSends({"\r", "A", "\r", "z", "b"});
  EXPECT_EQ(Run(), exit_status::kError);
  ExpectReported(53);
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
}

TEST_F(DoorFault, FormFileMissingAtTheRecordUpdate) {
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  sim.onExternalCommand = [](const std::string&) {
    WriteFile("dszlog.log", kOkLog);
    std::remove("form.txt");
  };
  EXPECT_EQ(Run(), exit_status::kError);
  ExpectReported(53);
  // The log has been read and deleted by then, while the record, the list and the bulletin are
  // still untouched: the size is needed before the first of them is written.
  EXPECT_FALSE(std::filesystem::exists("dszlog.log"));
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
  EXPECT_FALSE(std::filesystem::exists("TOLBO.Dat"));
  EXPECT_FALSE(std::filesystem::exists("bulletin.txt"));
}

TEST_F(DoorFault, RecordDirectoryGoneAtTheRewriteLeavesTheOldFileWhole) {
  std::filesystem::create_directory("rec");
  WriteFile("rec/record.txt", kRecordIn);
  // The record's path is given in DOS form, with a backslash and capitals, and has to find
  // rec/record.txt.
  WriteFile("tollbooth.cfg",
            Lines({"DOOR.SYS", "Test Board", "x", "y", "REC\\RECORD.TXT", "form.txt", "50", "bulletin.txt"}));
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  sim.onExternalCommand = [](const std::string&) {
    WriteFile("dszlog.log", kOkLog);
    // The directory disappears after the door has read the record and before it writes the new
    // one, so the failure falls on the rewrite.
    std::filesystem::rename("rec", "rec.moved");
  };
  EXPECT_EQ(Run(), exit_status::kError);
  // A missing directory is reported as 76, where a missing file gives 53.
  ExpectReported(76);
  EXPECT_EQ(ReadFile("rec.moved/record.txt"), kRecordIn);
  EXPECT_FALSE(std::filesystem::exists("TOLBO.Dat"));
}

TEST_F(DoorFault, ReadOnlyRecordFileStaysWhole) {
  chmod("record.txt", 0444);
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  int status = RunWithoutRoot([this] { return Run(); });
  EXPECT_EQ(status, exit_status::kError);
  // A file that exists but may not be written is reported as 70.
  ExpectReported(70);
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
  // The list comes after the record, so a record that cannot be written leaves no list line for
  // the caller.
  EXPECT_FALSE(std::filesystem::exists("TOLBO.Dat"));
}

TEST_F(DoorFault, BulletinInAMissingDirectoryAfterTheListLine) {
  WriteFile("tollbooth.cfg", Lines({"DOOR.SYS", "Test Board", "x", "y", "record.txt", "form.txt", "50",
                                    "nodir\\bulletin.txt"}));
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  EXPECT_EQ(Run(), exit_status::kError);
  ExpectReported(76);
  // The record and the list line are written before the bulletin and stay written when the
  // bulletin fails.
  EXPECT_EQ(RecordLinesWritten()[11], "50");
  EXPECT_EQ(ReadFile("TOLBO.Dat").substr(0, 8), "Jo Smith");
}

TEST_F(DoorFault, ReadOnlyBulletinStaysWhole) {
  WriteFile("bulletin.txt", "the old bulletin\r\n");
  chmod("bulletin.txt", 0444);
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  int status = RunWithoutRoot([this] { return Run(); });
  EXPECT_EQ(status, exit_status::kError);
  ExpectReported(70);
  // The old text is complete, so the bulletin is not emptied before it is known that the new one
  // can be written.
  EXPECT_EQ(ReadFile("bulletin.txt"), "the old bulletin\r\n");
  EXPECT_EQ(RecordLinesWritten()[11], "50");
}

// ------------------------------------------------------------------
// The sysop's after-upgrade command, with the platform standing in for it.

// A keyboard that notes the local screen's row 23 whenever the door looks
// for a key, so a message the exit clears can still be seen.
class Row23Keyboard : public platform::Keyboard {
 public:
  explicit Row23Keyboard(platform::SimPlatform& sim) : sim_(sim) {}
  std::optional<platform::KeyPress> ReadKey() override {
    std::string row = sim_.screen.RowText(23);
    // Noted when it changes, so the repeated looks for a key during a pause leave one entry for a
    // message.
    if (seen.empty() || seen.back() != row) seen.push_back(row);
    return sim_.ReadKey();
  }
  std::vector<std::string> seen;

 private:
  platform::SimPlatform& sim_;
};

std::string LogFileLine() {
  std::string log = ReadFile("tolbo.log");
  // A log shorter than two bytes is compared as it is, which fails and shows it. These are EXPECTs
  // because an ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(log.size() >= 2 ? log.substr(log.size() - 2) : log, kCrLf) << log;
  // The first CR LF is also the end of the file, so there is exactly one line.
  EXPECT_EQ(log.find(kCrLf), log.size() - 2) << "one line per run: " << log;
  return log.substr(0, log.size() - 2);
}

TEST_F(DoorCall, AfterUpgradeCommandRunsOnceTheLevelIsWrittenWithTheCallerInItsEnvironment) {
  // Full of characters a shell would act on. The name must reach the environment and the log
  // letter for letter, as one value.
  const std::string name = "Jo $(touch x) `id`; rm -rf / | \"$HOME\"";
  WriteFile("DOOR.SYS", DoorSys("COM2:", name, 0));
  // The setting is split at blanks, and the doubled blank must not produce an empty argument:
  // three words are expected.
  sim.environment["TOLLBOOTH_AFTER_UPGRADE"] = "notify-board  --group users";
  sim.SetStartTime(platform::LocalTime{1993, 3, 3, 9, 5, 0, 0});
  std::string levelWhenRun;
  sim.onProgram = [&](const platform::SimPlatform::ProgramCall&) {
    // Read while the command runs, because afterwards the record would not show which of the two
    // came first.
    levelWhenRun = RecordLinesWritten().at(11);
    platform::ProgramResult r;
    r.started = true;
    r.exitStatus = 0;
    // In the log line the CR LF becomes one blank and the final line end is dropped, leaving
    // "added to group users".
    r.output = "added to group\r\nusers\n";
    return r;
  };
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  EXPECT_EQ(Run(), exit_status::kNormal);

  ASSERT_EQ(sim.programs.size(), 1u);
  const auto& call = sim.programs[0];
  EXPECT_EQ(call.argv, (std::vector<std::string>{"notify-board", "--group", "users"}));
  EXPECT_EQ(levelWhenRun, "50") << "the upgrade is written before the command runs";
  // Copied into pairs, which compare and print without further code.
  std::vector<std::pair<std::string, std::string>> environment;
  for (const platform::EnvironmentSetting& e : call.environment) environment.emplace_back(e.name, e.value);
  EXPECT_EQ(environment, (std::vector<std::pair<std::string, std::string>>{
                             {"TOLLBOOTH_USER_NAME", name},
                             {"TOLLBOOTH_ALIAS", "Jo"},
                             {"TOLLBOOTH_USER_RECORD", "7"},
                             {"TOLLBOOTH_NODE", "1"},
                             {"TOLLBOOTH_OLD_LEVEL", "10"},
                             {"TOLLBOOTH_NEW_LEVEL", "50"},
                             {"TOLLBOOTH_DROP_FILE", "DOOR.SYS"},
                         }));
  // The limit when the environment sets none.
  EXPECT_EQ(call.timeoutSeconds, 20);
  // The date, the hour and the minute take 17 characters. The two digits of the seconds depend on
  // how long the simulated call took, so they are taken from the line itself.
  EXPECT_EQ(LogFileLine(), "03-03-1993 09:05:" + LogFileLine().substr(17, 2) + " after upgrade of " + name +
                               ": notify-board exit 0: added to group users");
  EXPECT_EQ(ReadFile("TOLBO.Dat").substr(0, 8), "Jo $(tou");
}

TEST_F(DoorCall, NoAfterUpgradeCommandWithoutTheSettingOrWithoutAnUpgrade) {
  // A setting of blanks alone holds no command and counts as not set.
  sim.environment["TOLLBOOTH_AFTER_UPGRADE"] = "   ";
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_TRUE(sim.programs.empty());
  EXPECT_FALSE(std::filesystem::exists("tolbo.log"));
}

TEST_F(DoorCall, NoAfterUpgradeCommandWhenTheTransferFailed) {
  sim.environment["TOLLBOOTH_AFTER_UPGRADE"] = "notify-board";
  logs = {kFailedLog};
  CallerSends({"\r", "A", "\r", "z", "b", "n"});
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_TRUE(sim.programs.empty());
  EXPECT_EQ(ReadFile("record.txt"), kRecordIn);
}

struct FailedCommand {
  const char* name;
  // Passed on as the result of the run. timedOut is also true when the stop was for the door's own
  // end; forTermination tells the two apart.
  bool started, timedOut, forTermination;
  int exitStatus;
  std::string output;
  std::string seconds;  // the time-limit setting
  std::string outcome;  // as logged
};
void PrintTo(const FailedCommand& c, std::ostream* os) { *os << c.name; }

class FailingAfterUpgrade : public DoorCall, public ::testing::WithParamInterface<FailedCommand> {};

TEST_P(FailingAfterUpgrade, LeavesTheUpgradeAndTellsTheSysop) {
  const FailedCommand& c = GetParam();
  // The exit clears the message from row 23 again, so looking at the screen after Run would be too
  // late.
  Row23Keyboard keyboard(sim);
  platform::Platform p = platform::Current();
  p.keyboard = &keyboard;
  platform::Install(p);
  session.platform = p;
  sim.environment["TOLLBOOTH_AFTER_UPGRADE"] = "notify-board";
  sim.environment["TOLLBOOTH_AFTER_UPGRADE_SECONDS"] = c.seconds;
  sim.onProgram = [&](const platform::SimPlatform::ProgramCall&) {
    platform::ProgramResult r;
    r.started = c.started;
    r.timedOut = c.timedOut;
    r.stoppedForTermination = c.forTermination;
    r.exitStatus = c.exitStatus;
    r.output = c.output;
    return r;
  };
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  // Counted before the call, so that the check below sees the beeps of this call alone.
  const int beeps = sim.screen.Beeps();
  EXPECT_EQ(Run(), exit_status::kNormal);
  EXPECT_EQ(RecordLinesWritten().at(11), "50");
  EXPECT_EQ(ReadFile("TOLBO.Dat").substr(0, 8), "Jo Smith");
  EXPECT_TRUE(std::filesystem::exists("bulletin.txt"));
  EXPECT_FALSE(std::filesystem::exists("HATCHW.ERR"));
  ASSERT_EQ(sim.programs.size(), 1u);
  // A limit of 5 is obeyed, while "junk" falls back to 20 seconds.
  EXPECT_EQ(sim.programs[0].timeoutSeconds, c.seconds == "5" ? 5 : 20);
  std::string line = LogFileLine();
  // The colons within the time have no blank after them, so the first colon with a blank is the
  // one behind the caller's name.
  EXPECT_EQ(line.substr(line.find(": ") + 2), "notify-board " + c.outcome);
  EXPECT_GT(sim.screen.Beeps(), beeps);
  // The screen shows the outcome up to its first colon: "exit 3: no such user" appears as "exit
  // 3". Without a colon find returns npos and substr keeps the whole text.
  const std::string shown = "After-upgrade command failed: " + c.outcome.substr(0, c.outcome.find(':'));
  // Compared as a beginning, since a row is always 80 characters long.
  EXPECT_NE(std::find_if(keyboard.seen.begin(), keyboard.seen.end(),
                         [&](const std::string& row) { return row.rfind(shown, 0) == 0; }),
            keyboard.seen.end())
      << shown;
}

// A failed command's message stays up for a sysop to read, and only then;
// the door's end cuts that pause short.
struct FailureShown {
  const char* name;
  // Whether there is a local screen for a sysop to read, and whether the door is asked to end
  // while the command runs.
  bool consoleShown, terminated;
  double pause;  // simulated seconds from the command's end to the door's
};
void PrintTo(const FailureShown& c, std::ostream* os) { *os << c.name; }

class FailedAfterUpgradePause : public DoorCall, public ::testing::WithParamInterface<FailureShown> {};

TEST_P(FailedAfterUpgradePause, OnlyForASysopAndNeverPastTheDoorsEnd) {
  const FailureShown& c = GetParam();
  sim.consoleShown = c.consoleShown;
  sim.environment["TOLLBOOTH_AFTER_UPGRADE"] = "notify-board";
  double ended = -1;
  sim.onProgram = [&](const platform::SimPlatform::ProgramCall&) {
    platform::ProgramResult r;
    r.started = true;
    r.exitStatus = 1;
    if (c.terminated) {
      // The request comes at the present moment, so it is already pending when the door handles
      // the failed command.
      sim.TerminationAt(sim.Elapsed());
      r.timedOut = r.stoppedForTermination = true;
      r.exitStatus = 143;
    }
    // Taken at the end of the command's run, so the difference below measures what the door spends
    // after it.
    ended = sim.Elapsed();
    return r;
  };
  logs = {kOkLog};
  CallerSends({"\r", "A", "\r", "z", "b", "\r"});
  EXPECT_EQ(Run(), exit_status::kNormal);
  // Still -1 if the command never ran, and the difference would then mean nothing.
  ASSERT_GE(ended, 0);
  // The exit itself must take no simulated time either, or the cases without a pause would not
  // come to 0.
  EXPECT_DOUBLE_EQ(sim.Elapsed() - ended, c.pause);
  EXPECT_EQ(RecordLinesWritten().at(11), "50");
  EXPECT_TRUE(std::filesystem::exists("bulletin.txt")) << "the bulletin is rebuilt before the command";
}

// The pause is kept in full for a sysop at the console, and is left out when no console is shown
// or the door has been asked to end.
INSTANTIATE_TEST_SUITE_P(Consoles, FailedAfterUpgradePause,
                         ::testing::Values(FailureShown{"SysopAtTheConsole", true, false,
                                                        kFailureShownSeconds},
                                           FailureShown{"Headless", false, false, 0},
                                           FailureShown{"AskedToEndMeanwhile", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// One case for each wording of the outcome. Output is added after a colon without its line end, as
// in NonZeroExit, and the 5 in StoppedAtTheLimit is the case's own setting.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailingAfterUpgrade,
    ::testing::Values(
        FailedCommand{"NonZeroExit", true, false, false, 3, "no such user\n", "", "exit 3: no such user"},
        FailedCommand{"NotFound", false, false, false, -1, "", "", "not found or not executable"},
        FailedCommand{"StoppedAtTheLimit", true, true, false, 143, "", "5", "stopped after 5 seconds"},
        FailedCommand{"StoppedForTheDoorsEnd", true, true, true, 143, "", "",
                      "stopped: the door was asked to end"},
        FailedCommand{"KilledWithABadLimitSetting", true, false, false, 137, "", "junk", "exit 137"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hatchwork::tollbooth
