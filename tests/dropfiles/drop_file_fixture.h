// Fixtures the drop-file tests share: a fresh directory, the simulated
// platform and a call state of the test's own, and for the line files
// the steps from a file's bytes to the reader and back from the writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "caller/call_state.h"
#include "dropfiles/dropfiles.h"
#include "platform/memory/sim.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace hatchwork::testing {

class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // How a read that should fail ended: the error number and the reader's
  // location, or the early end.
  std::pair<int, int> FailureOf(void (*read)(CallState&));
  ReaderEnd EndOf(void (*read)(CallState&));
  static ReaderEnd EndOf(const std::function<void()>& read);

  TempDir dir;
  platform::SimPlatform sim;
  platform::Platform parts{&sim, &sim, &sim, &sim, &sim, &sim, &sim.screen};
  CallState call{parts};
};

// A drop file of lines, read by `reader` from the file `name` in the test
// directory; `lines` are the lines of an ordinary call.
class LineDropFileTest : public DropFileTest {
 protected:
  using Changes = std::vector<std::pair<size_t, std::string>>;

  LineDropFileTest(std::string name, void (*reader)(CallState&), std::vector<std::string> lines)
      : name_(std::move(name)), reader_(reader), lines_(std::move(lines)) {}

  // Writes the file and runs the reader on it.
  void Read(const std::string& bytes) { ReadNamed(name_, bytes); }
  void ReadNamed(const std::string& name, const std::string& bytes);
  // The ordinary lines with lines n (1-based) replaced.
  std::string LinesWith(const Changes& changes) const;
  void ReadWith(const Changes& changes) { Read(LinesWith(changes)); }
  // The error number of a failed read: of these bytes, or of the file at
  // path as it stands. 0 when the reader took the file.
  int16_t ReadError(const std::string& bytes);
  int16_t ReadErrorAt(const std::string& path);
  // What the start-up and the status routine do between reading and writing.
  void RunDoor(int16_t minutesLeft);
  void RunDoor(int16_t minutesLeft, int16_t minutesOnline);
  // The lines the writer left in the file, each of which must end in CR LF.
  std::vector<std::string> WrittenLines() const;

  const std::string name_;
  void (*const reader_)(CallState&);
  const std::vector<std::string> lines_;
};

}  // namespace hatchwork::testing
