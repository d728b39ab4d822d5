/*
 * Passes bytes through an ordered list of stages, inward from stage 0 for Receive and outward to
 * it for Send. ToWire is the shared outward path: output, replies and greetings enter it at the
 * stage they come from and pass those nearer the wire.
 */
#include "platform/byte_filter.h"

namespace hatchwork::platform {

// The last control byte decides paused_; holding output is left to whoever reads Paused().
void XonXoffFilter::Receive(std::string_view wire, std::string& data, std::string&) {
  for (char c : wire) {
    if (c == kXoff)
      paused_ = true;
    else if (c == kXon)
      paused_ = false;
    else
      data.push_back(c);
  }
}

void FilterChain::AddNearWire(std::unique_ptr<ByteFilter> stage) {
  stages_.insert(stages_.begin(), std::move(stage));
}

void FilterChain::AddNearDoor(std::unique_ptr<ByteFilter> stage) { stages_.push_back(std::move(stage)); }

void FilterChain::Remove(const ByteFilter* stage) {
  // The chain owns its stages, so this destroys the stage and the caller's pointer dangles.
  std::erase_if(stages_, [stage](const std::unique_ptr<ByteFilter>& s) { return s.get() == stage; });
}

void FilterChain::ToWire(size_t from, std::string_view bytes, std::string& wire) {
  if (from == 0) {
    wire.append(bytes);
    return;
  }
  // Stages append, so the one nearest the wire writes straight into it;
  // only the stages before it need a copy between them.
  std::string current, next;
  std::string_view in = bytes;
  // With from = 3, stages 2 and 1 go through the buffers and stage 0 appends to wire.
  for (size_t i = from - 1; i > 0; --i) {
    next.clear();
    stages_[i]->Send(in, next);
    current.swap(next);
    in = current;
  }
  stages_[0]->Send(in, wire);
}

void FilterChain::Receive(std::string_view wire, std::string& data, std::string& replies) {
  if (stages_.empty()) {
    data.append(wire);
    return;
  }
  std::string in(wire), out, answer;
  for (size_t i = 0; i < stages_.size(); ++i) {
    out.clear();
    answer.clear();
    stages_[i]->Receive(in, out, answer);
    // Stage i's answer is already in its own wire form, so it starts at i, not i + 1.
    if (!answer.empty()) ToWire(i, answer, replies);
    in.swap(out);
  }
  data.append(in);
}

void FilterChain::Send(std::string_view data, std::string& wire) {
  if (stages_.empty()) {
    wire.append(data);
    return;
  }
  ToWire(stages_.size(), data, wire);
}

std::string FilterChain::Greeting() {
  std::string wire;
  for (size_t i = 0; i < stages_.size(); ++i) {
    std::string g = stages_[i]->Greeting();
    if (!g.empty()) ToWire(i, g, wire);
  }
  return wire;
}

void FilterChain::Resync() {
  for (auto& s : stages_) s->Resync();
}

}  // namespace hatchwork::platform
