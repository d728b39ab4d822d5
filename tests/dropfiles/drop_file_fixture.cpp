/*
 * Carries out the shared steps of the drop-file tests: put a file in place, point call.door at it,
 * run the reader and turn its exception into a value to compare. RunDoor then sets the fields a
 * writer needs after a read.
 */
#include "drop_file_fixture.h"

#include "caller/door_context.h"
#include "caller/errors.h"

namespace hatchwork::testing {

void DropFileTest::SetUp() {
  sim.Install();
  call.door = DoorContext{};
  call.locations = ErrorLocations{};
}

void LineDropFileTest::ReadNamed(const std::string& name, const std::string& bytes) {
  WriteFile(name, bytes);
  call.door.dropFilePath = name;
  reader_(call);
}

std::string LineDropFileTest::LinesWith(const Changes& changes) const {
  auto lines = lines_;
  // Neither 0 nor a number past the last line may be passed, since the index is not checked.
  for (const auto& [n, text] : changes) lines[n - 1] = text;
  return JoinLines(lines);
}

int16_t LineDropFileTest::ReadError(const std::string& bytes) {
  WriteFile(name_, bytes);
  return ReadErrorAt(name_);
}

int16_t LineDropFileTest::ReadErrorAt(const std::string& path) {
  call.door.dropFilePath = path;
  try {
    reader_(call);
  } catch (const DoorError& e) {
    return e.number();
  }
  return 0;
}

void LineDropFileTest::RunDoor(int16_t minutesLeft) {
  // Depends on the speed the reader stored, so call this after the read; it overwrites any local
  // mode set earlier.
  call.door.localMode = call.door.baudRate == "LOCAL";
  call.door.minutesLeft = minutesLeft;
}

void LineDropFileTest::RunDoor(int16_t minutesLeft, int16_t minutesOnline) {
  RunDoor(minutesLeft);
  call.door.minutesOnline = minutesOnline;
}

std::vector<std::string> LineDropFileTest::WrittenLines() const {
  std::string bytes = ReadFile(name_);
  // A failed check does not stop the function, and the lines are still returned.
  EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << "every line ends in CR LF";
  return SplitLines(bytes);
}

std::pair<int, int> DropFileTest::FailureOf(void (*read)(CallState&)) {
  try {
    read(call);
  } catch (const DoorError& e) {
    return {e.number(), call.locations.readers};
  }
  ADD_FAILURE() << "the reader did not fail";
  return {0, 0};
}

ReaderEnd DropFileTest::EndOf(void (*read)(CallState&)) {
  // The lambda selects the std::function overload, which does the catching.
  return EndOf([&] { read(call); });
}

ReaderEnd DropFileTest::EndOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ReaderEnd& e) {
    return e;
  }
  ADD_FAILURE() << "the reader did not end";
  return {"(none)", -1};
}

}  // namespace hatchwork::testing
