/*
 * Moves bytes between a transport and the door through one filter chain. Received puts wire bytes
 * through the filters into the queue that TakeByte empties, while the filters' answers to the peer
 * share one gathering buffer with the door's output from Send. Received, TakeByte and DropInput
 * finish with ApplyFlow, which turns the queue's flow marks into a control byte and a pending
 * hold. After HangUp both directions stay shut until Start.
 */
#include "platform/line_core.h"

namespace hatchwork::platform {

void LineCore::Start(std::unique_ptr<ByteFilter> nearWire, bool xonXoff) {
  filters_.Clear();
  charsetStage_ = nullptr;
  flow_ = nullptr;
  queue_.Clear();
  (void)queue_.TakeFlow();
  out_.Clear();
  hold_.reset();
  hungUp_ = false;
  codec_ = nearWire != nullptr;
  if (nearWire) filters_.AddNearWire(std::move(nearWire));
  if (xonXoff) {
    auto flow = std::make_unique<XonXoffFilter>();
    flow_ = flow.get();
    filters_.AddNearDoor(std::move(flow));
  }
  sendControls_ = xonXoff && !codec_;
  // The chain was emptied and charsetStage_ nulled above, so a kept UTF-8 setting adds its stage
  // anew, after the XON/XOFF filter.
  SetCharset(charset_);
}

void LineCore::SetCharset(Charset charset) {
  charset_ = charset;
  // charsetStage_ also records that the stage is in the chain: asking for UTF-8 twice adds it
  // once.
  if (charset == Charset::kUtf8 && !charsetStage_) {
    auto stage = std::make_unique<CharsetFilter>();
    charsetStage_ = stage.get();
    filters_.AddNearDoor(std::move(stage));
  } else if (charset == Charset::kCp437 && charsetStage_) {
    filters_.Remove(charsetStage_);
    charsetStage_ = nullptr;
  }
}

void LineCore::Greet() {
  std::string greeting = filters_.Greeting();
  if (!greeting.empty() && !hungUp_) out_.Append(greeting);
}

void LineCore::Stop() {
  queue_.Clear();
  (void)queue_.TakeFlow();
  out_.Clear();
}

size_t LineCore::ReadWanted() const {
  if (hungUp_) return 0;
  if (!queue_.Full()) return queue_.Room();
  // Data bytes read past a full queue find no room and are lost in Received.
  return flow_ && out_.Size() > 0 ? ReceiveQueue::kSize : 0;
}

void LineCore::Received(std::string_view wire) {
  if (hungUp_ || wire.empty()) return;
  data_.clear();
  replies_.clear();
  filters_.Receive(wire, data_, replies_);
  queue_.Push(data_);  // what does not fit is dropped, as a UART overrun
  if (!replies_.empty()) out_.Append(replies_);
  ApplyFlow();
}

void LineCore::Pass(std::string_view wire, std::string& data) {
  if (hungUp_ || wire.empty()) return;
  replies_.clear();
  filters_.Receive(wire, data, replies_);
  if (!replies_.empty()) out_.Append(replies_);
}

void LineCore::HangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  out_.Clear();
}

std::string_view LineCore::ControlToWrite() const {
  if (hungUp_ || !out_.HasControl()) return {};
  return out_.Next(true);
}

std::string_view LineCore::ToWrite() const {
  if (hungUp_) return {};
  return out_.Next(Held());
}

void LineCore::Wrote(size_t n) { out_.Written(n); }

std::optional<bool> LineCore::TakeHold() {
  // The latest change wins: a pause and then a resume between two calls give just false.
  std::optional<bool> h = hold_;
  hold_.reset();
  return h;
}

void LineCore::Resync() {
  if (flow_) flow_->Resume();
  filters_.Resync();
  queue_.Clear();
  (void)queue_.TakeFlow();
}

std::optional<uint8_t> LineCore::TakeByte() {
  if (hungUp_) return std::nullopt;
  std::optional<uint8_t> b = queue_.Pop();
  if (b) ApplyFlow();
  return b;
}

void LineCore::DropInput() {
  queue_.Clear();
  ApplyFlow();
}

void LineCore::Send(std::string_view data) {
  if (!hungUp_) filters_.Send(data, out_.AppendTarget());
}

void LineCore::ApplyFlow() {
  const ReceiveQueue::Flow f = queue_.TakeFlow();
  if (f == ReceiveQueue::Flow::kNone) return;
  const bool pause = f == ReceiveQueue::Flow::kPause;
  if (sendControls_ && !hungUp_) out_.SetControl(pause ? XonXoffFilter::kXoff : XonXoffFilter::kXon);
  // Set even when no control byte goes out, so a transport behind a codec still learns of the
  // pause.
  hold_ = pause;
}

}  // namespace hatchwork::platform
