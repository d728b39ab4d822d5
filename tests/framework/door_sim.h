// A door on the in-memory platform for the input, event and console tests:
// a fresh context, nothing armed, the local display on, the output at the
// top left.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/events.h"
#include "framework/internal.h"
#include "framework/session.h"
#include "framework/startup.h"
#include "platform/memory/sim.h"

namespace hatchwork::testing {

class DoorSim : public ::testing::Test {
 protected:
  DoorSim() : session((sim.Install(), StartFreshSession(), CurrentSession())) {
    RegisterFrameworkEventHandlers(session);
    DoorContext& door = session.door;
    door.displayOn = true;
    door.outputRow = 1;
    door.outputColumn = 1;
    door.baudRate = "LOCAL";
    door.localMode = true;
    door.timeLeftAtStart = 60;
    StartAt(10, 0, 0);
  }

  // The clock at t = 0; the door and the logon start then.
  void StartAt(int hour, int minute, int second) {
    sim.SetStartTime(platform::LocalTime{1992, 12, 21, hour, minute, second, 0});
    Door().doorStartMinute = static_cast<int16_t>(hour * 60 + minute);
    Door().logonMinute = Door().doorStartMinute;
    Door().doorStartMonotonic = sim.Monotonic();
    Door().doorStartSecond = second;
    Door().lastKeyTime = sim.Monotonic();
  }
  // A test may have replaced the session it began with.
  ~DoorSim() override { ResetEvents(CurrentSession()); }

  // A caller on the line, plain text (no ANSI, no colour).
  void Remote() {
    Door().localMode = false;
    Door().baudRate = "2400";
    Door().comPort = 2;
    sim.Open(platform::LineSettings{});
    sim.opens.clear();
  }

  // Everything start-up arms, for a remote or a local call.
  void ArmAll() {
    ArmEvent(session, EventKind::kHotKeys);
    ArmEvent(session, EventKind::kTimeWatch);
    if (!Door().localMode) ArmEvent(session, EventKind::kCarrier);
  }

  // Runs body and returns the exit status it ended the program with, or
  // nothing when it returned.
  static std::optional<int> EndStatus(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return std::nullopt;
  }

  std::string Row(int row) const { return sim.screen.RowText(row); }
  // A row without its trailing blanks.
  std::string RowTrimmed(int row) const {
    std::string text = Row(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  platform::SimPlatform sim;
  // The call under test.
  Session& session;
};

}  // namespace hatchwork::testing
