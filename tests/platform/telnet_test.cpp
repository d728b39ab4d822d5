/*
 * Feeds the Telnet codec byte streams and compares the two outputs of decoding: user data, and the
 * negotiation replies owed to the peer. Decoder state lives in the codec between calls, so the
 * same input must give the same outputs however it is cut. Further tests cover encoding, the
 * opening announcement, and exchanges in which replies are fed back as input. Those must come to
 * an end, whether the peer is a second codec or one that contradicts each answer.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hatchwork::platform {
namespace {

// Bytes from a list of values, so the cases read as the protocol's numbers.
std::string B(std::initializer_list<int> values) {
  // Appending byte by byte keeps zeros, at which a string made from a C literal would end.
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// These are ints because B takes ints. A byte read back from a string must go through uint8_t
// before it is compared with them, since 251 in a signed char is negative.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, GA = 249, AYT = 246;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

struct Result {
  std::string data, replies;
};

// The input in pieces cut at the given offsets.
Result DecodeInPieces(std::string_view input, const std::vector<size_t>& cuts) {
  // One codec serves all the pieces, so a command or a CR pair split by a cut can be finished by
  // the next call. Both outputs are appended to, not replaced.
  TelnetCodec codec;
  Result r;
  size_t start = 0;
  // Cuts must ascend and stay within the input: a smaller one would make cut - start wrap around,
  // and substr throws when it starts past the end.
  for (size_t cut : cuts) {
    codec.Decode(input.substr(start, cut - start), r.data, r.replies);
    start = cut;
  }
  codec.Decode(input.substr(start), r.data, r.replies);
  return r;
}

struct Case {
  const char* what;
  std::string input, data, replies;
};

const std::vector<Case>& Cases() {
  // Inputs and results are std::string because several hold zero bytes. In the stray IAC case, IAC
  // IAC and IAC 'x' both leave the subnegotiation open, and only IAC SE ends it, so 'z' is the
  // first data byte.
  static const std::vector<Case> cases = {
      {"plain text passes", "hello", "hello", ""},
      {"IAC IAC is one 255", B({'a', IAC, IAC, 'b'}), B({'a', 255, 'b'}), ""},
      {"a run of 255s", B({IAC, IAC, IAC, IAC, IAC, IAC}), B({255, 255, 255}), ""},
      {"CR NUL is one CR", B({'y', '\r', 0, 'n'}), "y\rn", ""},
      {"CR LF is one CR", "y\r\nn", "y\rn", ""},
      {"a bare CR stays", "y\rn", "y\rn", ""},
      {"CR CR LF keeps both CRs", "\r\r\n", "\r\r", ""},
      {"LF and NUL alone are data", B({'\n', 0, 'x'}), B({'\n', 0, 'x'}), ""},
      {"CR before IAC IAC: the 255 is kept", B({'\r', IAC, IAC}), B({'\r', 255}), ""},
      {"two-byte commands are consumed", B({'a', IAC, NOP, 'b', IAC, GA, IAC, AYT, 'c'}), "abc", ""},
      {"DO ECHO is agreed", B({IAC, DO, ECHO}), "", B({IAC, WILL, ECHO})},
      {"DO SGA is agreed", B({IAC, DO, SGA}), "", B({IAC, WILL, SGA})},
      {"DO BINARY is agreed", B({IAC, DO, BINARY}), "", B({IAC, WILL, BINARY})},
      {"WILL BINARY is agreed", B({IAC, WILL, BINARY}), "", B({IAC, DO, BINARY})},
      {"WILL SGA from the peer is refused", B({IAC, WILL, SGA}), "", B({IAC, DONT, SGA})},
      {"WILL ECHO from the peer is refused", B({IAC, WILL, ECHO}), "", B({IAC, DONT, ECHO})},
      {"DO of another option is refused", B({IAC, DO, LINEMODE}), "", B({IAC, WONT, LINEMODE})},
      {"WILL of another option is refused", B({IAC, WILL, NAWS, IAC, WILL, TTYPE}), "",
       B({IAC, DONT, NAWS, IAC, DONT, TTYPE})},
      {"DONT and WONT of what is off get no answer", B({IAC, DONT, ECHO, IAC, WONT, BINARY, IAC, DONT, 99}),
       "", ""},
      {"a repeated request is answered once",
       B({IAC, DO, ECHO, IAC, DO, ECHO, IAC, WILL, BINARY, IAC, WILL, BINARY}), "",
       B({IAC, WILL, ECHO, IAC, DO, BINARY})},
      {"DONT after agreeing turns it off once", B({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DONT, ECHO}), "",
       B({IAC, WILL, ECHO, IAC, WONT, ECHO})},
      {"WONT after agreeing turns it off once", B({IAC, WILL, BINARY, IAC, WONT, BINARY}), "",
       B({IAC, DO, BINARY, IAC, DONT, BINARY})},
      {"option 255 is an option, not an escape", B({IAC, DO, 255, 'x'}), "x", B({IAC, WONT, 255})},
      {"a subnegotiation is consumed", B({'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'b'}), "ab", ""},
      {"IAC IAC and a stray IAC inside a subnegotiation",
       B({IAC, SB, TTYPE, IAC, IAC, IAC, 'x', 1, IAC, SE, 'z'}), "z", ""},
      {"negotiation between text", B({'h', IAC, DO, SGA, 'i', '\r', 0}), "hi\r", B({IAC, WILL, SGA})},
  };
  return cases;
}

TEST(TelnetCodec, DecodesTheCasesWholeAndSplitAtEveryPoint) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    Result whole = DecodeInPieces(c.input, {});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.replies, c.replies);
    // Cuts run from 1 to size - 1, so both pieces hold at least one byte and each gap between two
    // bytes is tried.
    for (size_t cut = 1; cut < c.input.size(); ++cut) {
      Result split = DecodeInPieces(c.input, {cut});
      EXPECT_EQ(split.data, c.data) << "cut at " << cut;
      EXPECT_EQ(split.replies, c.replies) << "cut at " << cut;
    }
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < c.input.size(); ++cut) everyByte.push_back(cut);
    Result bytes = DecodeInPieces(c.input, everyByte);
    EXPECT_EQ(bytes.data, c.data) << "byte by byte";
    EXPECT_EQ(bytes.replies, c.replies) << "byte by byte";
  }
}

TEST(TelnetCodec, CarriageReturnsKeptWhenFoldingIsOff) {
  TelnetCodec codec(false);
  std::string data, replies;
  // Without folding, the NUL and LF after a CR stay in the data, while IAC IAC still becomes a
  // single 255.
  codec.Decode(B({'\r', 0, '\r', '\n', IAC, IAC}), data, replies);
  EXPECT_EQ(data, B({'\r', 0, '\r', '\n', 255}));
}

// A subnegotiation of any length, with IAC IAC and stray commands in it,
// is discarded up to its IAC SE: none of its bytes is data, and the bytes
// after it are, wherever the chunks are cut.
TEST(TelnetCodec, ASubnegotiationIsDiscardedUpToItsEndHoweverLong) {
  // The lengths lie closely around 1024 and then go far beyond it, so a limit on what the codec
  // stores for a subnegotiation would show. The body is longer than the count, as some steps add
  // two bytes: 1022 steps give 1027 bytes after the first two.
  for (size_t length : {size_t{0}, size_t{1}, size_t{1022}, size_t{1023}, size_t{1024}, size_t{1025},
                        size_t{3000}, size_t{100000}}) {
    SCOPED_TRACE(length);
    std::string body = B({TTYPE, 0});
    for (size_t i = 0; i < length; ++i)
      body += i % 500 == 7 ? B({IAC, IAC}) : i % 700 == 9 ? B({IAC, NOP}) : "A";
    // The tail after SE is seven bytes long, so the cut at size - 8 falls between IAC and SE, and
    // the one at size - 7 just behind SE. Cut 2 likewise splits the opening IAC SB.
    const std::string input = "m" + B({IAC, SB}) + body + B({IAC, SE}) + "after" + B({IAC, IAC});
    const std::string want = "mafter" + B({255});
    for (const std::vector<size_t>& cuts : {std::vector<size_t>{},
                                            {1},
                                            {2},
                                            {3, 700},
                                            {1026, 1027, 1028},
                                            {input.size() - 8, input.size() - 7}}) {
      // The shortest input has 14 bytes, so cuts such as 700 or 1026 do not fit and are passed
      // over.
      if (!cuts.empty() && cuts.back() >= input.size()) continue;
      Result r = DecodeInPieces(input, cuts);
      EXPECT_EQ(r.data, want) << "cuts at " << (cuts.empty() ? 0 : cuts[0]);
      EXPECT_EQ(r.replies, "");
    }
  }
  // The relay's codec, which keeps every CR, discards it the same way.
  TelnetCodec relay(false);
  std::string data, replies;
  relay.Decode(B({IAC, SB, TTYPE, 0}) + std::string(3000, 'A'), data, replies);
  // The 3000 CRs are still inside the subnegotiation begun by the call before, and are dropped
  // with it. Only the CR LF behind its IAC SE is data.
  relay.Decode(std::string(3000, '\r') + B({IAC, SE}) + "\r\n", data, replies);
  EXPECT_EQ(data, "\r\n");
}

TEST(TelnetCodec, EncodingDoublesEvery255AndNothingElse) {
  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  std::string encoded = TelnetCodec::Encode(all + B({255, 255}) + "\r\n\r" + B({0}));
  // The table of all values ends in one 255 and two more follow. These three become six: one is
  // the table's last byte, the other five are written out here.
  EXPECT_EQ(encoded, all + B({255, 255, 255, 255, 255}) + "\r\n\r" + B({0}));
  // Decoding what was encoded gives every byte back when the receiver keeps
  // carriage returns as they are.
  TelnetCodec receiver(false);
  std::string data, replies;
  receiver.Decode(encoded, data, replies);
  EXPECT_EQ(data, all + B({255, 255}) + "\r\n\r" + B({0}));
  EXPECT_TRUE(replies.empty());
}

// Each direction of an option counts separately. After DO ECHO and WILL BINARY from the peer, the
// codec still offers SGA and its own BINARY, but no longer asks for the peer's BINARY. A refusal
// counts as negotiated too, so DONT ECHO removes WILL ECHO from the announcement.
TEST(TelnetCodec, AnnouncementAsksOnceForWhatThePeerHasNotNegotiated) {
  struct AnnounceCase {
    const char* what;
    std::string before, announcement;
  } cases[] = {
      {"nothing seen", "", B({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY})},
      {"the peer asked for echo and binary", B({IAC, DO, ECHO, IAC, WILL, BINARY}),
       B({IAC, WILL, SGA, IAC, WILL, BINARY})},
      {"the peer refused echo", B({IAC, DONT, ECHO}),
       B({IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY})},
      {"all negotiated", B({IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY}), ""},
      {"other options do not count", B({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}),
       B({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, WILL, BINARY, IAC, DO, BINARY})},
  };
  for (const AnnounceCase& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetCodec codec;
    std::string data, replies;
    codec.Decode(c.before, data, replies);
    EXPECT_EQ(codec.Announcement(), c.announcement);
    // The first call marks its requests as made, so a second has nothing left to ask.
    EXPECT_EQ(codec.Announcement(), "");
  }
}

TEST(TelnetCodec, AnswersToTheAnnouncementAreNotAnsweredAgain) {
  TelnetCodec codec;
  // Called for its effect on the codec: the requests are now outstanding, so the peer's DO is
  // taken as an answer. Without this call the same DO ECHO would be answered with WILL ECHO.
  codec.Announcement();
  std::string data, replies;
  // A client agreeing to everything, then one refusing binary on its side.
  codec.Decode(B({IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WONT, BINARY}), data, replies);
  EXPECT_EQ(replies, "");
  EXPECT_TRUE(codec.LocalEnabled(ECHO));
  EXPECT_TRUE(codec.LocalEnabled(SGA));
  EXPECT_TRUE(codec.LocalEnabled(BINARY));
  EXPECT_FALSE(codec.RemoteEnabled(BINARY));
  // A later request of its own is answered as usual.
  codec.Decode(B({IAC, WILL, BINARY}), data, replies);
  EXPECT_EQ(replies, B({IAC, DO, BINARY}));
  EXPECT_TRUE(codec.RemoteEnabled(BINARY));
}

// Two codecs wired back to back, each answering the other, settle: the
// exchange ends with both sides agreeing.
TEST(TelnetCodec, TwoDoorsFacingEachOtherSettle) {
  TelnetCodec a, b;
  std::string toB = a.Announcement(), toA = b.Announcement();
  int rounds = 0;
  while ((!toA.empty() || !toB.empty()) && rounds < 10) {
    // Decode appends, so each round needs fresh strings, or old replies would be sent again and
    // the exchange would not end.
    std::string data, fromA, fromB;
    a.Decode(toA, data, fromA);
    b.Decode(toB, data, fromB);
    toA = fromB;
    toB = fromA;
    ++rounds;
    EXPECT_TRUE(data.empty());
  }
  EXPECT_LT(rounds, 10);
  // Only BINARY can be on in both directions here, because the codec refuses a peer's WILL ECHO
  // and WILL SGA.
  EXPECT_TRUE(a.LocalEnabled(BINARY) && a.RemoteEnabled(BINARY));
  EXPECT_TRUE(b.LocalEnabled(BINARY) && b.RemoteEnabled(BINARY));
}

// A peer that contradicts every answer (WILL is met with DONT, WONT with DO)
// does not keep the codec answering for ever.
TEST(TelnetCodec, APeerThatContradictsEveryAnswerIsAnsweredABoundedNumberOfTimes) {
  TelnetCodec codec;
  std::string toCodec = B({IAC, DO, ECHO});
  size_t answers = 0;
  // The limit of 1000 rounds only keeps a failing test from hanging. The exchange should end
  // earlier, when the codec stops replying.
  for (int round = 0; round < 1000 && !toCodec.empty(); ++round) {
    std::string data, replies;
    codec.Decode(toCodec, data, replies);
    toCodec.clear();
    // Negotiation replies are three bytes each: IAC, verb, option. The first one, WILL ECHO, is
    // met with DONT ECHO, the codec's WONT ECHO with DO ECHO, and so on round.
    for (size_t i = 0; i + 3 <= replies.size(); i += 3) {
      ++answers;
      const int verb = static_cast<uint8_t>(replies[i + 1]);
      toCodec += B({IAC, verb == WILL ? DONT : DO, static_cast<uint8_t>(replies[i + 2])});
    }
  }
  EXPECT_TRUE(toCodec.empty());
  EXPECT_GT(answers, 0u);
  EXPECT_LE(answers, static_cast<size_t>(telnet::kMaxAnswers));
}

}  // namespace
}  // namespace hatchwork::platform
