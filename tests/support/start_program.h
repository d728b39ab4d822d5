// A program started on given descriptors, as a sender or receiver at the
// far end of a line. The end-to-end tests and the benchmarks start lrzsz
// and dsz through it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hatchwork::testing {

// A program in a session of its own, in cwd, on in and out (its error
// output thrown away), with no DSZLOG unless env (entries "NAME=value")
// sets it.
pid_t StartProgram(const std::vector<std::string>& args, int in, int out, const std::string& cwd,
                   const std::vector<std::string>& env = {});

}  // namespace hatchwork::testing
