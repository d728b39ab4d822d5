// The after-upgrade scripts of examples/boards run as the door runs them
// (the caller's details in the environment), against stand-ins for the
// boards' own tools that record every call and keep a level: a caller is
// raised, never lowered, and a call without a user is refused with a
// non-zero status and a line on standard error.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;

std::string Boards() { return std::string(TOLLBOOTH_SOURCE_DIR) + "/examples/boards"; }

void Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  hatchwork::testing::WriteFile(path, text);
  chmod(path.c_str(), mode);
}

// Records its arguments, one call a line, joined by '|'. jsexec also
// plays synchronet-set-level.js without its guard: it reports the level it
// keeps and sets whatever level it is given, lower or not.
const char* kRecorder =
    "#!/bin/sh\nprintf '%s|' \"$@\" >>\"$STANDIN_DIR/calls\"\necho >>\"$STANDIN_DIR/calls\"\n";
// Appended to kRecorder, which brings the #! line. Two arguments (script, user) only report the
// level; a third one is stored first, so the report then shows the new level. The banner and the
// CR before the LF make the calling script pick the level out of other output. The level is
// printed even when STANDIN_STATUS makes the exit a failure.
const char* kJsexec =
    "if [ $# -ge 3 ]; then echo \"$3\" >\"$STANDIN_DIR/level\"; fi\n"
    "echo \"JSexec banner\"\nprintf 'level=%s\\r\\n' \"$(cat \"$STANDIN_DIR/level\")\"\nexit "
    "\"${STANDIN_STATUS:-0}\"\n";
// Leaves the level file alone, so a raise through this tool shows only in calls.
const char* kWwivutil = "exit \"${STANDIN_STATUS:-0}\"\n";
// Says "added" even when it exits with a failure, so the script under test has to go by the
// status, not the text.
const char* kOputil = "echo \"added\"\nexit \"${STANDIN_STATUS:-0}\"\n";

struct Case {
  // Also the test's name in gtest, so letters and digits only, and no two alike.
  const char* name;
  const char* script;
  std::map<std::string, std::string> env;  // over the defaults; "" removes one
  // Goes both into the level file and into TOLLBOOTH_OLD_LEVEL, so the two agree at the start.
  int level;                               // the board's level before
  bool succeeds;
  // Without the closing '|' of each recorded line; an empty list means that no tool may be run at
  // all.
  std::vector<std::string> calls;  // the stand-ins' arguments, in order
  int levelAfter;                  // -1: not kept by the stand-in
  std::string said;                // in what the script printed
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UpgradeScript : public ::testing::TestWithParam<Case> {};

TEST_P(UpgradeScript, RaisesNeverLowersAndRefusesACallWithoutAUser) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string s = dir.path();
  mkdir((s + "/enigma").c_str(), 0755);
  Write(s + "/enigma/oputil.js", std::string(kRecorder) + kOputil, 0755);
  Write(s + "/jsexec", std::string(kRecorder) + kJsexec, 0755);
  mkdir((s + "/wwiv").c_str(), 0755);
  Write(s + "/wwiv/wwivutil", std::string(kRecorder) + kWwivutil, 0755);
  Write(s + "/level", std::to_string(c.level) + "\n");
  Write(s + "/calls", "");

  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"},
      {"STANDIN_DIR", s},
      {"ENIGMA_HOME", s + "/enigma"},
      {"ENIGMA_GROUP", "registered"},
      {"JSEXEC", s + "/jsexec"},
      {"SBBS_HOME", s},
      {"WWIV_HOME", s + "/wwiv"},
      {"WWIV_ASV", "3"},
      {"TOLLBOOTH_UPGRADE_QUEUE", s + "/queue"},
      {"TOLLBOOTH_USER_NAME", "Jo Caller"},
      {"TOLLBOOTH_ALIAS", "jo"},
      {"TOLLBOOTH_USER_RECORD", "7"},
      {"TOLLBOOTH_NODE", "2"},
      {"TOLLBOOTH_OLD_LEVEL", std::to_string(c.level)},
      {"TOLLBOOTH_NEW_LEVEL", "60"},
      {"TOLLBOOTH_DROP_FILE", s + "/DOOR.SYS"},
  };
  // An empty value takes the variable out, so a case cannot pass one that is set but empty.
  for (const auto& [k, v] : c.env) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  std::string out;
  const std::string script = Boards() + "/" + c.script;
  // The script's path becomes $0 of the -c text. The exec replaces the shell, so the status is the
  // script's own, and the redirection puts standard error in a file apart from out, where it can
  // be checked alone.
  const int status =
      RunCaptured({"/bin/sh", "-c", "exec \"$0\" 2>\"$STANDIN_DIR/stderr\"", script}, env, s, out);
  const std::string err = ReadText(s + "/stderr");
  SCOPED_TRACE("out: " + out + "\nerr: " + err);

  if (c.succeeds) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(status, 0);
    EXPECT_NE(err, "") << "a failure must say why on standard error";
  }
  // For SynchronetRaises this gives two lines, one ending in "|7|" and one in "|7|60|". Comparing
  // the whole file also catches an extra, missing or reordered call.
  std::string calls;
  for (const std::string& call : c.calls) calls += call + "|\n";
  EXPECT_EQ(ReadText(s + "/calls"), calls);
  if (c.levelAfter >= 0) {
    EXPECT_EQ(ReadText(s + "/level"), std::to_string(c.levelAfter) + "\n");
  }
  // Both streams are searched, since a success must leave standard error empty and a refusal must
  // write there.
  EXPECT_NE((out + err).find(c.said), std::string::npos);
}

const std::string kSetLevel = Boards() + "/synchronet-set-level.js";

// A Synchronet raise takes two calls, one to ask for the level and one to set it; a kept level
// stops after the first, and so does a failing tool, which leaves level at 10. Refusals over
// missing or bad settings expect no calls, so the check must come before the tool is run. Where
// the tool itself fails, its call is still listed, because the recorder writes before the exit.
INSTANTIATE_TEST_SUITE_P(
    Boards, UpgradeScript,
    ::testing::Values(
        Case{"SynchronetRaises",
             "synchronet-upgrade",
             {},
             10,
             true,
             {kSetLevel + "|7", kSetLevel + "|7|60"},
             60,
             "raised from level 10 to 60"},
        Case{"SynchronetKeepsAHigherLevel",
             "synchronet-upgrade",
             {},
             90,
             true,
             {kSetLevel + "|7"},
             90,
             "keeps level 90"},
        Case{"SynchronetKeepsTheSameLevel",
             "synchronet-upgrade",
             {},
             60,
             true,
             {kSetLevel + "|7"},
             60,
             "keeps level 60"},
        Case{"SynchronetRefusesRecordZero",
             "synchronet-upgrade",
             {{"TOLLBOOTH_USER_RECORD", "0"}},
             10,
             false,
             {},
             10,
             "user number 0"},
        Case{"SynchronetRefusesNoRecord",
             "synchronet-upgrade",
             {{"TOLLBOOTH_USER_RECORD", ""}},
             10,
             false,
             {},
             10,
             "no user number"},
        Case{"SynchronetToolFails",
             "synchronet-upgrade",
             {{"STANDIN_STATUS", "1"}},
             10,
             false,
             {kSetLevel + "|7"},
             10,
             "jsexec failed for user #7 (exit 1)"},
        Case{"WwivRaises",
             "wwiv-upgrade",
             {},
             10,
             true,
             {"users|asv|--user=7|--asv=3"},
             -1,
             "raised from level 10 with validation record 3"},
        Case{"WwivKeepsAHigherLevel", "wwiv-upgrade", {}, 90, true, {}, 90, "keeps level 90"},
        Case{"WwivRefusesRecordZero",
             "wwiv-upgrade",
             {{"TOLLBOOTH_USER_RECORD", "0"}},
             10,
             false,
             {},
             10,
             "user number 0"},
        Case{"WwivNeedsItsValidationRecord",
             "wwiv-upgrade",
             {{"WWIV_ASV", ""}},
             10,
             false,
             {},
             10,
             "set WWIV_ASV"},
        Case{"WwivToolFails",
             "wwiv-upgrade",
             {{"STANDIN_STATUS", "4"}},
             10,
             false,
             {"users|asv|--user=7|--asv=3"},
             -1,
             "(exit 4)"},
        Case{"EnigmaAddsTheGroupByAlias",
             "enigma-upgrade",
             {},
             30,
             true,
             {"user|group|jo|+registered"},
             -1,
             "'jo' is in group registered"},
        Case{"EnigmaByUserName",
             "enigma-upgrade",
             {{"ENIGMA_NAME", "user"}},
             30,
             true,
             {"user|group|Jo Caller|+registered"},
             -1,
             "'Jo Caller' is in group registered"},
        Case{"EnigmaRefusesNoAlias",
             "enigma-upgrade",
             {{"TOLLBOOTH_ALIAS", ""}},
             30,
             false,
             {},
             -1,
             "no usable alias name"},
        Case{"EnigmaHasNoDefaultGroup",
             "enigma-upgrade",
             {{"ENIGMA_GROUP", ""}},
             30,
             false,
             {},
             -1,
             "ENIGMA_GROUP is not set"},
        Case{"EnigmaRefusesTheGroupEveryoneHas",
             "enigma-upgrade",
             {{"ENIGMA_GROUP", "users"}},
             30,
             false,
             {},
             -1,
             "in 'users' already"},
        Case{"EnigmaToolFails",
             "enigma-upgrade",
             {{"STANDIN_STATUS", "255"}},
             30,
             false,
             {"user|group|jo|+registered"},
             -1,
             "could not add 'jo' to group registered (exit 255)"},
        Case{"GenericQueues", "generic-upgrade", {}, 10, true, {}, -1, "queued record 7 for level 60"},
        Case{"GenericKeepsAHigherLevel", "generic-upgrade", {}, 90, true, {}, -1, "keeps level 90"},
        Case{"GenericRefusesNoName",
             "generic-upgrade",
             {{"TOLLBOOTH_USER_NAME", ""}, {"TOLLBOOTH_ALIAS", ""}},
             10,
             false,
             {},
             -1,
             "no user name"}),
    [](const auto& info) { return std::string(info.param.name); });

// The queue gets a line only for a caller it raises.
TEST(GenericUpgrade, QueuesOnlyARaise) {
  // Below, equal to and above the new level of 60; the directory is new each time, so no queue
  // carries over.
  for (int level : {10, 60, 90}) {
    TempDir dir;
    std::string out;
    // The tab in the user name would split a field of the tab-separated queue line; the script is
    // expected to turn it into a space, "Jo C".
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"},        {"TOLLBOOTH_UPGRADE_QUEUE", dir.path() + "/queue"},
        {"TOLLBOOTH_USER_NAME", "Jo\tC"}, {"TOLLBOOTH_ALIAS", "jo"},
        {"TOLLBOOTH_USER_RECORD", "7"},   {"TOLLBOOTH_NODE", "2"},
        {"TOLLBOOTH_NEW_LEVEL", "60"},    {"TOLLBOOTH_OLD_LEVEL", std::to_string(level)}};
    // Keeping the level counts as success too, so the status is 0 for all three levels.
    EXPECT_EQ(RunCaptured({Boards() + "/generic-upgrade"}, env, dir.path(), out), 0) << out;
    // A missing queue counts as an empty one, as nothing need be written when no raise is due.
    std::string queue = Exists(dir.path() + "/queue") ? ReadText(dir.path() + "/queue") : "";
    size_t tab = queue.find('\t');
    if (level < 60) {
      // Must stop here: with no tab, tab + 1 would wrap to 0 and the whole text would be compared.
      ASSERT_NE(tab, std::string::npos) << queue;
      // The text before the first tab is not checked. The rest is node, record, name, alias, old
      // and new level, compared to the end of the file, so a second line would fail.
      EXPECT_EQ(queue.substr(tab + 1), "2\t7\tJo C\tjo\t10\t60\n");
    } else {
      EXPECT_EQ(queue, "") << "level " << level;
    }
  }
}

}  // namespace
}  // namespace hatchwork::e2e
