// tollbooth --check CONFIG as a sysop runs it: on every example node it
// finds a working setup and changes nothing; each broken setting gives its
// one line naming the setting, and exit status 2.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

namespace fs = std::filesystem;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

// Every entry below dir: its type, mode, size, time of last change and bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  // Two of these maps compare equal only when the same entries exist with the same details, so one
  // comparison finds a file added, removed, rewritten or given another mode. The time of last
  // access is left out, since reading a file is no change.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    // lstat describes a symbolic link itself, not the file it points to.
    struct stat st {};
    lstat(e.path().c_str(), &st);
    // The time is kept to the nanosecond, so a file written again with the same bytes can still be
    // told from one left alone.
    std::string info = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // Only a regular file has bytes to compare; for a directory or a link the mode, size and time
    // have to do.
    if (S_ISREG(st.st_mode)) info += " " + ReadText(e.path());
    tree[fs::relative(e.path(), dir).string()] = info;
  }
  return tree;
}

// Gives the matching lines in order, without their "\n". From "note: a\nproblem: b\n" the prefix
// "problem: " gives {"problem: b"}. With a whole line as the prefix, a result equal to that one
// line proves that it occurs once and that nothing follows it on the line.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  // A line counts only once its "\n" is found, so text after the last line end is not returned.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
  return lines;
}

// The status starts at -1, which is also what RunCaptured gives for a program that would not end,
// so neither can pass for the 0 or 2 the tests expect.
struct CheckRun {
  int status = -1;
  std::string out;
};

// gtest builds a new fixture for each test, so each has a pty of its own. The Caller member lives
// as long as the test, which keeps the path that Env hands out in existence while the check looks
// at it.
class SetupCheck : public ::testing::Test {
 protected:
  // This is the whole environment of the check, not an addition to the test's own: RunCaptured
  // passes exactly these variables, so a HATCHWORK_ or TOLLBOOTH_ setting in the developer's shell
  // cannot change a report. Tests add to the copy they get or erase from it.
  std::map<std::string, std::string> Env() {
    return {{"PATH", DszDirectory() + ":/usr/bin:/bin"}, {"HATCHWORK_COM1", caller.slavePath}};
  }
  // The check runs inside the node's directory, so the configuration and the files it names are
  // found by their relative names.
  CheckRun RunCheck(const std::string& dir, const std::map<std::string, std::string>& env,
                    const std::string& config = "tollbooth.cfg") {
    // The output holds standard error as well as standard output, so a message on either one
    // reaches the assertions.
    CheckRun r;
    r.status = RunCaptured({DoorProgram(), "--check", config}, env, dir, r.out);
    return r;
  }
  Caller caller;
};

TEST_F(SetupCheck, EveryExampleNodeWouldWorkAndIsLeftAsItWas) {
  // Counted so that the test can tell "all nodes passed" from "no node was looked at".
  int nodes = 0;
  for (const fs::directory_entry& e :
       fs::directory_iterator(std::string(TOLLBOOTH_SOURCE_DIR) + "/examples")) {
    // An entry without a configuration is no node and is passed over without being counted.
    if (!fs::exists(e.path() / "tollbooth.cfg")) continue;
    ++nodes;
    SCOPED_TRACE(e.path().filename().string());
    // The check runs on a copy, so the examples in the source tree stay untouched even if it does
    // write something.
    TempDir dir;
    fs::copy(e.path(), dir.path(), fs::copy_options::recursive);
    // Taken after the copy and before the run, so that a difference later can only come from the
    // run.
    const auto before = Tree(dir.path());
    CheckRun r = RunCheck(dir.path(), Env());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(LinesStartingWith(r.out, "problem:"), std::vector<std::string>{}) << r.out;
    EXPECT_EQ(LinesStartingWith(r.out, "A call would work.").size(), 1u) << r.out;
    EXPECT_EQ(LinesStartingWith(r.out, "caller: ").size(), 1u) << r.out;
    // The leading "\n" in the expected ending makes the verdict a line of its own; the count above
    // has already shown that it is given once.
    EXPECT_TRUE(r.out.ends_with("\nA call would work.\n")) << "the verdict ends the report:\n" << r.out;
    EXPECT_EQ(Tree(dir.path()), before) << "the check changed the node";
  }
  // Without this the test would pass on an examples directory in which no entry has a
  // configuration.
  EXPECT_GT(nodes, 0) << "no example nodes found";
}

TEST_F(SetupCheck, AWorkingNodeIsDescribed) {
  TempDir dir;
  Node node(dir.path());
  std::map<std::string, std::string> env = Env();
  // One program and one word after it, which is why the report is expected to say "with 1
  // arguments".
  env["TOLLBOOTH_AFTER_UPGRADE"] = "/bin/echo upgraded";
  // The value is "1" while the report is expected to say "on", so the line shows what the setting
  // means and not its text.
  env["TOLLBOOTH_ESCAPE"] = "1";
  env["HATCHWORK_CHARSET"] = "auto";
  CheckRun r = RunCheck(dir.path(), env);
  EXPECT_EQ(r.status, 0) << r.out;
  // The elements are wrapped in std::string because a braced list in a range-for needs one common
  // type; a bare literal among them would not compile. The pty path, the form's size and the dsz
  // directory are put in at run time, as they differ between runs and machines. Each entry is a
  // whole line of the report, not just its start.
  for (const std::string& line : {
           std::string("drop file: DOOR.SYS (DOOR.SYS)"),
           std::string("caller: JOHN DOE, level 10, 60 minutes left, remote on COM1"),
           "line: " + caller.slavePath + " (pty, from HATCHWORK_COM1=" + caller.slavePath +
               "), can be opened",
           std::string("record file: record.txt, can be read and rewritten"),
           "form: form.txt, " + std::to_string(node.form.size()) + " bytes, can be read",
           std::string("upgrade level: 20"),
           std::string("bulletin: bulletin.txt, can be written"),
           std::string("tolbo.def: can be read"),
           "dsz: " + DszDirectory() + "/dsz",
           std::string("escaping (TOLLBOOTH_ESCAPE): on, every control character (ZMODEM)"),
           std::string("character set (HATCHWORK_CHARSET): auto, UTF-8 when the start-up's probe finds a "
                       "terminal that decodes it (after ANSI), else cp437"),
           std::string("terminal probe (HATCHWORK_PROBE): wait (not set), a fixed 2 seconds"),
           std::string(
               "after upgrade (TOLLBOOTH_AFTER_UPGRADE): /bin/echo with 1 arguments, at most 20 seconds, "
               "logged to tolbo.log"),
       })
    EXPECT_EQ(LinesStartingWith(r.out, line), std::vector<std::string>{line}) << r.out;
}

// One way to spoil a working node. The test makes the node, lets breakIt spoil it, and expects
// exit status 2 and the stated problem lines.
struct Broken {
  const char* name;
  // Gets both the directory and the environment, by reference, because a setting may live in a
  // file or in a variable; most cases change only one of them.
  std::function<void(const std::string& dir, std::map<std::string, std::string>& env)> breakIt;
  // Only the start is compared, so a case can stop before text that varies, such as a temporary
  // path or a system error.
  std::string problem;  // the start of the one problem line
  // One broken setting gives one line, except where a single change takes away several programs:
  // the case without lrzsz on the PATH expects 3.
  size_t count = 1;     // problem lines
};
// gtest finds this by argument type and prints the case's name in a failure in place of the bytes
// of the struct.
void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }

// A working configuration with one line changed, counted from 1. An empty value leaves that line
// out instead of writing a blank one, and later lines move up: ConfigWith(8, "") gives seven
// lines, ConfigWith(1, "DOOR.XYZ") gives eight with a new first one.
std::string ConfigWith(int line, const std::string& value) {
  std::vector<std::string> lines = {"DOOR.SYS",   "The Test Board", "unused", "unused",
                                    "record.txt", "form.txt",       "20",     "bulletin.txt"};
  std::string text;
  // The index i counts from 0 and line from 1, hence the + 1 in both comparisons.
  for (size_t i = 0; i < lines.size(); ++i)
    if (static_cast<int>(i) + 1 != line || !value.empty())
      text += (static_cast<int>(i) + 1 == line ? value : lines[i]) + "\r\n";
  return text;
}

// SetupCheck brings the pty, Env and RunCheck; the parameter interface brings GetParam, which
// hands each test its case.
class BrokenSetting : public SetupCheck, public ::testing::WithParamInterface<Broken> {};

// Checks the exit status, the number and start of the problem lines, the verdict, and that the
// node is as it was after being broken.
TEST_P(BrokenSetting, GivesItsOneLineAndExitStatusTwo) {
  TempDir dir;
  Node node(dir.path());
  std::map<std::string, std::string> env = Env();
  GetParam().breakIt(dir.path(), env);
  // Must come after breakIt, or the deliberate damage would be counted as a change made by the
  // check.
  const auto before = Tree(dir.path());
  CheckRun r = RunCheck(dir.path(), env);
  EXPECT_EQ(r.status, 2) << r.out;
  std::vector<std::string> problems = LinesStartingWith(r.out, "problem: ");
  // Stops the test on a wrong count; with no problem lines the loop below would have nothing to
  // compare and would pass.
  ASSERT_EQ(problems.size(), GetParam().count) << r.out;
  // rfind from position 0 can match only at the start, so this asks whether the line begins with
  // the expected text.
  for (const std::string& p : problems) EXPECT_EQ(p.rfind("problem: " + GetParam().problem, 0), 0u) << r.out;
  EXPECT_EQ(LinesStartingWith(r.out, "A call would not work.").size(), 1u) << r.out;
  EXPECT_EQ(Tree(dir.path()), before) << "the check changed the node";
}

// Each case becomes a test named by the function at the end, so names must be unique and made of
// letters, digits or underscores. Some expected values follow from the case: in "The\tBoard" the
// word fills columns 1 to 3, so the tab is reported at column 4. LineNotADevice stops at
// "HATCHWORK_COM1=/" because a temporary path follows. With only the dsz directory on the PATH,
// three problem lines are expected, each beginning "PATH: s".
INSTANTIATE_TEST_SUITE_P(
    Settings, BrokenSetting,
    ::testing::Values(
        Broken{"NoConfiguration", [](const std::string& d, auto&) { unlink((d + "/tollbooth.cfg").c_str()); },
               "configuration file: TOLLBOOTH.CFG: File not found (error 53)"},
        Broken{"SevenLines", [](const std::string& d, auto&) { WriteFile(d + "/tollbooth.cfg", ConfigWith(8, "")); },
               "configuration file: ends before line 8"},
        Broken{"ThreeLines",
               [](const std::string& d, auto&) { WriteFile(d + "/tollbooth.cfg", "DOOR.SYS\r\nBoard\r\nunused\r\n"); },
               "configuration file: ends before line 4"},
        Broken{"TabInTheBoardName",
               [](const std::string& d, auto&) { WriteFile(d + "/tollbooth.cfg", ConfigWith(2, "The\tBoard")); },
               "configuration file: tollbooth.cfg line 2 (board name): a tab at column 4 of the line"},
        Broken{"UnknownDropFile",
               [](const std::string& d, auto&) { WriteFile(d + "/tollbooth.cfg", ConfigWith(1, "DOOR.XYZ")); },
               "configuration line 1 (drop file): \"DOOR.XYZ\" is not a drop file the door reads"},
        Broken{"MissingDropFile", [](const std::string& d, auto&) { unlink((d + "/DOOR.SYS").c_str()); },
               "configuration line 1 (drop file): DOOR.SYS: File not found (error 53)"},
        Broken{"ShortDropFile", [](const std::string& d, auto&) { WriteFile(d + "/DOOR.SYS", "COM1:\r\n"); },
               "configuration line 1 (drop file): DOOR.SYS is too short"},
        Broken{"LineDeviceMissing", [](const std::string&, auto& env) { env["HATCHWORK_COM1"] = "/dev/no-such-tty"; },
               "HATCHWORK_COM1=/dev/no-such-tty: "},
        Broken{"LineNotADevice", [](const std::string& d, auto& env) { env["HATCHWORK_COM1"] = d + "/form.txt"; },
               "HATCHWORK_COM1=/"},
        Broken{"LineDescriptorNotOpen", [](const std::string&, auto& env) { env["HATCHWORK_COM1"] = "fd:77"; },
               "HATCHWORK_COM1=fd:77: "},
        Broken{"LineSettingNotALine", [](const std::string&, auto& env) { env["HATCHWORK_COM1"] = "fd:x"; },
               "HATCHWORK_COM1=fd:x: "},
        Broken{"MissingRecordFile", [](const std::string& d, auto&) { unlink((d + "/record.txt").c_str()); },
               "configuration line 5 (record file): \"record.txt\" cannot be read"},
        Broken{"MissingForm", [](const std::string& d, auto&) { unlink((d + "/form.txt").c_str()); },
               "configuration line 6 (form): \"form.txt\" cannot be read"},
        Broken{"BulletinInAMissingDirectory",
               [](const std::string& d, auto&) { WriteFile(d + "/tollbooth.cfg", ConfigWith(8, "nodir\\bulletin.txt")); },
               "configuration line 8 (bulletin): \"nodir\\bulletin.txt\" cannot be written"},
        Broken{"BulletinIsTheList",
               [](const std::string& d, auto&) {
                 // The file on disk and the name in the configuration differ only in case, and the
                 // expected problem still takes them for the same file.
                 WriteFile(d + "/TOLBO.Dat", "");
                 WriteFile(d + "/tollbooth.cfg", ConfigWith(8, "tolbo.dat"));
               },
               "configuration line 8 (bulletin): \"tolbo.dat\" is the callers list or the record file"},
        Broken{"TabAfterTheRecordPath",
               [](const std::string& d, auto&) { WriteFile(d + "/tollbooth.cfg", ConfigWith(5, "record.txt\t")); },
               "configuration file: tollbooth.cfg line 5 (record file): a tab at the end of the line"},
        Broken{"MissingTemplate", [](const std::string& d, auto&) { unlink((d + "/tolbo.def").c_str()); },
               "tolbo.def: missing"},
        Broken{"NoDszOnPath", [](const std::string&, auto& env) { env["PATH"] = "/usr/bin:/bin"; },
               "PATH: dsz is not on it"},
        Broken{"NoLrzszOnPath", [](const std::string&, auto& env) { env["PATH"] = DszDirectory(); }, "PATH: s", 3},
        Broken{"EscapingNeitherOnNorOff", [](const std::string&, auto& env) { env["TOLLBOOTH_ESCAPE"] = "maybe"; },
               "TOLLBOOTH_ESCAPE: \"maybe\" is neither on"},
        Broken{"CharsetUnknown", [](const std::string&, auto& env) { env["HATCHWORK_CHARSET"] = "latin1"; },
               "HATCHWORK_CHARSET=latin1 is not a character set the door speaks: set cp437"},
        Broken{"ProbeUnknown", [](const std::string&, auto& env) { env["HATCHWORK_PROBE"] = "soon"; },
               "HATCHWORK_PROBE=soon is no way to probe the terminal: set reply"},
        Broken{"UpgradeCommandNotFound",
               [](const std::string&, auto& env) { env["TOLLBOOTH_AFTER_UPGRADE"] = "no-such-board-tool --x"; },
               "TOLLBOOTH_AFTER_UPGRADE: \"no-such-board-tool\" is not an executable program"},
        Broken{"UpgradeTimeNotANumber",
               [](const std::string&, auto& env) {
                 // The command itself is a program that exists, so the time limit is the only
                 // thing left to report.
                 env["TOLLBOOTH_AFTER_UPGRADE"] = "/bin/true";
                 // Zero is a number but is expected to be refused, so the case covers the lower
                 // limit and not only text that fails to parse.
                 env["TOLLBOOTH_AFTER_UPGRADE_SECONDS"] = "0";
               },
               "TOLLBOOTH_AFTER_UPGRADE_SECONDS: \"0\" is not a whole number of seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each format's report on a node as its board leaves it, and with what a
// board that does not write the whole set leaves: every report ends in its
// verdict, a problem names the file at fault.
struct FormatNode {
  // Also the name of the generated test, so it must be unique in the list and have no blanks or
  // punctuation.
  const char* name;
  const char* example;  // examples/<example>
  // Applied to the temporary copy of the example before the snapshot is taken; an empty function
  // leaves the node as the board wrote it.
  std::function<void(const std::string& dir)> change;
  // Selects which half of the test runs: empty expects exit status 0 and no problem line, other
  // text expects status 2 and one problem line that starts with it.
  std::string problem;                     // "" when a call would work
  // Each entry must be a complete line that occurs once, since the test compares what the prefix
  // search returns with the entry itself.
  std::vector<std::string> mustShow = {};  // lines of the report
};
// Keeps failure messages readable, as the one for Broken does.
void PrintTo(const FormatNode& c, std::ostream* os) { *os << c.name; }

// Overwrites bytes in place. As many bytes go out as come in, so the fields behind the patch keep
// their offsets in a file of fixed positions. The offset counts from 0 and must lie within the
// file: std::string::replace throws when it is past the end.
void PatchBytes(const std::string& path, size_t at, const std::string& bytes) {
  std::string text = ReadText(path);
  text.replace(at, bytes.size(), bytes);
  WriteFile(path, text);
}

// The same pairing as BrokenSetting, with whole example nodes as the cases in place of single
// settings.
class FormatReport : public SetupCheck, public ::testing::WithParamInterface<FormatNode> {};

TEST_P(FormatReport, EndsInItsVerdict) {
  const FormatNode& f = GetParam();
  TempDir dir;
  fs::copy(std::string(TOLLBOOTH_SOURCE_DIR) + "/examples/" + f.example, dir.path(),
           fs::copy_options::recursive);
  // Comes before the snapshot, so a file the case removes or patches is not taken for a change by
  // the check.
  f.change(dir.path());
  const auto before = Tree(dir.path());
  CheckRun r = RunCheck(dir.path(), Env());
  std::vector<std::string> problems = LinesStartingWith(r.out, "problem: ");
  if (f.problem.empty()) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(problems, std::vector<std::string>{}) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nA call would work.\n")) << r.out;
  } else {
    EXPECT_EQ(r.status, 2) << r.out;
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(problems.size(), 1u) << r.out;
    EXPECT_EQ(problems[0].rfind("problem: " + f.problem, 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nA call would not work.\n")) << r.out;
  }
  // Runs for both outcomes, so a case that expects a problem may also name lines the report has to
  // show.
  for (const std::string& line : f.mustShow)
    EXPECT_EQ(LinesStartingWith(r.out, line), std::vector<std::string>{line}) << r.out;
  EXPECT_EQ(Tree(dir.path()), before) << "the check changed the node";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatReport,
    ::testing::Values(
        FormatNode{
            "Pcboard", "pcboard", [](const std::string&) {}, "", {"drop file: PCBOARD.SYS (PCBOARD.SYS)"}},
        FormatNode{"PcboardNameInNuls",
                   "pcboard",
                   // A board that pads the name with NULs, not blanks.
                   [](const std::string& d) {
                     // The NULs come from a counted std::string, because a literal would be cut
                     // off at its first NUL when turned into one.
                     PatchBytes(d + "/PCBOARD.SYS", 84, "JANE CALLER" + std::string(14, '\0'));
                   },
                   "",
                   {"caller: JANE CALLER" +
                    std::string("\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00") +
                    ", level 10, 55 minutes left, remote on COM1"}},
        FormatNode{
            "PcboardWithoutItsDataFile", "pcboard",
            [](const std::string& d) { unlink((d + "/PCBOARD.DAT").c_str()); },
            "PCBOARD.DAT: PCBOARD.DAT cannot be read: the PCBoard formats need the board's system data file"},
        FormatNode{
            "UsersSys", "users-sys", [](const std::string&) {}, "", {"drop file: USERS.SYS (USER.SYS)"}},
        FormatNode{"UsersSysWithoutItsDataFile", "users-sys",
                   [](const std::string& d) { unlink((d + "/PCBOARD.DAT").c_str()); }, "PCBOARD.DAT: "},
        FormatNode{"UsersSysWithoutItsPcboardSys", "users-sys",
                   [](const std::string& d) { unlink((d + "/PCBOARD.SYS").c_str()); }, "PCBOARD.SYS: "},
        FormatNode{"PcboardUsersFileMissing", "pcboard",
                   [](const std::string& d) { unlink((d + "/USERS").c_str()); },
                   "PCBOARD.DAT line 29 (users file): "}),
    [](const auto& info) { return std::string(info.param.name); });

// Worth knowing before a call, but no reason it would fail: a note each.
TEST_F(SetupCheck, NotesAnUpgradeThatRaisesNobodyAndTheCommandsLastFailure) {
  // One configuration level and one log, with the notes they should give. A note leaves the exit
  // status at 0 and the verdict at "would work", which the loop checks for each row.
  struct Row {
    const char* level;  // configuration line 7; the caller has 10
    std::string log;    // tolbo.log, "" for none
    // Starts of the expected notes, in the order the report gives them; empty when there is
    // nothing to say.
    std::vector<std::string> notes;
  };
  // The log lines differ in how the command ended: here with a status other than 0, next by being
  // stopped for time, then with status 0. The first two count as failures.
  const std::string failed =
      "12-24-2026 10:58:03 after upgrade of JOHN DOE: /b/enigma-upgrade exit 255: No match";
  const std::string stopped = "12-24-2026 11:00:00 after upgrade of JOHN DOE: /b/up stopped after 20 seconds";
  const std::string worked = "12-24-2026 11:05:00 after upgrade of JOHN DOE: /b/up exit 0: done";
  const std::string lastFailure = "note: the after-upgrade command's last failure in tolbo.log: ";
  const std::string notRaised = "note: the upgrade level ";
  // Level 11 is above the caller's 10 and gives no note, while 10 is not above 10 and does. In the
  // logs the later of two failures is the one quoted, a success alone gives no note, and a success
  // after a failure keeps the note but adds that it has succeeded since.
  for (const Row& row : std::vector<Row>{
           {"20", "", {}},
           {"11", worked + "\r\n", {}},
           {"10", "", {notRaised + "10 is not above the caller's level 10: this caller would not be raised"}},
           {"5", "", {notRaised + "5 is not above the caller's level 10: this caller would not be raised"}},
           {"20", failed + "\r\n", {lastFailure + failed}},
           {"20", failed + "\r\n" + stopped + "\r\n", {lastFailure + stopped}},
           {"20", failed + "\r\n" + worked + "\r\n", {lastFailure + failed + " (it has succeeded since)"}},
       }) {
    SCOPED_TRACE(std::string(row.level) + " / " + row.log);
    TempDir dir;
    Node node(dir.path());
    WriteFile(dir.path() + "/tollbooth.cfg", ConfigWith(7, row.level));
    // An empty log text means that no file is made, so those rows cover a node whose command has
    // not logged anything.
    if (!row.log.empty()) WriteFile(dir.path() + "/tolbo.log", row.log);
    const auto before = Tree(dir.path());
    CheckRun r = RunCheck(dir.path(), Env());
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> notes = LinesStartingWith(r.out, "note: ");
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(notes.size(), row.notes.size()) << r.out;
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].rfind(row.notes[i], 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("\nA call would work.\n")) << r.out;
    EXPECT_EQ(Tree(dir.path()), before) << "the check changed the node";
  }
}

// A line that cannot carry a call is a problem however it is named; the
// check is given the descriptor as a board would pass it.
struct DeadLine {
  // A line setting the check must refuse. Cases that need an open descriptor make it themselves
  // and hand it to the test, which passes it on to the check and then closes it.
  const char* name;
  // Sets the line in env; a descriptor for the check to inherit, or -1.
  std::function<int(const std::string& ptyPath, std::map<std::string, std::string>& env)> make;
  std::string problem;  // the start of the one problem line
};
// Names the case in gtest's failure messages.
void PrintTo(const DeadLine& c, std::ostream* os) { *os << c.name; }

// Uses the fixture's pty both as the good line in Env and as the device that some cases open in
// one direction only.
class LineThatCannotCarryACall : public SetupCheck, public ::testing::WithParamInterface<DeadLine> {};

TEST_P(LineThatCannotCarryACall, IsAProblem) {
  TempDir dir;
  Node node(dir.path());
  std::map<std::string, std::string> env = Env();
  // The function may also replace the line in env, so it has to run before the environment is
  // handed to the check.
  const int kept = GetParam().make(caller.slavePath, env);
  // Only the cases that name descriptor 9 need one. If making it failed, the check would complain
  // about a descriptor that is not open, and that line starts with the same text, so the case
  // would pass for the wrong reason.
  if (env["HATCHWORK_COM1"] == "fd:9") {
    ASSERT_GE(kept, 0) << "the board's descriptor could not be made";
  }
  CheckRun r;
  // Calls RunCaptured directly, since RunCheck has no way to pass a descriptor on. The 30 is the
  // default time limit, written out only to reach the argument after it.
  r.status = RunCaptured({DoorProgram(), "--check", "tollbooth.cfg"}, env, dir.path(), r.out, 30, kept);
  // The child had its own copy; closing the test's one frees the number for the next case.
  if (kept >= 0) close(kept);
  EXPECT_EQ(r.status, 2) << r.out;
  std::vector<std::string> problems = LinesStartingWith(r.out, "problem: ");
  ASSERT_EQ(problems.size(), 1u) << r.out;
  EXPECT_EQ(problems[0].rfind("problem: " + GetParam().problem, 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nA call would not work.\n")) << r.out;
}

// The descriptor at a number of its own, as a board hands it over.
int At(int fd, int number) {
  // Lets a failed open or socket call pass straight through as -1, which the test then reports.
  if (fd < 0) return -1;
  // The number must match the one in the setting: the child inherits the descriptor under it, and
  // "fd:9" has to mean the same thing there.
  int moved = dup2(fd, number);
  close(fd);
  return moved;
}

// A socket bound to the loopback address and placed at descriptor 9, or -1 on failure. The port
// stays 0, so the system picks a free one and test runs side by side do not collide. Neither kind
// is connected to a caller, which is what makes it no line.
int Listening(int type) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Only a stream socket is put into the listening state; listen does not apply to datagram
  // sockets, for which a successful bind is enough.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && listen(fd, 1) != 0)) {
    close(fd);
    return -1;
  }
  return At(fd, 9);
}

// The cases reach the line in three ways: by a path, by a standard descriptor that RunCaptured
// sets up, and by descriptor 9 made in the test. The first two return -1, as there is nothing more
// to inherit.
INSTANTIATE_TEST_SUITE_P(Lines, LineThatCannotCarryACall,
                         ::testing::Values(DeadLine{"DevNullByPath",
                                                    [](const std::string&, auto& env) {
                                                      env["HATCHWORK_COM1"] = "/dev/null";
                                                      return -1;
                                                    },
                                                    "HATCHWORK_COM1=/dev/null: "},
                                           DeadLine{"NamedLineDevNull",
                                                    [](const std::string&, auto& env) {
                                                      // HATCHWORK_COM1 still names the good pty here, so
                                                      // the case also shows that the named line is the one
                                                      // judged when both are set.
                                                      env["HATCHWORK_LINE"] = "/dev/null";
                                                      return -1;
                                                    },
                                                    "HATCHWORK_LINE=/dev/null: "},
                                           DeadLine{"StandardInputOnDevNull",
                                                    [](const std::string&, auto& env) {
                                                      // RunCaptured gives the program /dev/null as
                                                      // standard input, so this setting names a memory
                                                      // device without any further step.
                                                      env["HATCHWORK_COM1"] = "fd:0";
                                                      return -1;
                                                    },
                                                    "HATCHWORK_COM1=fd:0: "},
                                           DeadLine{"StandardOutputPipe",
                                                    [](const std::string&, auto& env) {
                                                      // Standard output is where RunCaptured collects the
                                                      // report, so the setting names a descriptor that
                                                      // leads back to the test and not to a caller.
                                                      env["HATCHWORK_COM1"] = "fd:1";
                                                      return -1;
                                                    },
                                                    "HATCHWORK_COM1=fd:1: "},
                                           DeadLine{"PtyOpenOnlyForReading",
                                                    [](const std::string& pty, auto& env) {
                                                      env["HATCHWORK_COM1"] = "fd:9";
                                                      // The pty could carry a call both ways; only the
                                                      // mode of this descriptor is at fault. O_NOCTTY
                                                      // keeps the open from making the pty the test's
                                                      // controlling terminal.
                                                      return At(open(pty.c_str(), O_RDONLY | O_NOCTTY), 9);
                                                    },
                                                    "HATCHWORK_COM1=fd:9: "},
                                           DeadLine{"PtyOpenOnlyForWriting",
                                                    [](const std::string& pty, auto& env) {
                                                      env["HATCHWORK_COM1"] = "fd:9";
                                                      return At(open(pty.c_str(), O_WRONLY | O_NOCTTY), 9);
                                                    },
                                                    "HATCHWORK_COM1=fd:9: "},
                                           DeadLine{"ListeningTcpSocket",
                                                    [](const std::string&, auto& env) {
                                                      env["HATCHWORK_COM1"] = "fd:9";
                                                      return Listening(SOCK_STREAM);
                                                    },
                                                    "HATCHWORK_COM1=fd:9: "},
                                           DeadLine{"UdpSocket",
                                                    [](const std::string&, auto& env) {
                                                      env["HATCHWORK_COM1"] = "fd:9";
                                                      return Listening(SOCK_DGRAM);
                                                    },
                                                    "HATCHWORK_COM1=fd:9: "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A local logon is a problem exactly when the call's start would refuse
// it: with no console to show it. The line setting makes it remote.
TEST_F(SetupCheck, ALocalLogonIsAProblemOnlyWithoutAConsole) {
  // One drop file for a local logon with one environment. Empty bytes mean that the node's own
  // DOOR.SYS is edited; otherwise the bytes are written under the drop name and the configuration
  // is pointed at it.
  struct Row {
    const char* name;
    const char* drop;  // file name
    std::string bytes;
    std::map<std::string, std::string> env;  // over Env(); "" removes one
    std::string problem;                     // "" when a call would work
    std::string caller;                      // the end of the caller line
  };
  // The first line, 0, is the comm type that makes this a local logon; the -1 after it is the
  // handle.
  const std::string door32 = "0\r\n-1\r\n38400\r\nWWIV\r\n3\r\nJane Caller\r\nJC\r\n20\r\n2700\r\n1\r\n1\r\n";
  const std::string noConsole = " and no console shows the local screen: set HATCHWORK_LINE=fd:0";
  // A second pty, apart from the fixture's, so the named line is not the one Env gives for COM1.
  Caller line;
  // The two rows with a named line also remove HATCHWORK_COM1, so nothing but HATCHWORK_LINE can
  // make the logon remote. They keep the console off, which shows that the line alone lifts the
  // problem.
  for (const Row& row : std::vector<Row>{
           {"DOOR.SYS local, headless",
            "DOOR.SYS",
            "",
            {{"HATCHWORK_CONSOLE", "none"}},
            "DOOR.SYS line 1 is COM0: (a local logon)" + noConsole,
            "local"},
           {"DOOR32.SYS comm type 0, headless",
            "DOOR32.SYS",
            door32,
            {{"HATCHWORK_CONSOLE", "none"}},
            "DOOR32.SYS line 1 is comm type 0 (a local logon)" + noConsole,
            "local"},
           {"DOOR.SYS local, named line",
            "DOOR.SYS",
            "",
            {{"HATCHWORK_CONSOLE", "none"}, {"HATCHWORK_COM1", ""}, {"HATCHWORK_LINE", line.slavePath}},
            "",
            "remote on the named line (HATCHWORK_LINE)"},
           {"DOOR32.SYS comm type 0, named line",
            "DOOR32.SYS",
            door32,
            {{"HATCHWORK_CONSOLE", "none"}, {"HATCHWORK_COM1", ""}, {"HATCHWORK_LINE", line.slavePath}},
            "",
            "remote on the named line (HATCHWORK_LINE)"},
       }) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Node node(dir.path());
    if (row.bytes.empty()) {
      std::string doorSys = ReadText(dir.path() + "/DOOR.SYS");
      // Replaces everything before the first CR and keeps the rest, so "COM1:" becomes "COM0:" and
      // the other lines of the drop file stay as they were.
      WriteFile(dir.path() + "/DOOR.SYS", "COM0:" + doorSys.substr(doorSys.find('\r')));
    } else {
      WriteFile(dir.path() + "/" + row.drop, row.bytes);
      // The node's configuration names DOOR.SYS, so without this the check would read that file
      // and not the one just written.
      WriteFile(dir.path() + "/tollbooth.cfg", ConfigWith(1, row.drop));
    }
    std::map<std::string, std::string> env = Env();
    for (const auto& [k, v] : row.env) {
      // Erased and not set to "", because RunCaptured passes the map as it is and a variable that
      // is set but empty is not the same as one that is absent.
      if (v.empty())
        env.erase(k);
      else
        env[k] = v;
    }
    const auto before = Tree(dir.path());
    CheckRun r = RunCheck(dir.path(), env);
    std::vector<std::string> problems = LinesStartingWith(r.out, "problem: ");
    std::vector<std::string> callerLine = LinesStartingWith(r.out, "caller: ");
    ASSERT_EQ(callerLine.size(), 1u) << r.out;
    EXPECT_TRUE(callerLine[0].ends_with(row.caller)) << r.out;
    if (row.problem.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(problems, std::vector<std::string>{}) << r.out;
      EXPECT_TRUE(r.out.ends_with("\nA call would work.\n")) << r.out;
    } else {
      EXPECT_EQ(r.status, 2) << r.out;
      ASSERT_EQ(problems.size(), 1u) << r.out;
      EXPECT_EQ(problems[0].rfind("problem: " + row.problem, 0), 0u) << r.out;
      EXPECT_TRUE(r.out.ends_with("\nA call would not work.\n")) << r.out;
    }
    EXPECT_EQ(Tree(dir.path()), before) << "the check changed the node";
  }

  // With the sysop's terminal for a console, a local logon works.
  TempDir dir;
  Node node(dir.path());
  std::string doorSys = ReadText(dir.path() + "/DOOR.SYS");
  WriteFile(dir.path() + "/DOOR.SYS", "COM0:" + doorSys.substr(doorSys.find('\r')));
  std::map<std::string, std::string> env = Env();
  // Leaves no line setting at all, so the logon can be shown only on the terminal the check is
  // started on.
  env.erase("HATCHWORK_COM1");
  Caller sysop;
  // Started on a pty and not through RunCaptured, whose standard input is /dev/null: descriptor 0
  // makes the pty standard input, standard output and the controlling terminal. HATCHWORK_CONSOLE
  // is not in this environment, so the console is not turned off.
  Door check(sysop, {DoorProgram(), "--check", "tollbooth.cfg"}, dir.path(), env, 0);
  // The terminal turns "\n" into "\r\n" on output, so the line end differs from the one in the
  // captured reports.
  EXPECT_TRUE(sysop.Expect("A call would work.\r\n")) << sysop.seen;
  EXPECT_EQ(check.Wait(), 0) << sysop.seen;
  EXPECT_EQ(sysop.seen.find("problem:"), std::string::npos) << sysop.seen;
  // The local logon is still mentioned, but as a note, which goes with the exit status 0 above.
  EXPECT_NE(sysop.seen.find("note: the drop file gives a local logon"), std::string::npos) << sysop.seen;
}

TEST_F(SetupCheck, ReadOnlyRecordFileCannotBeRewritten) {
  // Permission bits do not hold root back, so the file would stay writable and the expected
  // problem would not appear.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  Node node(dir.path());
  // Reading stays allowed, so the check has to tell "cannot be rewritten" from the "cannot be
  // read" it gives for a missing record file.
  chmod((dir.path() + "/record.txt").c_str(), 0444);
  CheckRun r = RunCheck(dir.path(), Env());
  EXPECT_EQ(r.status, 2) << r.out;
  // Compares the full list with the full text, so a second problem or a different ending would
  // fail as well.
  EXPECT_EQ(
      LinesStartingWith(r.out, "problem: "),
      std::vector<std::string>{"problem: configuration line 5 (record file): \"record.txt\" cannot be "
                               "rewritten: the door's user needs write access to it and to its directory"});
}

}  // namespace
}  // namespace hatchwork::e2e
