// Whole calls over the line's own stages: a raw telnet connection, and a
// caller whose terminal uses XON/XOFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <hatchwork/testing.h>

#include "caller/door_context.h"
#include "framework/input.h"
#include "framework/output.h"
#include "framework/prompts.h"
#include "framework/run.h"
#include "framework/session.h"
#include "platform/telnet.h"

namespace hatchwork {
namespace {

// A node whose door asks for a name and greets the caller with it.
void SetUpNode(testing::SimulatedCall& call) {
  call.File("door.cfg", "DOOR.SYS\r\nThe Test Board\r\nx\r\ny\r\n");
  call.File("DOOR.SYS", testing::SampleDoorSys("JANE ROE"));
}

struct Seen {
  std::string name;
  std::string wireAfterName;  // the wire when the name was in
};

// maxLength 0: the name ends with Enter only.
int AskName(testing::SimulatedCall& call, Seen& seen, int16_t maxLength = 20) {
  return call.Run([&] {
    return RunDoor(CurrentSession(), [&](Session& session) {
      Show(session, "Name\xFF? ", 15);
      GetInput(session, maxLength, 0, 10, 0);
      seen.name = session.door.inputLine;
      seen.wireAfterName = call.Wire();
      Show(session, "Hello " + seen.name, 15);
      PauseForEnter(session);
    });
  });
}

// The data a client gets out of a telnet wire.
std::string TelnetData(const std::string& wire) {
  platform::TelnetCodec client(false);
  std::string data, replies;
  client.Decode(wire, data, replies);
  return data;
}

std::string WithoutFlowControl(std::string wire) {
  std::erase_if(wire, [](char c) { return c == '\x11' || c == '\x13'; });
  return wire;
}

TEST(LineCalls, ACallOverTelnetNegotiatesAndCarriesEveryByte) {
  using namespace platform::telnet;
  const std::string iac(1, static_cast<char>(kIac));
  testing::SimulatedCall call("door.cfg");
  SetUpNode(call);
  // The client has asked for echo before the door opens the line; Enter
  // comes as CR NUL.
  call.Sim().LineBytesAt(0, iac + static_cast<char>(kDo) + static_cast<char>(kEcho));
  call.CallerOnTelnet().CallerTypes(std::string("Jane\r\0", 6)).CallerTypes(std::string("\r\0", 2));
  Seen seen;
  EXPECT_EQ(AskName(call, seen), 0);
  EXPECT_EQ(seen.name, "Jane") << "decoded before the door reads it";
  EXPECT_TRUE(call.CallerSaw({"Hello Jane", "ENTER"})) << call.Received();

  const std::string& wire = call.Wire();
  auto command = [&](uint8_t verb, uint8_t option) {
    return iac + static_cast<char>(verb) + static_cast<char>(option);
  };
  const std::string opening =
      command(kWill, kEcho) + command(kWill, kSga) + command(kWill, kBinary) + command(kDo, kBinary);
  EXPECT_EQ(wire.substr(0, opening.size()), opening)
      << "the client's request answered, then the door's own requests but that one";
  EXPECT_NE(wire.find("Name\xFF\xFF? "), std::string::npos) << "the door's 255 doubled";
  EXPECT_EQ(TelnetData(wire), call.Received()) << "the client gets the door's bytes, each one";
}

TEST(LineCalls, TheCallersXoffHoldsTheDoorsOutputUntilXon) {
  testing::SimulatedCall call("door.cfg");
  SetUpNode(call);
  call.CallerTypes("\x13Jane\r").Silence(30).CallerTypes("\x11").CallerPressesEnter();
  Seen seen;
  EXPECT_EQ(AskName(call, seen), 0);
  EXPECT_EQ(seen.name, "Jane") << "XON and XOFF are no keys";
  EXPECT_NE(seen.wireAfterName.find("Name\xFF? "), std::string::npos);
  EXPECT_EQ(seen.wireAfterName.find("Jane"), std::string::npos) << "the echo waits for XON";
  EXPECT_TRUE(call.CallerSaw({"Jane", "Hello Jane", "ENTER"}));
  EXPECT_EQ(WithoutFlowControl(call.Wire()), call.Received()) << "held, then all of it, in order";
}

TEST(LineCalls, ACallerWhoFloodsTheLineIsAskedToPauseAndToGoOn) {
  testing::SimulatedCall call("door.cfg");
  SetUpNode(call);
  // More than the door's queue asks to pause at, all at once, and no more
  // than it holds.
  const std::string flood(1700, 'k');
  call.CallerTypes(flood).CallerPressesEnter().CallerPressesEnter();
  Seen seen;
  EXPECT_EQ(AskName(call, seen, 0), 0);
  EXPECT_EQ(seen.name, flood) << "nothing lost";

  const std::string& wire = call.Wire();
  const size_t pause = wire.find('\x13'), resume = wire.find('\x11');
  ASSERT_NE(pause, std::string::npos) << "XOFF once the flood passed the mark";
  ASSERT_NE(resume, std::string::npos) << "XON once the queue was read down";
  EXPECT_LT(pause, wire.find("kkkk")) << "the XOFF goes ahead of the echo";
  EXPECT_LT(pause, resume);
  EXPECT_EQ(WithoutFlowControl(wire), call.Received());
}

}  // namespace
}  // namespace hatchwork
