#include "tools/caller/watch.h"

#include "tools/caller/cp437.h"

#include <algorithm>

namespace caller {

PatternWatch::PatternWatch(std::string_view pattern) : pattern_(pattern), fallback_(pattern.size(), 0) {
  // Knuth-Morris-Pratt fallback: "***\x18B00" must still match.
  std::size_t k = 0;
  for (std::size_t i = 1; i < pattern_.size(); ++i) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = fallback_[k - 1];
    if (pattern_[i] == pattern_[k]) ++k;
    fallback_[i] = k;
  }
}

bool PatternWatch::Feed(char b) {
  if (pattern_.empty()) return false;
  while (matched_ > 0 && b != pattern_[matched_]) matched_ = fallback_[matched_ - 1];
  if (b == pattern_[matched_]) ++matched_;
  if (matched_ == pattern_.size()) {
    matched_ = 0;
    return true;
  }
  return false;
}

DialogueWatch::DialogueWatch()
    : menu_("Choose [M] for Moby-Turbo"),
      catchIt_("Here it comes. Catch it!"),
      called_("download the file called ") {}

bool DialogueWatch::Text(char c) {
  if (capturing_) {
    if (c == '\r' || c == '\n') {
      capturing_ = false;
      // Trailing blanks come from centring; the name has none.
      while (!capture_.empty() && capture_.back() == ' ') capture_.pop_back();
      if (!capture_.empty()) formName_ = capture_;
    } else {
      capture_ += c;
    }
  }
  if (called_.Feed(c)) {
    capturing_ = true;
    capture_.clear();
  }
  if (menu_.Feed(c)) menuShown_ = true;
  return catchIt_.Feed(c);
}

void DialogueWatch::Key(char c) {
  if (!menuShown_) return;
  menuShown_ = false;
  char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (up == 'X' || up == 'C' || up == 'Y' || up == 'Z' || up == 'M') protocol_ = up;
}

void DoorOutput::Reset() {
  esc_ = Esc::kNone;
  zmodem_.Reset();
  held_.clear();
}

void DoorOutput::Show(unsigned char b, Result& r) {
  switch (esc_) {
    case Esc::kStart:
      r.display += static_cast<char>(b);
      esc_ = (b == '[') ? Esc::kCsi : Esc::kNone;
      return;
    case Esc::kCsi:
      r.display += static_cast<char>(b);
      if (b >= 0x40 && b <= 0x7E) esc_ = Esc::kNone;
      return;
    case Esc::kNone: break;
  }
  switch (b) {
    case 0x00: return;
    case 0x1B:
      esc_ = Esc::kStart;
      r.display += static_cast<char>(b);
      return;
    case 0x0C:  // a PC terminal clears on form feed
      r.display += "\x1b[H\x1b[2J";
      return;
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0D:
      r.display += static_cast<char>(b);
      if ((b == 0x0A || b == 0x0D) && dialogue_.Text(static_cast<char>(b))) r.transferAhead = true;
      return;
    default: break;
  }
  if (utf8_)
    r.display += static_cast<char>(b);
  else
    r.display += Utf8(Cp437Glyph(b));
  if (b >= 0x20 && b < 0x7F && dialogue_.Text(static_cast<char>(b))) r.transferAhead = true;
}

DoorOutput::Result DoorOutput::Take(std::string_view bytes) {
  Result r;
  for (char c : bytes) {
    if (zmodem_.Feed(c)) {
      held_.clear();
      r.zmodemStart = true;
      return r;
    }
    held_ += c;
    // Hold back only what can still turn into the init; show the rest.
    std::size_t keep = 0;
    for (std::size_t n = std::min(held_.size(), kZmodemStart.size() - 1); n > 0; --n) {
      if (held_.compare(held_.size() - n, n, kZmodemStart.substr(0, n)) == 0) {
        keep = n;
        break;
      }
    }
    for (std::size_t i = 0; i + keep < held_.size(); ++i) Show(static_cast<unsigned char>(held_[i]), r);
    held_.erase(0, held_.size() - keep);
  }
  return r;
}

std::string TransferRelay::FromLine(std::string_view bytes) {
  if (ended_) {
    afterEnd_.append(bytes);
    return {};
  }
  std::size_t take = bytes.size();
  if (finSent_) {
    // After the receiver's ZFIN the sender may say "OO"; anything else is
    // the door again.
    take = 0;
    while (take < bytes.size() && bytes[take] == 'O' && overAndOut_ < 2) {
      ++take;
      ++overAndOut_;
    }
    if (take < bytes.size() || overAndOut_ == 2) {
      ended_ = true;
      afterEnd_.append(bytes.substr(take));
    }
  }
  // Enough to hold the door's screens; older bytes are transfer data.
  constexpr std::size_t kKeep = 64 * 1024;
  sinceReply_.append(bytes.substr(0, take));
  if (sinceReply_.size() > kKeep) sinceReply_.erase(0, sinceReply_.size() - kKeep);
  return std::string(bytes.substr(0, take));
}

std::string TransferRelay::FromReceiver(std::string_view bytes) {
  // Once its ZFIN is out, the receiver only repeats it while it waits for
  // "OO"; the door must not read that as the caller's answer.
  if (ended_ || finSent_) return {};
  if (zmodem_) {
    for (char c : bytes) {
      if (fin_.Feed(c)) finSent_ = true;
    }
  }
  if (!bytes.empty()) sinceReply_.clear();
  return std::string(bytes);
}

std::string TransferRelay::Leftover() const {
  if (ended_) return afterEnd_;
  // Without a clean end, only what starts with the door clearing its
  // screen is the door's; anything before it is the sender's.
  std::size_t ansi = sinceReply_.find("\x1b[2J");
  std::size_t formFeed = sinceReply_.find('\x0c');
  std::size_t from = std::min(ansi, formFeed);
  if (from == std::string::npos) return {};
  // The colour reset that comes with the door's clear belongs to it.
  if (from == ansi && from > 0) {
    std::size_t reset = sinceReply_.rfind('\x1b', from - 1);
    if (reset != std::string::npos && from - reset <= 12) {
      std::string_view between(sinceReply_.data() + reset, from - reset);
      if (between.substr(0, 2) == "\x1b[" &&
          between.find_first_not_of("\x1b[0123456789;m") == std::string_view::npos)
        from = reset;
    }
  }
  return sinceReply_.substr(from);
}

KeysToDoor::Result KeysToDoor::Take(std::string_view bytes) {
  Result r;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (utf8_ && b >= 0x80) {
      r.toDoor += ch;
      continue;
    }
    if (pending_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--pending_ == 0) {
          if (auto pc = Cp437Byte(code_); pc && *pc >= 0x80) r.toDoor += static_cast<char>(*pc);
        }
        continue;
      }
      pending_ = 0;  // broken sequence: drop it and read b afresh
    }
    if (b < 0x80) {
      if (ch == kHangUpKey) {
        r.hangUp = true;
        return r;
      }
      r.toDoor += (b == 0x7F) ? '\b' : ch;
    } else if ((b & 0xE0) == 0xC0) {
      code_ = b & 0x1F;
      pending_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
      code_ = b & 0x0F;
      pending_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
      code_ = b & 0x07;
      pending_ = 3;
    }
  }
  return r;
}

}  // namespace caller
