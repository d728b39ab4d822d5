#include <gtest/gtest.h>

#include <string>

#include "tools/caller/watch.h"

namespace caller {
namespace {

using namespace std::string_view_literals;

const std::string kInit =
    "**\x18"
    "B00000000000000\r\x8a\x11";

TEST(CallerZmodemStart, FoundAtEverySplitAndNothingAfterItShown) {
  const std::string stream = "rz\r" + kInit;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    DoorOutput out;
    auto a = out.Take(std::string_view(stream).substr(0, cut));
    std::string shown = a.display;
    bool found = a.zmodemStart;
    if (!found) {
      auto b = out.Take(std::string_view(stream).substr(cut));
      shown += b.display;
      found = b.zmodemStart;
    }
    EXPECT_TRUE(found) << "cut " << cut;
    EXPECT_EQ(shown, "rz\r") << "cut " << cut;
  }
}

TEST(CallerZmodemStart, OverlappingStarsAndFalseStarts) {
  DoorOutput out;
  auto r = out.Take(
      "***\x18"
      "B00");
  EXPECT_TRUE(r.zmodemStart);
  EXPECT_EQ(r.display, "*");

  DoorOutput text;
  auto a = text.Take("** note **");
  EXPECT_FALSE(a.zmodemStart);
  auto b = text.Take(" done\r\n");
  EXPECT_EQ(a.display + b.display, "** note ** done\r\n");

  DoorOutput cancelled;  // ZDLE not followed by the hex header
  auto c = cancelled.Take(
      "**\x18"
      "C00 ");
  EXPECT_FALSE(c.zmodemStart);
}

TEST(CallerDoorOutput, Cp437ShownAsUnicodeAndEscapesPassUntouched) {
  DoorOutput out;
  auto r = out.Take(
      "\x1b[1;37;40m\xda\xc4\xbf\r\n\xb3"
      "A\xb3\x1b[2J\x0c\x07\x00"
      "\x82"sv);
  EXPECT_EQ(r.display, "\x1b[1;37;40m\u250C\u2500\u2510\r\n\u2502A\u2502\x1b[2J\x1b[H\x1b[2J\x07\u00E9");
}

// The door speaks UTF-8 itself: its bytes reach the terminal as they are,
// a PC's form feed still clears and the ZMODEM start is still seen.
TEST(CallerDoorOutput, Utf8PassesThroughAndStillWatches) {
  DoorOutput out(true);
  auto r = out.Take(
      "\x1b[1;37;40m\xe2\x94\x8c\xe2\x94\x80\r\n\x0c"
      "caf\xc3\xa9 Here it comes. Catch it!\r\n"sv);
  EXPECT_EQ(r.display, "\x1b[1;37;40m\u250C\u2500\r\n\x1b[H\x1b[2Jcaf\u00E9 Here it comes. Catch it!\r\n");
  EXPECT_TRUE(r.transferAhead);
  EXPECT_TRUE(out.Take("x**\x18"
                       "B00"sv)
                  .zmodemStart);
}

TEST(CallerDialogue, ProtocolNameAndTransferLine) {
  DoorOutput out;
  out.Take(
      "\x1b[2J\x1b[1;33;40m   The Sysop requires that you download the file called FORMS\\FORM.TXT  \r\n");
  EXPECT_EQ(out.dialogue().formName(), "FORMS\\FORM.TXT");

  out.Take("Choose [Y] for YModem\r\n\x1b[0;32;40m                      Choose [M] for Moby-Turbo\r\n>> ");
  out.dialogue().Key('y');
  EXPECT_EQ(out.dialogue().protocol(), 'Y');
  out.dialogue().Key('x');  // a later key, not at the menu, changes nothing
  EXPECT_EQ(out.dialogue().protocol(), 'Y');

  out.Take("Choose [M] for Moby-Turbo\r\n");
  out.dialogue().Key('q');  // not a protocol: the menu comes again
  EXPECT_EQ(out.dialogue().protocol(), 'Y');

  auto a = out.Take("\x1b[5;1;32;40mHere it comes.");
  EXPECT_FALSE(a.transferAhead);
  auto b = out.Take(" Catch it!\r\n");
  EXPECT_TRUE(b.transferAhead);
}

TEST(CallerKeys, BackspaceCp437AndHangUp) {
  KeysToDoor keys;
  auto r = keys.Take("a\x7f\r\x1b[A");
  EXPECT_EQ(r.toDoor, "a\b\r\x1b[A");
  EXPECT_FALSE(r.hangUp);

  // é split across two reads, the box line whole, the euro sign dropped.
  EXPECT_EQ(keys.Take("\xc3").toDoor, "");
  EXPECT_EQ(keys.Take("\xa9\xe2\x94\x82\xe2\x82\xac"
                      "b")
                .toDoor,
            "\x82\xb3"
            "b");

  auto h = keys.Take("Z\x1dY");
  EXPECT_EQ(h.toDoor, "Z");
  EXPECT_TRUE(h.hangUp);
}

TEST(CallerKeys, Utf8GoesAsTyped) {
  KeysToDoor keys(true);
  EXPECT_EQ(keys.Take("a\x7f\xc3").toDoor, "a\b\xc3");
  EXPECT_EQ(keys.Take("\xa9\xe2\x82\xac\r").toDoor, "\xa9\xe2\x82\xac\r");
  EXPECT_TRUE(keys.Take("\x1d").hangUp);
}

}  // namespace
}  // namespace caller

namespace caller {
namespace {

TEST(CallerTransferRelay, ZmodemEndsWithTheReceiversFin) {
  const std::string fin =
      "**\x18"
      "B0800000000022d\r\x8a";
  TransferRelay relay(true);
  // "OO" inside the file data is only data.
  EXPECT_EQ(relay.FromLine("BOOK OO"), "BOOK OO");
  EXPECT_EQ(relay.FromReceiver(fin), fin);
  EXPECT_FALSE(relay.ended());
  EXPECT_EQ(relay.FromLine("O"), "O");
  EXPECT_EQ(relay.FromLine("O\x1b[1;37;40m\x1b[2JFrom this end"), "O");
  EXPECT_TRUE(relay.ended());
  EXPECT_EQ(relay.FromLine(", it appears"), "");
  // What rz says to the door's screen text must not reach the door.
  EXPECT_EQ(relay.FromReceiver("**\x18"
                               "B0100000023be50\r\x8a\x11"),
            "");
  EXPECT_EQ(relay.Leftover(), "\x1b[1;37;40m\x1b[2JFrom this end, it appears");

  // A sender that ends without "OO": the door's screen follows the fin,
  // and the receiver's repeated fins stay off the line.
  TransferRelay quiet(true);
  quiet.FromReceiver(fin);
  EXPECT_EQ(quiet.FromLine("\x1b[1;37;40m\x1b[2JFrom"), "");
  EXPECT_EQ(quiet.FromReceiver(fin), "");
  EXPECT_EQ(quiet.FromLine(" this end"), "");
  EXPECT_EQ(quiet.Leftover(), "\x1b[1;37;40m\x1b[2JFrom this end");
}

TEST(CallerTransferRelay, WithoutACleanEndOnlyTheDoorsClearedScreenIsKept) {
  TransferRelay x(false);
  x.FromLine(
      "\x01\x01\xfe"
      "data block");
  x.FromReceiver("\x06");
  x.FromLine("\x04");
  x.FromReceiver("\x06");
  EXPECT_EQ(x.Leftover(), "");
  x.FromLine("\x1b[1;37;40m\x1b[2JThere appears");
  EXPECT_EQ(x.Leftover(), "\x1b[1;37;40m\x1b[2JThere appears");

  TransferRelay plain(false);  // a caller without ANSI gets a form feed
  plain.FromReceiver("\x06");
  plain.FromLine(
      "\x04\x0c"
      "From this end");
  EXPECT_EQ(plain.Leftover(),
            "\x0c"
            "From this end");
}

}  // namespace
}  // namespace caller
