// The telnet codec on any bytes: the first byte picks a cut, and decoding
// in two pieces must give what decoding in one does; what is encoded
// decodes back to the same bytes.
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hatchwork::platform::TelnetCodec;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = input.empty() ? 0 : data[0] % (input.size() + 1);

  TelnetCodec whole, split;
  std::string wholeData, wholeReplies, splitData, splitReplies;
  whole.Decode(input, wholeData, wholeReplies);
  split.Decode(input.substr(0, cut), splitData, splitReplies);
  split.Decode(input.substr(cut), splitData, splitReplies);
  if (wholeData != splitData || wholeReplies != splitReplies) std::abort();
  // Never more data than was received; every answer is a whole IAC verb option.
  if (wholeData.size() > input.size() || wholeReplies.size() % 3 != 0) std::abort();

  TelnetCodec receiver(false);
  std::string back, replies;
  receiver.Decode(TelnetCodec::Encode(input), back, replies);
  if (back != input || !replies.empty()) std::abort();
  return 0;
}
