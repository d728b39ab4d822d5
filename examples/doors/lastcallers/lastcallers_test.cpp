// Whole calls of the door on the simulated platform, read off the screen
// the caller's terminal shows.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <hatchwork/testing.h>

#include "lastcallers.h"

namespace {

using hatchwork::testing::SimulatedCall;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string ShippedScreen() {
  std::ifstream in(LASTCALLERS_SCREEN, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Twelve calls from other nodes, one with a colour code in its name.
std::vector<std::string> Earlier() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 11; ++i)
    lines.push_back(
        lastcallers::ListLine("CALLER " + std::to_string(i), "Shelbyville", 2, "hi " + std::to_string(i)));
  lines.push_back(lastcallers::ListLine("ODD |12NAME", "Ogdenville", 3, ""));
  return lines;
}

void SetUpNode(SimulatedCall& call) {
  call.File("lastcall.cfg", Lines({"DOOR.SYS", "The Test Board", "x", "y"}));
  call.File("DOOR.SYS", hatchwork::testing::SampleDoorSys("JANE ROE"));
  call.File("lastcall.ans", ShippedScreen());
  call.File("lastcall.txt", Lines(Earlier()));
}

bool ScreenHas(const SimulatedCall& call, std::string_view text) { return call.CallerSaw({text}); }

class LastCallers : public ::testing::Test {
 protected:
  LastCallers() { SetUpNode(call); }
  int Run() { return call.Run(lastcallers::RunLastCallers); }
  SimulatedCall call{"lastcall.cfg"};
};

TEST_F(LastCallers, CallerListsCommentsAndLeavesOnTheList) {
  call.CallerHasAnsi();
  call.CallerTypes("\x1b[B").CallerTypes("\x1bOA").CallerTypes(
      "\r");  // down, up (application form), pick List
  call.CallerTypes("c").CallerTypes("first time here\r").CallerTypes("y");
  call.CallerTypes("\x1b[F").CallerTypes("\r");  // End, pick Quit
  EXPECT_EQ(Run(), 0);
  // The title screen, the bar and the newest ten calls, as the caller reads them.
  EXPECT_TRUE(ScreenHas(call, "L A S T   C A L L E R S")) << call.Received();
  EXPECT_TRUE(ScreenHas(call, "CALLER 3 ")) << call.Received();
  EXPECT_FALSE(ScreenHas(call, "CALLER 2 ")) << call.Received();
  EXPECT_TRUE(ScreenHas(call, "ODD |12NAME")) << call.Received();  // shown as written
  EXPECT_TRUE(call.CallerSaw({"Your comment: ", "Sign the list with it (Y/N)? ",
                              "goes on the list when you leave", "Thank you for using"}))
      << call.Received();
  std::vector<std::string> list = Earlier();
  list.push_back(lastcallers::ListLine("JANE ROE", "Springfield", 1, "first time here"));
  EXPECT_EQ(call.FileText("lastcall.txt"), Lines(list));
  const std::string log = call.FileText("lastcallers.log");
  EXPECT_NE(log.find("JANE ROE came in on node 1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("JANE ROE left, listed\r\n"), std::string::npos) << log;
  EXPECT_NE(call.FileText("DOOR.SYS").find("JANE ROE"), std::string::npos);
}

// Every way out of the door, and whether the call is listed.
TEST(LastCallersLeaving, OnlyACallerWhoLeavesByTheMenuIsListed) {
  struct Case {
    const char* name;
    std::function<void(SimulatedCall&)> steps;
    bool listed;
    const char* seen;
  } cases[] = {
      {"Esc", [](SimulatedCall& c) { c.CallerTypes("\x1b"); }, true, "Thank you for using"},
      {"Q in lower case", [](SimulatedCall& c) { c.CallerTypes("q"); }, true, "Thank you for using"},
      {"End in the VT form, then Enter", [](SimulatedCall& c) { c.CallerTypes("\x1b[4~").CallerTypes("\r"); },
       true, "Thank you for using"},
      {"the sysop's arrows and Enter",
       [](SimulatedCall& c) {
         c.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kDown))
             .SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kDown))
             .SysopTypes("\r");
       },
       true, "Thank you for using"},
      {"the sysop's F6",
       [](SimulatedCall& c) {
         c.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF6)).CallerTypes("q");
       },
       false, "The sysop keeps this call off the list."},
      {"F6 twice",
       [](SimulatedCall& c) {
         c.SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF6))
             .SysopPresses(hatchwork::platform::ExtendedKey(hatchwork::platform::scan::kF6))
             .CallerTypes("q");
       },
       true, "This call will be listed."},
      {"hangs up", [](SimulatedCall& c) { c.CallerTypes("\x1b[B").CallerHangsUp(); }, false,
       "Leave a comment"},
      {"the comment's time runs out",
       [](SimulatedCall& c) { c.CallerTypes("c").CallerTypes("half a").Silence(70).CallerTypes("q"); }, true,
       "No comment."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCall call("lastcall.cfg");
    SetUpNode(call);
    call.CallerHasAnsi();
    c.steps(call);
    EXPECT_EQ(call.Run(lastcallers::RunLastCallers), 0);
    std::vector<std::string> list = Earlier();
    if (c.listed) list.push_back(lastcallers::ListLine("JANE ROE", "Springfield", 1, ""));
    EXPECT_EQ(call.FileText("lastcall.txt"), Lines(list));
    EXPECT_TRUE(call.CallerSaw({c.seen})) << call.Received();
    EXPECT_LT(call.Elapsed(), 100);
  }
}

TEST_F(LastCallers, AQuietCallerIsLetGoAtTheDoorsIdleLimit) {
  call.CallerHasAnsi();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(call.CallerSaw({"Keyboard timeout after 2.0 minutes"})) << call.Received();
  EXPECT_GT(call.Elapsed(), lastcallers::kIdleLimitSeconds);
  EXPECT_LT(call.Elapsed(), lastcallers::kIdleLimitSeconds + 5);
  EXPECT_EQ(call.FileText("lastcall.txt"), Lines(Earlier()));
}

// A caller without ANSI reads the same door in plain text.
TEST_F(LastCallers, APlainTerminalGetsNoSequences) {
  call.CallerTypes("l").CallerTypes("q");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(call.CallerSaw({"L A S T   C A L L E R S", "List the last callers", "CALLER 11"}))
      << call.Received();
  // Nothing but the ANSI probe itself.
  const size_t probe = call.Received().find("\x1b[6n");
  ASSERT_NE(probe, std::string::npos);
  EXPECT_EQ(call.Received().find('\x1b', probe + 1), std::string::npos) << call.Received();
}

TEST(LastCallersList, LinesKeepColumnsAndNoControlCharacters) {
  struct Case {
    std::string name, city, comment, line;
  } cases[] = {
      {"JANE ROE", "Springfield", "hello", "JANE ROE               Springfield          7     hello"},
      {"JANE ROE", "Springfield", "", "JANE ROE               Springfield          7"},
      {"A\x1b[2JB", "C\r\nD", "e\x07", "A[2JB                  CD                   7     e"},
      {std::string(30, 'N'), "X", "", std::string(22, 'N') + " X                    7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lastcallers::ListLine(c.name, c.city, 7, c.comment), c.line);
  }
}

}  // namespace
