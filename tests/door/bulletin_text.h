// The whole bulletin the door should build from the given list lines.
#pragma once

#include <string>
#include <vector>

#include "door/tollbooth.h"

namespace hatchwork::tollbooth {

inline std::string BulletinText(const std::vector<std::string>& listLines) {
  std::string text = BulletinHead();
  for (const std::string& line : listLines) text += line + "\r\n";
  return text + BulletinTail();
}

}  // namespace hatchwork::tollbooth
