#include "drop_file_fixture.h"

#include "caller/door_context.h"
#include "caller/errors.h"
#include "framework/reset.h"

namespace hatchwork::testing {

void DropFileTest::SetUp() {
  sim.Install();
  ResetAll();
}

void LineDropFileTest::ReadNamed(const std::string& name, const std::string& bytes) {
  WriteFile(name, bytes);
  Door().dropFilePath = name;
  reader_();
}

std::string LineDropFileTest::LinesWith(const Changes& changes) const {
  auto lines = lines_;
  for (const auto& [n, text] : changes) lines[n - 1] = text;
  return JoinLines(lines);
}

int16_t LineDropFileTest::ReadError(const std::string& bytes) {
  WriteFile(name_, bytes);
  return ReadErrorAt(name_);
}

int16_t LineDropFileTest::ReadErrorAt(const std::string& path) {
  Door().dropFilePath = path;
  try {
    reader_();
  } catch (const DoorError& e) {
    return e.number();
  }
  return 0;
}

void LineDropFileTest::RunDoor(int16_t minutesLeft) {
  Door().localMode = Door().baudRate == "LOCAL" ? 1 : 0;
  Door().minutesLeft = minutesLeft;
}

void LineDropFileTest::RunDoor(int16_t minutesLeft, int16_t minutesOnline) {
  RunDoor(minutesLeft);
  Door().minutesOnline = minutesOnline;
}

std::vector<std::string> LineDropFileTest::WrittenLines() const {
  std::string bytes = ReadFile(name_);
  EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << "every line ends in CR LF";
  return SplitLines(bytes);
}

std::pair<int, int> FailureOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const DoorError& e) {
    return {e.number(), Locations().readers};
  }
  ADD_FAILURE() << "the reader did not fail";
  return {0, 0};
}

ReaderEnd EndOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ReaderEnd& e) {
    return e;
  }
  ADD_FAILURE() << "the reader did not end";
  return {"(none)", -1};
}

}  // namespace hatchwork::testing
