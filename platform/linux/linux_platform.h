// The real platform: the caller's line (serial device or inherited
// descriptor), the sysop's terminal, signals, child programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine_check.h"
#include "platform/platform.h"

namespace hatchwork::platform {

// The Linux platform of this process, built whole by the constructor:
// argc/argv give the command tail. Without console the sysop's terminal is
// left alone (headless), as for a setup check that prints to it. Going
// away it shuts down. The signals it turns into termination requests are
// the process's: one Linux platform at a time.
class LinuxPlatform {
 public:
  LinuxPlatform(int argc, char** argv, bool console = true);
  ~LinuxPlatform();
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  // Its parts, for a call run on it; valid until Shutdown.
  Platform Parts() const;

  // Hands the line back as the board set it and restores the sysop's
  // terminal, then writes the lines held for standard error (which the
  // console's terminal may have shown over). Safe to call twice.
  void Shutdown();

  struct Pieces;

 private:
  std::unique_ptr<Pieces> pieces_;
};

}  // namespace hatchwork::platform
