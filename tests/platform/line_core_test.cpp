// The line core on its own, fed as a transport feeds it: received bytes,
// hang-ups and room to write.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/line_core.h"
#include "platform/line_test_support.h"

namespace hatchwork::platform {
namespace {

using testing::EscapeCodec;

// Writes what the core lets go, as a transport with room for `room` bytes.
std::string WriteOut(LineCore& core, size_t room = std::string::npos) {
  // The core may offer its output in several pieces, such as a control byte and then the gathered
  // text, so this asks again until nothing is offered or the room is used up. Held output is
  // offered as empty, which also ends the loop.
  std::string wire;
  for (std::string_view w = core.ToWrite(); !w.empty() && wire.size() < room; w = core.ToWrite()) {
    const std::string_view part = w.substr(0, room - wire.size());
    wire.append(part);
    // Only the part that fitted is reported, so the core must offer the remainder next time.
    core.Wrote(part.size());
  }
  return wire;
}

std::string TakeAll(LineCore& core) {
  std::string got;
  while (std::optional<uint8_t> b = core.TakeByte()) got.push_back(static_cast<char>(*b));
  return got;
}

TEST(LineCore, TheQueuesMarksAskForPausesAsTheLineAllows) {
  struct Case {
    const char* name;
    bool codec, xonXoff;
    const char* pause;   // on the wire when the pause mark is passed
    const char* resume;  // when reading brought the queue below the resume mark
  } cases[] = {
      {"raw, XON/XOFF", false, true, "\x13", "\x11"},
      {"raw, RTS/CTS only", false, false, "", ""},
      {"behind a codec", true, true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineCore core;
    // A null codec means a raw line, where the core may put its own XOFF and XON bytes on the wire
    // if the flag allows it.
    core.Start(c.codec ? std::make_unique<EscapeCodec>() : nullptr, c.xonXoff);
    core.Send("screen");
    // One byte more than the mark, the smallest amount that asks for a pause.
    core.Received(std::string(ReceiveQueue::kPauseAbove + 1, 'k'));
    EXPECT_EQ(core.TakeHold(), std::optional<bool>(true)) << "the caller is held back either way";
    EXPECT_EQ(core.TakeHold(), std::nullopt) << "once";
    EXPECT_EQ(WriteOut(core), std::string(c.pause) + "screen") << "the control goes ahead";
    // The queue holds kPauseAbove + 1 bytes, so taking this many leaves kResumeBelow - 1, just
    // under the resume mark.
    for (size_t i = 0; i < ReceiveQueue::kPauseAbove + 2 - ReceiveQueue::kResumeBelow; ++i)
      ASSERT_TRUE(core.TakeByte());
    EXPECT_EQ(core.TakeHold(), std::optional<bool>(false));
    EXPECT_EQ(WriteOut(core), c.resume);
  }
}

TEST(LineCore, TheCallersXoffHoldsOutputButNotTheLinesOwnControls) {
  LineCore core;
  core.Start(nullptr, true);
  // The XOFF is acted on and not queued, so only the `a` takes up room and ReadWanted is one short
  // of the full size.
  core.Received("a\x13");
  core.Send("held");
  EXPECT_TRUE(core.Held());
  EXPECT_EQ(WriteOut(core), "");
  EXPECT_EQ(core.ReadWanted(), ReceiveQueue::kSize - 1);

  // One byte too many: `a` is already queued, so the last x is dropped.
  core.Received(std::string(ReceiveQueue::kSize, 'x'));
  EXPECT_TRUE(core.QueueFull());
  EXPECT_EQ(core.ControlToWrite(), "\x13") << "our own XOFF goes while the caller holds us";
  EXPECT_EQ(WriteOut(core), "\x13");
  EXPECT_GT(core.ReadWanted(), 0u) << "a full queue is read on: the caller's XON must be seen";
  // The queue is full, so the text is lost, but the XON behind it must still be found and release
  // the output.
  core.Received("dropped\x11");
  EXPECT_FALSE(core.Held());
  EXPECT_EQ(WriteOut(core), "held");
  EXPECT_EQ(core.ReadWanted(), 0u) << "nothing held: a full queue waits for the door";
  EXPECT_EQ(TakeAll(core), "a" + std::string(ReceiveQueue::kSize - 1, 'x')) << "the overrun dropped";
}

TEST(LineCore, APartialWriteKeepsTheRestInOrder) {
  LineCore core;
  core.Start(std::make_unique<EscapeCodec>(), false);
  core.Greet();
  // The literal is split because c and d are hex digits and would otherwise extend the \xFF
  // escape.
  core.Send(
      "ab\xFF"
      "cd");
  // Room for 4 of the 11 bytes on the wire: five of greeting, then ab, the doubled escape and cd.
  std::string wire = WriteOut(core, 4);
  EXPECT_EQ(wire, "hell");
  EXPECT_TRUE(core.WantsToWrite());
  wire += WriteOut(core);
  EXPECT_EQ(wire,
            "helloab\xFF\xFF"
            "cd")
      << "greeting first, the door's escape doubled";
  EXPECT_FALSE(core.WantsToWrite());
}

TEST(LineCore, AnswersAndGreetingFollowWhatThePeerSaidFirst) {
  LineCore core;
  core.Start(std::make_unique<EscapeCodec>(), true);
  // Holds data, a complete command (the escape and ?), more data, and an escape left open at the
  // end of the read.
  core.Received("x\xFF?y\xFF");
  core.Greet();
  EXPECT_EQ(WriteOut(core), "\xFF!") << "answered; the peer spoke first, so no greeting";
  // The first byte completes the open escape, and the pair becomes a single 0xFF of data.
  core.Received("\xFFz");
  EXPECT_EQ(TakeAll(core), "xy\xFFz") << "an escape split over two reads";
}

TEST(LineCore, AHangUpDropsTheOutputAndEndsBothWays) {
  LineCore core;
  core.Start(nullptr, true);
  core.Received("ab");
  core.Send("unsent");
  core.HangUp();
  EXPECT_TRUE(core.HungUp());
  EXPECT_EQ(WriteOut(core), "");
  // Both directions are tried again after the hang-up, since neither may start to gather bytes
  // anew. The queued ab is gone as well.
  core.Send("more");
  core.Received("cd");
  EXPECT_EQ(core.Gathered(), 0u);
  EXPECT_EQ(core.ReadWanted(), 0u);
  EXPECT_EQ(TakeAll(core), "") << "a caller who is gone answers nothing";

  core.Start(nullptr, true);
  EXPECT_FALSE(core.HungUp()) << "a line opened again has its carrier";
}

TEST(LineCore, ResyncForgetsAHalfSequenceTheCallersXoffAndTheQueue) {
  LineCore core;
  core.Start(std::make_unique<EscapeCodec>(), true);
  // Sets up all three things to forget: queued text, an XOFF and an open escape.
  core.Received("typed\x13\xFF");
  core.Send("after");
  core.Resync();
  EXPECT_FALSE(core.Held());
  EXPECT_FALSE(core.Queued());
  // With the escape still open this would count as a command, giving an answer on the wire and no
  // data.
  core.Received("?");
  EXPECT_EQ(TakeAll(core), "?") << "the escape before the program ran is forgotten";
  // Resync leaves output alone: what was sent before it still goes out.
  EXPECT_EQ(WriteOut(core), "after");
}

TEST(LineCore, ARelayPassesEveryByteBehindWhatItHoldsAndNothingIsQueued) {
  LineCore core;
  core.Start(std::make_unique<EscapeCodec>(), false);
  std::string forProgram = "held";
  // Of the last four bytes, the first two are one escaped 0xFF and the other two a command. The
  // program therefore gets one 0xFF, and the answer goes back to the caller.
  const std::string burst = std::string(3 * ReceiveQueue::kSize, 'z') + "\xFF\xFF\xFF?";
  // Pass appends, so bytes the program has not taken yet stay in front.
  core.Pass(burst, forProgram);
  EXPECT_EQ(forProgram, "held" + std::string(3 * ReceiveQueue::kSize, 'z') + "\xFF") << "no room limit";
  EXPECT_FALSE(core.Queued());
  EXPECT_EQ(core.TakeHold(), std::nullopt) << "no flow marks";
  core.Send("\xFF");
  EXPECT_EQ(WriteOut(core), "\xFF!\xFF\xFF") << "the answer, then the program's bytes in wire form";
}

TEST(LineCore, DroppedInputLetsTheCallerGoOn) {
  LineCore core;
  core.Start(nullptr, true);
  // Filling the queue passes the pause mark. The XOFF is then really written, and the caller needs
  // an XON to go on.
  core.Received(std::string(ReceiveQueue::kSize, 'f'));
  EXPECT_EQ(WriteOut(core), "\x13");
  (void)core.TakeHold();
  core.DropInput();
  EXPECT_FALSE(core.Queued());
  // The earlier hold was taken before the drop, so this can only be the release that DropInput
  // caused.
  EXPECT_EQ(core.TakeHold(), std::optional<bool>(false));
  EXPECT_EQ(WriteOut(core), "\x11");
}

}  // namespace
}  // namespace hatchwork::platform
