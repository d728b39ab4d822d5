/*
 * Takes Telnet commands out of received bytes and tracks which options are on at each side. Decode
 * is a state machine fed one byte at a time, so a sequence may be split across calls; a verb and
 * its option go to Negotiate, which updates that side's entry and may append an answer.
 * Announcement puts options in kWantYes, and the peer's next word on such an option settles it
 * without an answer. Encode keeps no state.
 */
#include "platform/telnet.h"

namespace hatchwork::platform {

namespace {

using namespace telnet;

bool OursToEnable(uint8_t option) { return option == kEcho || option == kSga || option == kBinary; }
bool TheirsToEnable(uint8_t option) { return option == kBinary; }

void Put(std::string& out, uint8_t verb, uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

// DO/DONT are about our side, WILL/WONT about the peer's. A request that
// matches the state already in effect is not answered, and the answer to
// one of our own requests is not answered either: no exchange can go round.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  const bool ourSide = verb == kDo || verb == kDont;
  Option& o = ourSide ? local_[option] : remote_[option];
  o.seen = true;
  const bool enable = verb == kDo || verb == kWill;
  const uint8_t yes = ourSide ? kWill : kDo;
  const uint8_t no = ourSide ? kWont : kDont;
  switch (o.state) {
    case State::kWantYes: o.state = enable ? State::kYes : State::kNo; return;
    case State::kYes:
      // Switching off is agreed to with WONT or DONT; once kMaxAnswers is reached the request is
      // ignored and the state stays.
      if (enable || o.answers >= kMaxAnswers) return;
      o.state = State::kNo;
      break;
    case State::kNo:
      if (!enable || o.answers >= kMaxAnswers) return;
      if (ourSide ? OursToEnable(option) : TheirsToEnable(option)) {
        o.state = State::kYes;
        ++o.answers;
        Put(replies, yes, option);
        return;
      }
      break;
  }
  ++o.answers;
  Put(replies, no, option);
}

void TelnetCodec::Decode(std::string_view received, std::string& data, std::string& replies) {
  for (char c : received) {
    const auto b = static_cast<uint8_t>(c);
    switch (mode_) {
      case Mode::kData:
        if (b == kIac) {
          mode_ = Mode::kCommand;
          // A command after a CR breaks the pair, so an LF that follows the command is data.
          afterCr_ = false;
          break;
        }
        // The CR is already in data, so its NUL or LF is dropped, even when it arrives with the
        // next call.
        if (afterCr_ && (b == 0 || b == '\n')) {
          afterCr_ = false;
          break;
        }
        afterCr_ = foldCr_ && b == '\r';
        data += c;
        break;
      case Mode::kCommand:
        if (b == kIac) {
          data += c;
          mode_ = Mode::kData;
        } else if (b >= kWill && b <= kDont) {
          // WILL to DONT are the codes 251 to 254; the option byte may come in a later chunk, so
          // the verb is kept.
          verb_ = b;
          mode_ = Mode::kOption;
        } else if (b == kSb) {
          mode_ = Mode::kSub;
        } else {
          mode_ = Mode::kData;  // NOP, GA, AYT and the like: nothing to do
        }
        break;
      case Mode::kOption:
        Negotiate(verb_, b, replies);
        mode_ = Mode::kData;
        break;
      case Mode::kSub:
        if (b == kIac) mode_ = Mode::kSubIac;
        break;
      case Mode::kSubIac:
        // IAC SE ends it; IAC IAC, or a stray command, is part of it.
        mode_ = b == kSe ? Mode::kData : Mode::kSub;
        break;
    }
  }
}

void TelnetCodec::Encode(std::string_view data, std::string& out) {
  for (char c : data) {
    out += c;
    if (static_cast<uint8_t>(c) == kIac) out += c;
  }
}

std::string TelnetCodec::Encode(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  Encode(data, out);
  return out;
}

void TelnetCodec::Resync() {
  mode_ = Mode::kData;
  afterCr_ = false;
}

std::string TelnetCodec::Announcement() {
  std::string out;
  if (announced_) return out;
  announced_ = true;
  for (uint8_t option : {kEcho, kSga, kBinary}) {
    Option& o = local_[option];
    // An option the peer has already spoken about is settled, so no request goes out for it.
    if (o.seen || o.state != State::kNo) continue;
    o.state = State::kWantYes;
    Put(out, kWill, option);
  }
  Option& binary = remote_[kBinary];
  if (!binary.seen && binary.state == State::kNo) {
    binary.state = State::kWantYes;
    Put(out, kDo, kBinary);
  }
  return out;
}

}  // namespace hatchwork::platform
