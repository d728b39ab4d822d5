// The caller's line without its transport: the byte filter chain, the
// receive queue with its flow marks, the output gathering and the carrier.
// A transport (a descriptor, the simulated caller) feeds it what came in,
// a hang-up and room to write; the door takes bytes from it and gives it
// output. Pure: no system calls, no clock.
//
//   transport --Received--> filters --> queue --TakeByte--> door
//   transport <--ToWrite/Wrote-- gathering <--filters <--Send-- door
//
// The flow marks of the queue become an XOFF or XON of the line's own (on
// a raw line with XON/XOFF) ahead of the gathered output, and a request to
// hold the caller (RTS/CTS) that the transport takes with TakeHold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_filter.h"
#include "platform/charset.h"
#include "platform/output_gather.h"
#include "platform/receive_queue.h"

namespace hatchwork::platform {

class LineCore {
 public:
  // A fresh line: nothing queued or gathered, the carrier up. nearWire is
  // a codec for the wire (telnet) or null; xonXoff: the caller's XOFF holds
  // our output until XON. Behind a codec the transport holds the caller
  // back itself (a byte of ours in the middle of its wire form would
  // corrupt it), so the line asks for pauses with XON/XOFF only on a raw
  // line.
  void Start(std::unique_ptr<ByteFilter> nearWire, bool xonXoff);
  // Gathers the stages' greetings (a telnet announcement): once, after
  // what the peer had already sent went through Received.
  void Greet();
  // The line is closed: nothing queued or gathered is kept.
  void Stop();

  // ---- fed by the transport
  // How many bytes to read now: the queue's room; with output held by the
  // caller's XOFF a read goes on past a full queue, since the XON must be
  // seen. 0: read nothing.
  size_t ReadWanted() const;
  void Received(std::string_view wire);
  // The same for a relay whose program takes every byte: the data is
  // appended to `data` instead of queued (no room, no flow marks), the
  // answers owed to the peer are gathered as ever.
  void Pass(std::string_view wire, std::string& data);
  // The caller is gone: what is gathered is dropped, nothing more goes.
  void HangUp();
  // The flow control byte alone, if one waits.
  std::string_view ControlToWrite() const;
  // What to write now: the control byte alone, else the gathered output
  // unless the caller holds it. Empty: nothing can go.
  std::string_view ToWrite() const;
  // n bytes of what ToWrite or ControlToWrite gave were written.
  void Wrote(size_t n);
  bool WantsToWrite() const { return !hungUp_ && out_.Pending(Held()); }
  // RTS/CTS: the change the queue asked for since the last call (true:
  // hold the caller, false: let go).
  std::optional<bool> TakeHold();
  // The line's bytes went to another program and come back: a sequence
  // half read is forgotten, an XOFF of the caller's lifted and what came
  // meanwhile dropped.
  void Resync();

  // ---- for the door
  // The next byte received; none once the caller is gone.
  std::optional<uint8_t> TakeByte();
  bool Queued() const { return !queue_.Empty(); }
  bool QueueFull() const { return queue_.Full(); }
  // Drops every byte received and not read yet.
  void DropInput();
  // The door's bytes, in wire form, gathered; nothing once the caller is gone.
  void Send(std::string_view data);
  // Gathered bytes not written yet.
  size_t Gathered() const { return out_.Size(); }
  bool ControlWaiting() const { return out_.HasControl(); }
  // Drops what is gathered (a caller who stopped reading).
  void DropOutput() { out_.Clear(); }
  bool HungUp() const { return hungUp_; }
  // The caller's XOFF holds our output.
  bool Held() const { return flow_ && flow_->Paused(); }
  bool Telnet() const { return codec_; }
  // The caller's character set: UTF-8 puts its stage nearest the door.
  // Kept over Start, so a line opened again speaks what it spoke.
  void SetCharset(Charset charset);
  Charset CallerCharset() const { return charset_; }
  bool SendsControls() const { return sendControls_; }

 private:
  void ApplyFlow();

  FilterChain filters_;
  XonXoffFilter* flow_ = nullptr;  // in filters_, when XON/XOFF is on
  Charset charset_ = Charset::kCp437;
  ByteFilter* charsetStage_ = nullptr;  // in filters_, for UTF-8
  ReceiveQueue queue_;
  OutputGather out_;
  bool codec_ = false;
  bool sendControls_ = false;
  bool hungUp_ = false;
  std::optional<bool> hold_;
  std::string data_, replies_;  // scratch, kept to save allocations
};

}  // namespace hatchwork::platform
