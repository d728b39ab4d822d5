// The line's byte filter slot: stages that sit between the descriptor and
// the receive queue and see every byte in both directions.
//
//   descriptor --wire--> stage 0 --> stage 1 ... --data--> receive queue
//   descriptor <--wire-- stage 0 <-- stage 1 ... <--data-- the door's output
//
// Stage 0 is nearest the wire (a telnet codec goes there); XON/XOFF comes
// after it, so it sees the data a codec decoded; a character-set stage, if
// any, is nearest the door. A stage is pure: no
// system calls, no clock. Contract for a stage:
//  - Receive gets the bytes as they came, split anywhere: a sequence may
//    straddle two calls, so a stage keeps its own state between them. It
//    appends the bytes meant for the door to `data` (in order) and what it
//    owes the peer (negotiation answers) to `replies`, already in the form
//    of its own side of the wire. Replies are encoded further by the stages
//    nearer the wire and go out after the output gathered so far.
//  - Send gets the door's bytes on their way out and appends their wire
//    form (telnet doubles 255). It may be called with any split as well.
//  - Greeting is asked once when the line opens, after what the peer had
//    already sent has gone through Receive: bytes to send first (a telnet
//    announcement); none by default.
//  - Resync is called when the line's bytes went to another program (a
//    file transfer) and come back: forget a sequence half read.
// Data beyond the receive queue's room is dropped after the stages ran, as
// a UART drops an overrun, so a stage always sees every control byte.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hatchwork::platform {

class ByteFilter {
 public:
  virtual ~ByteFilter() = default;
  virtual void Receive(std::string_view wire, std::string& data, std::string& replies) = 0;
  virtual void Send(std::string_view data, std::string& wire) { wire.append(data); }
  virtual std::string Greeting() { return {}; }
  virtual void Resync() {}
};

// XON/XOFF from the caller: both are taken out of the data; XOFF holds the
// door's output until XON.
class XonXoffFilter : public ByteFilter {
 public:
  static constexpr char kXon = 0x11;
  static constexpr char kXoff = 0x13;
  void Receive(std::string_view wire, std::string& data, std::string& replies) override;
  bool Paused() const { return paused_; }
  void Resume() { paused_ = false; }

 private:
  bool paused_ = false;
};

// The stages in wire order (stage 0 nearest the wire).
class FilterChain {
 public:
  // Puts a stage nearest the wire.
  void AddNearWire(std::unique_ptr<ByteFilter> stage);
  // Puts a stage nearest the door.
  void AddNearDoor(std::unique_ptr<ByteFilter> stage);
  // Takes a stage out (nothing when it is not in).
  void Remove(const ByteFilter* stage);
  void Clear() { stages_.clear(); }
  bool Empty() const { return stages_.empty(); }

  // Received wire bytes to data for the queue; replies come out in wire form.
  void Receive(std::string_view wire, std::string& data, std::string& replies);
  // The door's bytes to wire form, appended to wire.
  void Send(std::string_view data, std::string& wire);
  // Every stage's greeting, in wire form.
  std::string Greeting();
  void Resync();

 private:
  // Bytes of stage `from`'s side to wire form, through the stages nearer the wire.
  void ToWire(size_t from, std::string_view bytes, std::string& wire);

  std::vector<std::unique_ptr<ByteFilter>> stages_;
};

}  // namespace hatchwork::platform
