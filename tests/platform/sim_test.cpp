/*
 * Runs the simulated platform on its own clock and the built-in DOS commands on real files. A
 * simulator test schedules events or sets the start time, moves the clock by waiting or advancing,
 * then reads the clock and the state left behind. The command test depends on its order, since
 * each command finds the files the earlier ones left.
 */
#include "platform/memory/sim.h"

#include <gtest/gtest.h>

#include "platform/dos_commands.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace hatchwork::platform {
namespace {

TEST(SimPlatform, WaitsJumpToTheNextEventOrTheDeadline) {
  SimPlatform sim;
  sim.KeysAt(12.0, "A");
  sim.WaitUntil(5.0, kWaitKeyboard);
  EXPECT_DOUBLE_EQ(sim.Monotonic(), 5.0);
  EXPECT_FALSE(sim.ReadKey());
  // The key due at 12 comes before the deadline, so the wait ends there and not at 100.
  sim.WaitUntil(100.0, kWaitKeyboard);
  EXPECT_DOUBLE_EQ(sim.Monotonic(), 12.0);
  EXPECT_EQ(sim.ReadKey()->code, "A");
  // The only key has been read, so nothing is left to end a wait this long, and it throws instead
  // of jumping to 1e300.
  EXPECT_THROW(sim.WaitUntil(1e300, kWaitKeyboard), SimulationStalled);
}

TEST(SimPlatform, ClockCrossesMidnightIntoTheNextDay) {
  SimPlatform sim;
  sim.SetStartTime(LocalTime{1992, 12, 31, 23, 59, 50, 0});
  // Ten seconds reach midnight and the other five fall in the new year.
  sim.Advance(15);
  LocalTime t = sim.Now();
  EXPECT_EQ(DateText(t), "01-01-1993");
  EXPECT_EQ(TimeText(t), "00:00:05");
  EXPECT_DOUBLE_EQ(t.secondsSinceMidnight, 5);
}

TEST(SimPlatform, CarrierDropStopsSendingAndRaisesTheEvent) {
  SimPlatform sim;
  sim.Open(LineSettings{});
  sim.CarrierDropAt(40);
  sim.Send("hello");
  sim.WaitUntil(100, kWaitLine);
  EXPECT_DOUBLE_EQ(sim.Monotonic(), 40);
  EXPECT_TRUE(sim.HungUp());
  sim.Send("lost");
  EXPECT_EQ(sim.sent, "hello");
  EXPECT_TRUE(sim.HungUp());
}

TEST(DosCommands, BuiltinsActOnFilesAndTheRestIsExternal) {
  hatchwork::testing::TempDir dir;
  hatchwork::testing::WriteFile("tolbo.def", "template");
  std::string external;
  EXPECT_TRUE(RunBuiltin("if not exist dszlog.log copy tolbo.def dszlog.log", external));
  EXPECT_EQ(ReadWholeFile("dszlog.log"), "template");
  EXPECT_TRUE(RunBuiltin("if exist dszlog.log del dszlog.log", external));
  EXPECT_FALSE(FileExists("dszlog.log"));
  EXPECT_TRUE(RunBuiltin("del dszlog.log", external));  // silent when missing
  EXPECT_FALSE(RunBuiltin("dsz port  2 handshake both sz form.txt", external));
  EXPECT_EQ(external, "dsz port  2 handshake both sz form.txt");
  // The condition holds, so only the command behind it is handed back for running outside.
  EXPECT_FALSE(RunBuiltin("if exist tolbo.def dsz x", external));
  EXPECT_EQ(external, "dsz x");
}

}  // namespace
}  // namespace hatchwork::platform
