// What the reliability tests of the built door share: the processes left in
// the door's session, a snapshot of a node directory, and the figures each
// test leaves for scripts/reliability.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"

namespace hatchwork::reliability {

// Live processes (zombies not counted) of the session whose leader was sid.
std::vector<pid_t> SessionProcesses(pid_t sid);

// Every regular file under dir, by relative name, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& dir);
// The inode of a file (0 when missing): a file replaced as a whole gets a new one.
unsigned long InodeOf(const std::string& path);

using e2e::MonotonicSeconds;

// The longest a door may take from a signal or a hang-up to its end. The
// sanitizers slow the exit's writes several times over, so they get more.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr double kEndWithin = 3.0;
#else
inline constexpr double kEndWithin = 1.0;
#endif

// A caller's way from the splash screen to the start of a ZModem transfer:
// what to wait for, then what to send (nothing when empty).
using Steps = std::vector<std::pair<std::string, std::string>>;
const Steps& StepsToTransfer();
// Processor time a live process has used so far (user and system), from /proc.
double CpuSeconds(pid_t pid);

// A figure for docs/reliability.md, in the test's XML report.
void Figure(const std::string& name, const std::string& value);
void Figure(const std::string& name, double value);

}  // namespace hatchwork::reliability
