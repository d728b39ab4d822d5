// The key decoder on any bytes: the first byte picks a cut and the mode,
// and two reads give what one does; no key carries a byte that is not its
// kind's; no byte gives more than one key; and with time passing between
// the bytes nothing is left held once the timeout is over.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace {

using hatchwork::platform::Key;
using hatchwork::platform::KeyCode;
using hatchwork::platform::KeyDecoder;

std::vector<Key> Drain(KeyDecoder& d, double now) {
  std::vector<Key> keys;
  while (auto k = d.Next(now)) keys.push_back(*k);
  return keys;
}

bool Sound(const Key& k) {
  if (k.mods > 7) return false;
  switch (k.code) {
    case KeyCode::kChar: return k.ch >= 32 && k.ch != 127;
    case KeyCode::kControl:
      return k.ch > 0 && k.ch < 32 && k.ch != 8 && k.ch != 9 && k.ch != 10 && k.ch != 13 && k.ch != 27;
    default: return k.ch == 0 && k.code <= KeyCode::kF12;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);

  KeyDecoder whole, split;
  // The top bit of the first byte: doorway mode.
  whole.SetDoorwayMode(data[0] & 0x80);
  split.SetDoorwayMode(data[0] & 0x80);
  whole.Feed(input, 0);
  split.Feed(input.substr(0, cut), 0);
  std::vector<Key> splitKeys = Drain(split, 0);
  split.Feed(input.substr(cut), 0.1);
  std::vector<Key> wholeKeys = Drain(whole, 100);
  for (const Key& k : Drain(split, 100)) splitKeys.push_back(k);
  if (wholeKeys != splitKeys) std::abort();
  if (wholeKeys.size() > input.size()) std::abort();
  for (const Key& k : wholeKeys)
    if (!Sound(k)) std::abort();
  if (whole.Deadline()) std::abort();

  // Byte by byte, the gaps taken from the bytes themselves: some inside
  // the timeout, some past it.
  KeyDecoder slow(0.5);
  double t = 0;
  size_t keys = 0;
  for (char c : input) {
    t += (static_cast<uint8_t>(c) % 4) * 0.2;
    slow.Feed(std::string_view(&c, 1), t);
    for (const Key& k : Drain(slow, t)) {
      if (!Sound(k)) std::abort();
      ++keys;
    }
  }
  keys += Drain(slow, t + 0.5).size();
  if (keys > input.size() || slow.Deadline()) std::abort();
  return 0;
}
