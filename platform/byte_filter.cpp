#include "platform/byte_filter.h"

namespace hatchwork::platform {

void XonXoffFilter::Receive(std::string_view wire, std::string& data, std::string&) {
  for (char c : wire) {
    if (c == kXoff) paused_ = true;
    else if (c == kXon) paused_ = false;
    else data.push_back(c);
  }
}

void FilterChain::AddNearWire(std::unique_ptr<ByteFilter> stage) {
  stages_.insert(stages_.begin(), std::move(stage));
}

void FilterChain::AddNearDoor(std::unique_ptr<ByteFilter> stage) { stages_.push_back(std::move(stage)); }

void FilterChain::ToWire(size_t from, std::string_view bytes, std::string& wire) {
  std::string current(bytes), next;
  for (size_t i = from; i-- > 0;) {
    next.clear();
    stages_[i]->Send(current, next);
    current.swap(next);
  }
  wire.append(current);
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
