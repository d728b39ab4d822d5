// Whole calls of the door for callers whose terminals decode UTF-8, on the
// in-memory platform: every screen reads the same through the CP437 table
// as a CP437 caller's, the sysop sees the same, and the transfer is run
// as for anybody.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "door/tollbooth.h"
#include "hatchwork/testing.h"
#include "platform/charset.h"
#include "platform/screen.h"

namespace hatchwork::tollbooth {
namespace {

using platform::Charset;
using testing::SimulatedCall;

const std::string kCharsetProbe = "\x1b[s\r\xE2\x8C\x82\x1b[6n\r   \x1b[u";
const std::string kOkLog = "Z  2048 19200 bps 1800 cps 0 errors 0 1024 form.txt 0\r\n";

struct CallResult {
  int status = -1;
  std::string sent;   // the door's bytes
  std::string wire;   // as they went on the line
  std::string shown;  // what the caller's terminal shows, as CP437
  std::vector<std::string> screen;
  std::string record;
  Charset learnt = Charset::kCp437;
};

// A call to the upgrade: the caller types an e acute at the menu (which
// the door ignores), then downloads with ZMODEM.
CallResult Call(const std::string& setting, Charset terminal) {
  SimulatedCall call("tollbooth.cfg");
  call.File("tollbooth.cfg",
            "DOOR.SYS\r\nTest Board\r\nx\r\ny\r\nrecord.txt\r\nform.txt\r\n50\r\nbulletin.txt\r\n");
  call.File("DOOR.SYS", testing::SampleDoorSys("JO SMITH"));
  call.File("record.txt",
            "Jo Smith\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n10\r\n13\r\n"
            "14\r\n15\r\n16\r\n 0\r\n 0\r\n");
  call.File("form.txt", std::string(2048, 'f'));
  call.File("tolbo.def", "E no log\r\n");
  call.Sim().onExternalCommand = [&call](const std::string& line) {
    if (line.rfind("dsz ", 0) == 0) call.File("dszlog.log", kOkLog);
  };
  if (!setting.empty()) call.Setting("HATCHWORK_CHARSET", setting);
  call.CallerHasTerminal(terminal);
  const std::string eAcute = terminal == Charset::kUtf8 ? "\xC3\xA9" : "\x82";
  call.CallerPressesEnter().CallerTypes(eAcute).CallerTypes("A").CallerPressesEnter();
  call.CallerTypes("z").CallerTypes("b").CallerPressesEnter();
  CallResult r;
  std::optional<Session> session;
  r.status = call.Run([&session](const platform::Platform& platform) {
    session.emplace(platform);
    return RunTollboothIn(*session);
  });
  r.sent = call.Received();
  r.wire = call.Wire();
  r.shown = call.ReceivedAsCp437();
  for (int row = 1; row <= platform::ScreenModel::kRows; ++row) r.screen.push_back(call.ScreenRow(row));
  r.record = call.FileText("record.txt");
  r.learnt = session->door.terminal.charset;
  return r;
}

std::string Without(std::string text, const std::string& part) {
  if (size_t at = text.find(part); at != std::string::npos) text.erase(at, part.size());
  return text;
}

TEST(Utf8Caller, EveryScreenReadsTheSameAsForACp437Caller) {
  const CallResult today = Call("", Charset::kCp437);
  ASSERT_EQ(today.status, exit_status::kNormal);
  ASSERT_NE(today.wire.find("\xDA\xC4\xC4"), std::string::npos);  // the splash's frame, in CP437
  ASSERT_EQ(today.wire, today.sent);
  ASSERT_NE(today.record.find("\r\n50\r\n"), std::string::npos);

  struct Case {
    const char* name;
    std::string setting;
    Charset terminal;
    Charset learnt;
    bool probed;
  };
  const std::vector<Case> cases = {
      {"utf8 set", "utf8", Charset::kUtf8, Charset::kUtf8, false},
      {"auto, UTF-8 terminal", "auto", Charset::kUtf8, Charset::kUtf8, true},
      {"auto, CP437 terminal", "auto", Charset::kCp437, Charset::kCp437, true},
      {"cp437 set", "cp437", Charset::kCp437, Charset::kCp437, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CallResult r = Call(c.setting, c.terminal);
    EXPECT_EQ(r.status, exit_status::kNormal);
    EXPECT_EQ(r.learnt, c.learnt);
    EXPECT_EQ(r.wire.find(kCharsetProbe) != std::string::npos, c.probed);
    // The door wrote the same; the line changed it for a UTF-8 caller only.
    EXPECT_EQ(Without(r.sent, kCharsetProbe), today.sent);
    if (c.learnt == Charset::kUtf8) {
      EXPECT_NE(r.wire.find("\xE2\x94\x8C\xE2\x94\x80"), std::string::npos);  // the frame, in UTF-8
      // The probe's own character has no CP437 form of 128 or up.
      EXPECT_EQ(Without(r.shown, "\x1b[s\r?\x1b[6n\r   \x1b[u"), today.wire);
    } else {
      EXPECT_EQ(r.shown, r.wire);
      EXPECT_EQ(Without(r.wire, kCharsetProbe), today.wire);
    }
    EXPECT_EQ(r.screen, today.screen);
    EXPECT_EQ(r.record, today.record);
  }
}

TEST(Utf8Caller, AnUnknownSettingEndsTheStartWithItsName) {
  for (const char* name : {"HATCHWORK_CHARSET", "HATCHWORK_PROBE"}) {
    SCOPED_TRACE(name);
    SimulatedCall call("tollbooth.cfg");
    call.File("tollbooth.cfg",
              "DOOR.SYS\r\nTest Board\r\nx\r\ny\r\nrecord.txt\r\nform.txt\r\n50\r\nbulletin.txt\r\n");
    call.File("DOOR.SYS", testing::SampleDoorSys("JO SMITH"));
    call.Setting(name, "latin1");
    EXPECT_EQ(call.Run(RunTollbooth), exit_status::kStartupFailure);
    ASSERT_EQ(call.Sim().standardError.size(), 1u);
    EXPECT_EQ(call.Sim().standardError[0].find(std::string("tollbooth: ") + name + "=latin1 is "), 0u)
        << call.Sim().standardError[0];
    EXPECT_EQ(call.Sim().opens.size(), 0u);  // no line was opened
    EXPECT_EQ(call.Wire(), "");
  }
}

}  // namespace
}  // namespace hatchwork::tollbooth
