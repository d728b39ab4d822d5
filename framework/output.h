// Output to both screens: the local window (rows 1 to 23) and the caller.
// These routines run to their end without taking events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/colour.h"  // TextAttribute belongs with the output routines

namespace hatchwork {

struct Session;

// Shows text at the output row and column. All ten arguments are in-out:
// text gets the case conversion, fg and bg the colours actually used.
void ShowText(Session& session, std::string& text, int16_t& fg, int16_t& bg, int16_t& blink, int16_t& beep,
              int16_t& row, int16_t& col, int16_t& newline, int16_t& centre, int16_t& caseFlag);

// The same for callers that pass values.
void Show(Session& session, std::string_view text, int fg, int bg = 0, int blink = 0, int beep = 0,
          int row = 0, int col = 0, int newline = 0, int centre = 0, int caseFlag = 0);

// Ends count lines on both screens, keeping the output row in the window.
void EndLines(Session& session, int16_t& count);
void EndLines(Session& session, int count = 1);

// Clears both screens and runs the status line's time accounting.
void ClearScreens(Session& session);

// Waits n units of 18 timer ticks; keys do not cut it short. Events are
// taken after it.
void WaitSeconds(Session& session, int16_t n);

}  // namespace hatchwork
