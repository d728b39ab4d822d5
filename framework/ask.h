// A prompt's answer for a door's own screens: a line typed by the caller
// or the sysop, with echo (or a mask), backspace and a time limit, and a
// distinct result when the time runs out or the caller is gone.
#pragma once

#include <cstdint>
#include <string>

#include "framework/session.h"
#include "framework/style.h"

namespace hatchwork {

struct AskOptions {
  int maxLength = 0;   // characters at most; 0: as many as fit on the row
  double timeout = 0;  // seconds for the whole answer; 0: no limit but the idle limit
  Style echo{};        // the colours of what is typed
  char mask = 0;       // shown for every character instead, when set (a password)
};

enum class AnswerOutcome : uint8_t { kAnswered, kTimeout, kHangUp };

struct Answer {
  AnswerOutcome outcome = AnswerOutcome::kAnswered;
  std::string text;  // as typed (CP437); on a timeout what was typed so far

  bool Answered() const { return outcome == AnswerOutcome::kAnswered; }
};

// Reads a line at the output position, ended by Enter (which ends the
// line on both screens). Characters beyond maxLength are not taken; the
// caller's cursor and function keys are passed over; the sysop's cursor
// keys act as during GetInput. A hang-up is as in GetKey.
Answer Ask(Session& session, const AskOptions& options);

}  // namespace hatchwork
