// Start-up refusals: the door ends before the call begins, and whoever
// started it must learn why. The local screen may have nobody in front of
// it, and some boards discard a door's standard error, so each refusal is
// also one line of the node's log.
#pragma once

#include <string>

namespace hatchwork {

struct Session;

enum class StandardError {
  kWhenHeadless,  // the local screen shows it when a console does
  kAlways,        // a setting to mend: said there in any case
};

// One refusal, the program's name first: on standard error as asked, and
// appended to the node's log while a call's start keeps it (RefusalLog).
void SayRefusal(Session& session, const std::string& text, StandardError when = StandardError::kWhenHeadless);

// While one lives, SayRefusal also appends to the node's log. A call's
// start keeps one; checking a setup never does, so it writes nothing.
class RefusalLog {
 public:
  explicit RefusalLog(Session& session);
  ~RefusalLog();
  RefusalLog(const RefusalLog&) = delete;
  RefusalLog& operator=(const RefusalLog&) = delete;

 private:
  Session& session_;
  bool outer_;
};

}  // namespace hatchwork
