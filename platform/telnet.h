// Telnet on a raw socket, as a pure byte filter (no system calls): what a
// peer sends becomes the data it means plus the answers owed to it, and the
// data sent out is escaped. The session is kept binary both ways, with echo
// and suppress-go-ahead on our side; every other option is refused.
//
// Stable interface, shared by the door's line and the transfer relay:
//   TelnetCodec codec;
//   codec.Decode(received, data, replies);  // any chunking; send replies
//   TelnetCodec::Encode(data, out);         // each 255 doubled
//   out = codec.Announcement();             // once, at the start
//   codec.Resync();                         // after another program had the line
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_filter.h"

namespace hatchwork::platform {

namespace telnet {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr uint8_t kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;
// An option answered this many times is not answered any more: a peer that
// contradicts every answer gets no endless exchange.
constexpr int kMaxAnswers = 16;
}  // namespace telnet

class TelnetCodec {
 public:
  // foldCarriageReturns: CR NUL and CR LF arrive as one CR (Enter from any
  // client). A relay of a binary stream that wants every byte may turn it off.
  explicit TelnetCodec(bool foldCarriageReturns = true) : foldCr_(foldCarriageReturns) {}

  // Takes received bytes, in chunks split anywhere. Appends the data bytes
  // to data and the negotiation answers (to be sent to the peer) to replies.
  // A subnegotiation is discarded whole up to its IAC SE, however long: no
  // byte of it is ever data (nothing of one is kept, so length costs
  // nothing).
  void Decode(std::string_view received, std::string& data, std::string& replies);

  // Appends the bytes to send for data: every 255 doubled, nothing else
  // changed (binary mode).
  static void Encode(std::string_view data, std::string& out);
  static std::string Encode(std::string_view data);

  // The opening requests: WILL ECHO, WILL SGA, WILL BINARY and DO BINARY,
  // each only while the peer has not negotiated that option yet (in what
  // Decode has seen so far). Only the first call returns anything.
  std::string Announcement();

  // Forgets a sequence half read (the line's bytes went to another program
  // and come back); what was negotiated stays.
  void Resync();

  // Whether an option is in effect on our side (WILL) or on the peer's (DO).
  bool LocalEnabled(uint8_t option) const { return local_[option].state == State::kYes; }
  bool RemoteEnabled(uint8_t option) const { return remote_[option].state == State::kYes; }

 private:
  enum class State : uint8_t { kNo, kYes, kWantYes };
  struct Option {
    State state = State::kNo;
    bool seen = false;  // the peer has said something about it
    int answers = 0;
  };
  enum class Mode : uint8_t { kData, kCommand, kOption, kSub, kSubIac };

  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);

  bool foldCr_;
  bool afterCr_ = false;
  bool announced_ = false;
  Mode mode_ = Mode::kData;
  uint8_t verb_ = 0;
  std::array<Option, 256> local_{}, remote_{};
};

// The codec as a stage of the line's filter slot. Stages made for one line
// share its codec, so a line opened again (the idle re-initialisation of
// the same connection) keeps what was negotiated and announces nothing new.
class TelnetFilter : public ByteFilter {
 public:
  explicit TelnetFilter(std::shared_ptr<TelnetCodec> codec) : codec_(std::move(codec)) {}
  void Receive(std::string_view wire, std::string& data, std::string& replies) override {
    codec_->Decode(wire, data, replies);
  }
  void Send(std::string_view data, std::string& wire) override { TelnetCodec::Encode(data, wire); }
  std::string Greeting() override { return codec_->Announcement(); }
  void Resync() override { codec_->Resync(); }

 private:
  std::shared_ptr<TelnetCodec> codec_;
};

}  // namespace hatchwork::platform
