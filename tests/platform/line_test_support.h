// What the line tests share: a fake environment for the port mapping, line
// settings for a port, and a codec shaped like telnet for the filter slot.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/byte_filter.h"
#include "platform/platform.h"

namespace hatchwork::platform::testing {

struct Env {
  std::map<std::string, std::string> vars;
  auto Lookup() {
    return [this](const std::string& n) {
      auto it = vars.find(n);
      return it == vars.end() ? std::string() : it->second;
    };
  }
};

inline LineSettings Port(int n) {
  LineSettings s;
  s.port = n;
  return s;
}

// 0xFF doubled on the wire; "\xFF?" is a command, answered with "\xFF!";
// the greeting is "hello", unless the peer has sent a command already.
class EscapeCodec : public ByteFilter {
 public:
  void Receive(std::string_view wire, std::string& data, std::string& replies) override {
    for (char c : wire) {
      if (afterEscape_) {
        afterEscape_ = false;
        if (c == '\xFF')
          data.push_back(c);
        else if (c == '?') {
          replies += "\xFF!";
          sawCommand_ = true;
        }
      } else if (c == '\xFF') {
        afterEscape_ = true;
      } else {
        data.push_back(c);
      }
    }
  }
  void Send(std::string_view data, std::string& wire) override {
    for (char c : data) {
      wire.push_back(c);
      if (c == '\xFF') wire.push_back(c);
    }
  }
  std::string Greeting() override { return sawCommand_ ? "" : "hello"; }
  void Resync() override { afterEscape_ = false; }

 private:
  bool afterEscape_ = false;
  bool sawCommand_ = false;
};

}  // namespace hatchwork::platform::testing
