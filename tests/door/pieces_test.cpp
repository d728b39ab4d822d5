// The door's pieces that need no dialogue: the driver command line, the
// log's verdict, the record file, the list line and the bulletin.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "door/bulletin_text.h"
#include "door/tollbooth.h"
#include "framework/session.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/memory/sim.h"
#include "support/error_of.h"
#include "support/temp_dir.h"

namespace hatchwork::tollbooth {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

using hatchwork::testing::ErrorOf;

// The number keeps the blank that stands before it, so port 2 gives two blanks after "port" and
// port 0 is treated alike. X and C both map to sx, and M is sz with -m added. An empty form name
// still leaves the blank after sz.
TEST(DriverCommandLine, PortTextKeepsItsBlankAndEachLetterItsProtocolPart) {
  struct Case {
    int16_t port;
    char letter;
    const char* form;
    const char* line;
  } cases[] = {
      {2, 'Z', "C:\\BBS\\form.txt", "dsz port  2 handshake both sz C:\\BBS\\form.txt"},
      {1, 'X', "form.txt", "dsz port  1 handshake both sx form.txt"},
      {1, 'C', "form.txt", "dsz port  1 handshake both sx form.txt"},
      {3, 'Y', "Form.Txt", "dsz port  3 handshake both sb Form.Txt"},
      {4, 'M', "form.txt", "dsz port  4 handshake both sz -m form.txt"},
      {0, 'Z', "", "dsz port  0 handshake both sz "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DriverCommandLine(c.port, c.letter, c.form), c.line) << c.letter << c.port;
}

// The form's name counts only as the whole line: "sending form.txt" passes, while an empty line
// fails when the form name is empty too. A leading blank hides the E, because nothing is trimmed
// before the first letter is judged.
TEST(IsFailureLine, FirstLetterEOrLOrTheFormsNameInAnyCase) {
  struct Case {
    const char* line;
    const char* form;
    bool failure;
  } cases[] = {
      {"E 46080 19200 bps form.txt", "form.txt", true},
      {"e lower case error", "form.txt", true},
      {"L", "form.txt", true},
      {"l lost carrier", "form.txt", true},
      {" E blank first", "form.txt", false},
      {"Z  46080 19200 bps 1800 cps 0 errors 0 1024 form.txt 0", "form.txt", false},
      {"FORM.TXT", "form.txt", true},
      {"Form.Txt", "FORM.TXT", true},
      {"sending form.txt", "form.txt", false},
      {"", "form.txt", false},
      {"", "", true},
      {"x", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsFailureLine(c.line, c.form), c.failure) << '"' << c.line << "\" / " << c.form;
}

class DoorFiles : public ::testing::Test {
 protected:
  void SetUp() override { sim.Install(); }
  // Members are constructed in the order declared and destroyed in reverse, so the directory
  // outlives the platform, the session and the door.
  TempDir dir;
  platform::SimPlatform sim;
  // The comma expression runs before SetUp and installs the simulated platform first, so that the
  // fresh session is started with it already in place. The tollbooth below binds to this session
  // and must stay after it.
  Session& session = (sim.Install(), StartFreshSession(), CurrentSession());
  Tollbooth tollbooth{session};
};

TEST_F(DoorFiles, VerificationJudgesTheLogOrTheTemplateInItsPlace) {
  // The verdict depends on this name: the log line "form.TXT" is a failure only because it matches
  // it.
  tollbooth.state.formFile = "form.txt";
  struct Case {
    const char* log;  // nullptr: the driver left none
    const char* templ;
    // One failing line anywhere decides: in the third case " e not first" passes for its blank,
    // the E line fails, and the good line after it does not change that. An empty log has no
    // failing line and so counts as success.
    Screen verdict;
  } cases[] = {
      {"Z  1024 19200 bps 1800 cps 0 errors 0 1024 form.txt 0\r\n", nullptr, Screen::kSuccess},
      {"", nullptr, Screen::kSuccess},
      {"Z ok\r\n e not first\r\nE 0 errors form.txt\r\nZ ok\r\n", nullptr, Screen::kFailure},
      {"Z ok\nL\n", nullptr, Screen::kFailure},
      {"Z ok\r\nform.TXT\r\n", nullptr, Screen::kFailure},
      {nullptr, "E no transfer\r\n", Screen::kFailure},
      {nullptr, "", Screen::kSuccess},
  };
  for (const Case& c : cases) {
    // Both files go before each case, or a log left by the case before would be judged instead of
    // the template. Removing a file that is not there does no harm here, as the result is ignored.
    std::remove("dszlog.log");
    std::remove("tolbo.def");
    // The test is for a null pointer, so "" still writes an empty file, which is a different case
    // from no file.
    if (c.log) WriteFile("dszlog.log", c.log);
    if (c.templ) WriteFile("tolbo.def", c.templ);
    sim.commandLines.clear();
    EXPECT_EQ(VerifyTransfer(tollbooth), c.verdict) << (c.log ? c.log : c.templ);
    // The same single command is expected in every case, even when a log exists, since the
    // condition is part of the command itself. Clearing the list above keeps earlier cases out of
    // the comparison.
    EXPECT_EQ(sim.commandLines,
              std::vector<std::string>{"if not exist dszlog.log copy tolbo.def dszlog.log"});
    // The template itself is only read.
    if (c.templ) {
      EXPECT_EQ(ReadFile("tolbo.def"), c.templ);
    }
  }
}

TEST_F(DoorFiles, NoLogAndNoTemplateIsFileNotFound) {
  // With no template to copy, the log is still missing when it is to be read, which gives error
  // 53, file not found.
  EXPECT_EQ(ErrorOf([&] { VerifyTransfer(tollbooth); }), 53);
}

TEST_F(DoorFiles, RecordFileComesBackWithExactlyEighteenLines) {
  struct Case {
    std::string in;
    int16_t filesToday;
    size_t formBytes;
    std::vector<std::string> out;  // the 18 lines written
  } cases[] = {
      // Five lines: the rest stay empty but for 12, 17 and 18.
      {"one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n",
       0,
       1023,
       {"one", "two", "three", "four", "five", "", "", "", "", "", "", "50", "", "", "", "", " 1", " 0"}},
      // More than 18 lines, LF only, no line end on the last: the first 18 stay.
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20",
       4,
       2048,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "50", "13", "14", "15", "16", " 5", " 2"}},
      // An empty file; the counter held at its 16-bit top rather than wrapped.
      {"", 32767, 5000, {"", "", "", "", "", "", "", "", "", "", "", "50", "", "", "", "", " 32767", " 4"}},
      // A line as long as a line may be survives whole.
      {std::string(platform::kMaxLineLength, 'x') + "\r\n",
       -1,
       0,
       {std::string(platform::kMaxLineLength, 'x'), "", "", "", "", "", "", "", "", "", "", "50", "", "", "",
        "", " 0", " 0"}},
  };
  for (const Case& c : cases) {
    // A fresh state keeps the lines loaded by one case from filling the empty ones of the next. It
    // also clears the settings, so they are set again below.
    tollbooth.state = TollboothState{};
    tollbooth.state.recordFilePath = "RECORD.TXT";  // found as record.txt
    tollbooth.state.formFile = "form.txt";
    tollbooth.state.upgradeLevel = "50";
    WriteFile("record.txt", c.in);
    WriteFile("form.txt", std::string(c.formBytes, 'f'));
    LoadRecordFile(tollbooth);
    // The update writes out the lines that the load left in the state, so the load has to come
    // first.
    UpdateRecordFile(tollbooth, c.filesToday);
    std::string expected;
    // Each expected line ends in CR LF, also where the input had LF only or no line end.
    for (const std::string& line : c.out) expected += line + "\r\n";
    EXPECT_EQ(ReadFile("record.txt"), expected) << c.in.substr(0, 40);
  }
}

TEST_F(DoorFiles, UpgradeLevelIsWrittenExactlyAsConfigured) {
  tollbooth.state.recordFilePath = "record.txt";
  tollbooth.state.formFile = "form.txt";
  tollbooth.state.upgradeLevel = " 60 ";
  WriteFile("record.txt", "a\r\n");
  WriteFile("form.txt", "f");
  LoadRecordFile(tollbooth);
  UpdateRecordFile(tollbooth, 0);
  std::string empty10;
  for (int i = 0; i < 10; ++i) empty10 += "\r\n";
  EXPECT_EQ(ReadFile("record.txt"), "a\r\n" + empty10 + " 60 \r\n\r\n\r\n\r\n\r\n 1\r\n 0\r\n");
}

TEST_F(DoorFiles, MissingFormFileLeavesTheRecordAsItWas) {
  tollbooth.state.recordFilePath = "record.txt";
  tollbooth.state.formFile = "missing.txt";
  WriteFile("record.txt", "a\r\nb\r\n");
  LoadRecordFile(tollbooth);
  EXPECT_EQ(ErrorOf([&] { UpdateRecordFile(tollbooth, 0); }), 53);
  EXPECT_EQ(ReadFile("record.txt"), "a\r\nb\r\n");
}

TEST_F(DoorFiles, MissingRecordFileOrDirectoryIsReported) {
  tollbooth.state.recordFilePath = "missing.txt";
  EXPECT_EQ(ErrorOf([&] { LoadRecordFile(tollbooth); }), 53);
  // A missing directory is told apart from a missing file: 76 instead of 53. The backslash
  // separates directories, as in a DOS path.
  tollbooth.state.recordFilePath = "nodir\\record.txt";
  EXPECT_EQ(ErrorOf([&] { LoadRecordFile(tollbooth); }), 76);
}

TEST(ListLine, DateAtColumn35TimeAtColumn55AndLongNamesTakeTwoLines) {
  platform::LocalTime when{1993, 3, 3, 9, 5, 7, 0};
  const std::string date = "03-03-1993", time = "09:05:07";
  // The name is padded to 34 characters. At exactly 34 no blank is left between the name and the
  // date.
  for (size_t n : {0u, 10u, 33u, 34u}) {
    std::string name(n, 'N');
    EXPECT_EQ(ListLine(name, when),
              name + std::string(34 - n, ' ') + date + std::string(10, ' ') + time + "\r\n")
        << n;
  }
  // From 35 characters on, the name has a line to itself, uncut, and 34 blanks hold the date at
  // its column on the next.
  for (size_t n : {35u, 200u}) {
    std::string name(n, 'N');
    EXPECT_EQ(ListLine(name, when),
              name + "\r\n" + std::string(34, ' ') + date + std::string(10, ' ') + time + "\r\n")
        << n;
  }
  // The name is kept as it is, blanks and case included.
  EXPECT_EQ(ListLine(" jo Smith ", when).substr(0, 12), " jo Smith   ");
}

TEST(BulletinText, HeadingsLineUpWithTheListColumns) {
  std::string text = BulletinText({});
  std::vector<std::string> lines;
  // Only text closed by CR LF becomes a line; a tail without it would be dropped.
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  // An assertion that stops the test, because the indexes below reach up to 10.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "@CLS@");
  EXPECT_EQ(lines[1], " ");
  EXPECT_EQ(lines[2], "@03@" + std::string(20, ' ') + "The Tollbooth User Registration Door");
  EXPECT_EQ(lines[3], "@02@" + std::string(9, ' ') +
                          "The Following Callers Have Been Upgraded Using The Tollbooth Door:");
  EXPECT_EQ(lines[4], " ");
  // Behind the four-character code the columns are those of the list.
  std::string heads = lines[5].substr(4), rule = lines[6].substr(4);
  EXPECT_EQ(lines[5].substr(0, 4), "@04@");
  EXPECT_EQ(heads.find("Caller's Name:"), 0u);
  // Offsets count from 0, so 34 and 54 are the list's columns 35 and 55.
  EXPECT_EQ(heads.find("Date Upgraded:"), 34u);
  EXPECT_EQ(heads.find("Time Of Upgrade:"), 54u);
  EXPECT_EQ(heads.size(), 70u);
  EXPECT_EQ(lines[6].substr(0, 4), "@01@");
  // The dashes follow the same columns: 13 characters and 21 blanks make 34, then 13 and 7 more
  // make 54.
  EXPECT_EQ(rule, "-------- ----" + std::string(21, ' ') + "---- --------" + std::string(7, ' ') +
                      "---- -- ------- ");
  EXPECT_EQ(lines[7], "@03@");
  EXPECT_EQ(lines[8], " ");
  EXPECT_EQ(lines[9], "@0F@" + std::string(78, '-'));
  EXPECT_EQ(lines[10], "@PAUSE@");
}

TEST_F(DoorFiles, ListGrowsByOneWriteAndTheBulletinIsRebuiltWhole) {
  WriteFile("bulletin.txt", "edited by hand\r\n");
  sim.SetStartTime(platform::LocalTime{1993, 3, 3, 9, 5, 7, 0});
  AppendToCallersList(tollbooth, "Jo Smith");
  RebuildBulletin(tollbooth, "BULLETIN.TXT");
  // One hour on, so the two entries differ only in their time. The same name is listed twice, not
  // merged.
  sim.Advance(3600);
  AppendToCallersList(tollbooth, "Jo Smith");
  RebuildBulletin(tollbooth, "bulletin.txt");
  const std::string first =
      "Jo Smith" + std::string(26, ' ') + "03-03-1993" + std::string(10, ' ') + "09:05:07";
  const std::string second =
      "Jo Smith" + std::string(26, ' ') + "03-03-1993" + std::string(10, ' ') + "10:05:07";
  EXPECT_EQ(ReadFile("TOLBO.Dat"), first + "\r\n" + second + "\r\n");
  EXPECT_EQ(ReadFile("bulletin.txt"), BulletinText({first, second}));
}

TEST_F(DoorFiles, ListFoundInAnyCaseAndLinesCopiedUnchanged) {
  // An older list with LF line ends and a two-line entry.
  WriteFile("tolbo.dat", "Old Caller\n" + std::string(34, ' ') + "01-01-1993          00:00:00\n");
  AppendToCallersList(tollbooth, "New");
  RebuildBulletin(tollbooth, "bulletin.txt");
  std::string text = ReadFile("bulletin.txt");
  EXPECT_NE(
      text.find("@03@\r\nOld Caller\r\n" + std::string(34, ' ') + "01-01-1993          00:00:00\r\nNew "),
      std::string::npos);
  // One file: no TOLBO.Dat beside tolbo.dat.
  EXPECT_FALSE(std::filesystem::exists("TOLBO.Dat"));
  std::string list = ReadFile("tolbo.dat");
  // The last entry takes 64 bytes: 34 for the padded name, 10 for the date, 10 blanks, 8 for the
  // time and 2 for CR LF.
  EXPECT_EQ(list.substr(list.size() - 64, 3), "New");
}

TEST_F(DoorFiles, BulletinInAMissingDirectoryFailsAfterTheListLine) {
  EXPECT_EQ(ErrorOf([&] {
              AppendToCallersList(tollbooth, "Jo");
              RebuildBulletin(tollbooth, "nodir/bulletin.txt");
            }),
            76);
  // The append is complete before the bulletin is tried, and the bulletin's error 76 does not take
  // the line back.
  EXPECT_EQ(ReadFile("TOLBO.Dat").substr(0, 2), "Jo");
}

}  // namespace
}  // namespace hatchwork::tollbooth
