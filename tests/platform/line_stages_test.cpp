// The line's pure stages: the receive queue and its flow marks, the output
// gathering with its control byte, and the filter chain with a codec in
// the slot nearest the wire.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/byte_filter.h"
#include "platform/line_test_support.h"
#include "platform/output_gather.h"
#include "platform/receive_queue.h"

namespace hatchwork::platform {
namespace {

using Flow = ReceiveQueue::Flow;
using testing::EscapeCodec;

TEST(ReceiveQueue, FlowMarksWhetherTheCallerBurstsOrTypesSlowly) {
  struct Case {
    const char* name;
    size_t chunk;  // bytes per arrival
  };
  // Every row pushes 2048 bytes in all, which fills the queue exactly. Only the size of the
  // arrivals differs.
  const Case cases[] = {{"one burst", 2048}, {"typed one by one", 1}, {"pasted in sevens", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiveQueue q;
    size_t pushed = 0, pausedAt = 0;
    int pauses = 0;
    while (pushed < 2048) {
      // The last arrival is cut to fit: 292 sevens make 2044 bytes, leaving 4.
      const size_t n = std::min(c.chunk, 2048 - pushed);
      // Push returns how many bytes it had to drop.
      ASSERT_EQ(q.Push(std::string(n, 'x')), 0u);
      pushed += n;
      // TakeFlow hands a request over once and then gives kNone, so a second pause here would mean
      // the queue had asked again.
      if (Flow f = q.TakeFlow(); f == Flow::kPause) {
        ++pauses;
        pausedAt = pushed;
      } else {
        ASSERT_EQ(f, Flow::kNone);
      }
    }
    EXPECT_EQ(pauses, 1) << "asked once";
    EXPECT_GT(pausedAt, ReceiveQueue::kPauseAbove);
    // The mark is looked at after each arrival, so the pause may come up to one chunk late. With
    // single bytes the two bounds leave only kPauseAbove + 1.
    EXPECT_LE(pausedAt, ReceiveQueue::kPauseAbove + c.chunk) << "as soon as the mark was passed";
    EXPECT_TRUE(q.Full());
    EXPECT_EQ(q.Push("more"), 4u) << "a full queue drops";

    size_t popped = 0, resumedAt = 0;
    // Tests whether there was a byte, not its value, so a queued zero would not end the loop.
    while (q.Pop()) {
      ++popped;
      if (q.TakeFlow() == Flow::kResume) resumedAt = q.Size();
    }
    EXPECT_EQ(popped, 2048u);
    EXPECT_EQ(resumedAt, ReceiveQueue::kResumeBelow - 1) << "resume once below the low mark";
    EXPECT_EQ(q.TakeFlow(), Flow::kNone);
  }
}

TEST(ReceiveQueue, KeepsOrderAcrossTheRingAndClearingResumes) {
  ReceiveQueue q;
  std::string sent, got;
  // Each round leaves 100 bytes behind, so the next one peaks at 1600 and nothing is dropped. The
  // five rounds move 7500 bytes through 2048 places, which makes the ring wrap several times.
  for (int round = 0; round < 5; ++round) {
    std::string part;
    // The alphabet runs on across rounds instead of restarting, so lost or swapped bytes show up
    // in the comparison.
    for (int i = 0; i < 1500; ++i) part += static_cast<char>('a' + (round * 1500 + i) % 26);
    q.Push(part);
    sent += part;
    while (q.Size() > 100) got += static_cast<char>(*q.Pop());
  }
  while (auto b = q.Pop()) got += static_cast<char>(*b);
  EXPECT_EQ(got, sent);

  (void)q.TakeFlow();
  // The queue is empty and its old request taken, so this push alone brings the pause.
  q.Push(std::string(1600, 'y'));
  EXPECT_EQ(q.TakeFlow(), Flow::kPause);
  q.Clear();
  EXPECT_EQ(q.TakeFlow(), Flow::kResume) << "a flush lets the caller go on";
  EXPECT_TRUE(q.Empty());
}

TEST(OutputGather, ControlGoesFirstAndIsNeverLost) {
  OutputGather g;
  g.Append("screen");
  // The argument says whether the caller holds the output. A control byte is offered either way,
  // gathered bytes only when it is false.
  EXPECT_EQ(g.Next(false), "screen");
  g.Written(2);
  EXPECT_EQ(g.Next(false), "reen") << "a partial write keeps the rest";
  g.SetControl(0x13);
  EXPECT_EQ(g.Next(false), "\x13") << "ahead of the gathered bytes";
  g.SetControl(0x11);
  EXPECT_EQ(g.Next(true), "\x11") << "the newer control replaces one not written; it goes while held";
  g.Written(0);
  EXPECT_EQ(g.Next(true), "\x11") << "no room: still there";
  // Written counts against what Next offered last, here the control byte, so `reen` stays whole.
  g.Written(1);
  EXPECT_FALSE(g.HasControl());
  EXPECT_EQ(g.Next(true), "") << "held by the caller's XOFF";
  EXPECT_FALSE(g.Pending(true));
  EXPECT_TRUE(g.Pending(false));
  // The four bytes left of `screen`, which were kept through the hold.
  g.Written(4);
  EXPECT_EQ(g.Size(), 0u);
  EXPECT_FALSE(g.Pending(false));
}

TEST(OutputGather, ASlowReaderGetsEveryByteInOrder) {
  OutputGather g;
  std::string sent, got;
  // Each turn adds 37 bytes and takes at most 29, so the backlog grows by 8 or more a turn, to at
  // least 24,000 bytes, and partial writes keep ending inside a piece.
  for (int i = 0; i < 3000; ++i) {
    std::string piece(37, static_cast<char>('A' + i % 26));
    g.Append(piece);
    sent += piece;
    std::string_view next = g.Next(false);
    const size_t n = std::min<size_t>(next.size(), 29);
    got.append(next.substr(0, n));
    g.Written(n);
  }
  while (g.Size() > 0) {
    got.append(g.Next(false));
    // Nothing was written since the line above, so Next offers the same bytes again and its size
    // is the amount just copied.
    g.Written(g.Next(false).size());
  }
  EXPECT_EQ(got, sent);
}

// A door-side stage that answers "?" with a 0xFF, which the codec must
// escape on its way out.
class AskingStage : public ByteFilter {
 public:
  // Appends to both strings without clearing them, because the caller may be collecting over
  // several reads.
  void Receive(std::string_view wire, std::string& data, std::string& replies) override {
    for (char c : wire) {
      if (c == '?')
        replies.push_back('\xFF');
      else
        data.push_back(c);
    }
  }
};

TEST(FilterChain, StagesRunInWireOrderBothWays) {
  FilterChain chain;
  auto flow = std::make_unique<XonXoffFilter>();
  // Taken before the move, since the chain owns the filter afterwards. The pointer is good for as
  // long as the chain lives.
  XonXoffFilter* xon = flow.get();
  chain.AddNearDoor(std::move(flow));
  // Nearest the wire, the codec sees received bytes first and sent bytes last. The flow filter
  // therefore looks for XOFF only in decoded data.
  chain.AddNearWire(std::make_unique<EscapeCodec>());

  struct Case {
    const char* name;
    // Each string is one read. Some literals are split because a following b would be taken as
    // part of the hex escape.
    std::vector<std::string> arrivals;
    std::string data, replies;
    bool paused;
  };
  const Case cases[] = {
      {"escaped 255 is one data byte",
       {"a\xFF\xFF"
        "b"},
       "a\xFF"
       "b",
       "",
       false},
      {"escape split across reads",
       {"a\xFF",
        "\xFF"
        "b"},
       "a\xFF"
       "b",
       "",
       false},
      {"a command is answered, not data", {"\xFF?x"}, "x", "\xFF!", false},
      {"XOFF behind the codec pauses",
       {"a\x13"
        "b"},
       "ab",
       "",
       true},
      {"XON after XOFF resumes", {"\x13", "c\x11"}, "c", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one chain, so an open escape or a pause from the row before must be cleared
    // first.
    chain.Resync();
    xon->Resume();
    std::string data, replies;
    // The results gather over all reads of a row, and the checks below look at the sum.
    for (const std::string& a : c.arrivals) chain.Receive(a, data, replies);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(xon->Paused(), c.paused);
  }

  std::string wire;
  chain.Send("x\xFFy", wire);
  EXPECT_EQ(wire, "x\xFF\xFFy") << "the codec escapes what the door sends";
  // This rests on the command row above having run: the codec still remembers it, although later
  // rows called Resync.
  EXPECT_EQ(chain.Greeting(), "") << "the peer has sent a command: no greeting";
}

TEST(FilterChain, RepliesOfADoorSideStageAreEncodedByTheCodec) {
  FilterChain chain;
  chain.AddNearDoor(std::make_unique<AskingStage>());
  chain.AddNearWire(std::make_unique<EscapeCodec>());
  std::string data, replies;
  chain.Receive("a?b", data, replies);
  EXPECT_EQ(data, "ab");
  // The stage's single 0xFF is doubled. Sent as it is, it would look to the peer like the start of
  // a command.
  EXPECT_EQ(replies, "\xFF\xFF");
}

TEST(FilterChain, EmptyChainPassesEverything) {
  FilterChain chain;
  std::string data, replies, wire;
  // The length is explicit because the first byte is a NUL. With no stage in the chain, XON, XOFF
  // and 0xFF are ordinary data.
  chain.Receive(std::string("\x00\x11\x13\xFF", 4), data, replies);
  EXPECT_EQ(data, std::string("\x00\x11\x13\xFF", 4));
  chain.Send("\xFF", wire);
  EXPECT_EQ(wire, "\xFF");
  EXPECT_EQ(chain.Greeting(), "");
}

}  // namespace
}  // namespace hatchwork::platform
