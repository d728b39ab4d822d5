// Whole calls of the door on the simulated platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <hatchwork/testing.h>

#include "oneliners.h"

namespace {

using hatchwork::testing::SimulatedCall;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> Wall(int from, int to) {
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i)
    lines.push_back("CALLER " + std::to_string(i) + ": line " + std::to_string(i));
  return lines;
}

// A node with a wall of 20 lines and the door's configuration.
void SetUpNode(SimulatedCall& call) {
  call.File("oneliners.cfg", Lines({"DOOR.SYS", "The Test Board", "x", "y", "wall.txt", "wall.bul"}));
  call.File("DOOR.SYS", hatchwork::testing::SampleDoorSys("JANE ROE"));
  call.File("wall.txt", Lines(Wall(1, 20)));
}

class Oneliners : public ::testing::Test {
 protected:
  Oneliners() { SetUpNode(call); }
  SimulatedCall call{"oneliners.cfg"};
};

TEST_F(Oneliners, CallerReadsTheLastFifteenLinesAndAddsOne) {
  call.CallerHasAnsi().CallerTypes("Y").CallerTypes("hello, wall\r").CallerPressesEnter();
  EXPECT_EQ(call.Run(oneliners::RunOneliners), 0);
  EXPECT_TRUE(call.CallerSaw({"The One-Liners Wall of ", "The Test Board", "line 6", "line 20",
                              "Add a line to the wall (Y/N)? ", "Thank you, ", "JANE",
                              "! Your line is on the wall.", "ENTER"}))
      << call.Received();
  EXPECT_EQ(call.Received().find("line 5\r"), std::string::npos);
  EXPECT_EQ(call.FileText("wall.txt"), Lines(Wall(1, 20)) + "JANE ROE: hello, wall\r\n");
  std::vector<std::string> shown = Wall(7, 20);
  shown.push_back("JANE ROE: hello, wall");
  EXPECT_EQ(call.FileText("wall.bul"), Lines(shown));
  // The drop file went back to the board, and the sysop's screen has the wall.
  EXPECT_NE(call.FileText("DOOR.SYS").find("JANE ROE"), std::string::npos);
  EXPECT_TRUE(call.ScreenShows("Thank you for using Oneliners")) << call.ScreenRow(1);
}

// What the wall keeps of a typed line.
TEST_F(Oneliners, TypedLinesAreKeptPrintableAndAtMostSixtyCharacters) {
  struct Case {
    std::string typed, kept;
  } cases[] = {
      {"  spaced out  \r", "spaced out"},
      {std::string(70, 'x'), std::string(60, 'x')},  // input ends at the 60th
      {"x@y@z^w^\r", "x@y@z^w^"},                    // markers stay text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(oneliners::Clean(c.typed), c.kept);
  }
  call.CallerTypes("y").CallerTypes(cases[1].typed).CallerPressesEnter();
  EXPECT_EQ(call.Run(oneliners::RunOneliners), 0);
  EXPECT_EQ(oneliners::LastLines("wall.txt", 1), std::vector<std::string>{"JANE ROE: " + cases[1].kept});
}

// Declining, an empty line and a hang-up while typing leave the wall as it was.
TEST(OnelinersLeft, NothingIsWrittenWhenTheCallerDeclinesOrLeaves) {
  struct Case {
    const char* name;
    std::function<void(SimulatedCall&)> steps;
    const char* shown;  // on the sysop's screen at the end
  } cases[] = {
      {"declines", [](SimulatedCall& c) { c.CallerTypes("N").CallerPressesEnter(); }, "Thank you for using"},
      {"adds nothing", [](SimulatedCall& c) { c.CallerTypes("Y").CallerPressesEnter().CallerPressesEnter(); },
       "Thank you for using"},
      {"hangs up", [](SimulatedCall& c) { c.CallerTypes("Y").CallerTypes("half a li").CallerHangsUp(); },
       "Carrier lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedCall call("oneliners.cfg");
    SetUpNode(call);
    c.steps(call);
    EXPECT_EQ(call.Run(oneliners::RunOneliners), 0);
    EXPECT_EQ(call.FileText("wall.txt"), Lines(Wall(1, 20)));
    EXPECT_FALSE(std::filesystem::exists(call.Dir() / "wall.bul"));
    EXPECT_TRUE(call.ScreenShows(c.shown)) << call.ScreenRow(10);
    // Well before the input's time limit: the door did not wait it out.
    EXPECT_LT(call.Elapsed(), 60);
  }
}

}  // namespace
