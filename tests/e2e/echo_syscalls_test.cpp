// A key at the main menu costs the door what it costs cat: one read of the
// key, then at once one write of its echo with the rest of the screen,
// and no look at the line in between. Checked on the system calls the
// built door makes, as strace sees them.
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

using hatchwork::testing::TempDir;

std::string Strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

TEST(EchoSyscalls, EachKeyAtTheMenuIsOneReadThenOneWriteOfItsEcho) {
  const std::string strace = Strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  Node node(dir.path());
  const std::string trace = dir / "trace";
  Caller caller;
  std::map<std::string, std::string> env = {
      {"PATH", DszDirectory() + ":/usr/bin:/bin"}, {"HATCHWORK_CONSOLE", "none"}, {"HATCHWORK_COM1", "fd:0"}};
  if (const char* home = std::getenv("HOME")) env["HOME"] = home;
  // A sanitized build's leak check cannot run under a tracer.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  Door door(
      caller,
      {strace, "-f", "-qq", "-s", "4096", "-o", trace, "-e",
       "trace=read,write,poll,ppoll,select,pselect6,epoll_wait,epoll_pwait", DoorProgram(), "tollbooth.cfg"},
      node.dir, env, 0);
  PlayToMainMenu(caller);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // Each an invalid choice: its echo, the message and the selection list.
  const std::string keys = "xyzwk";
  for (char key : keys) {
    caller.Send(std::string(1, key));
    ASSERT_TRUE(caller.Expect("Please enter your selection now: ")) << caller.seen;
  }
  caller.Send("c");
  ASSERT_EQ(door.Wait(), 0);

  // The calls on the line after each key's read, up to the next key's.
  std::istringstream lines(ReadText(trace));
  const std::regex call(R"re(^\d+ +(\w+)\((\d+)?(?:, "((?:[^"\\]|\\.)*)")?)re");
  std::vector<std::vector<std::string>> afterKey;  // "write:<bytes>", "poll", ...
  std::string lineFd;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[1], fd = m[2], bytes = m[3];
    if (name == "read" && bytes.size() == 1 && keys.find(bytes[0]) != std::string::npos) {
      lineFd = fd;
      afterKey.push_back({});
      continue;
    }
    if (afterKey.empty()) continue;
    if (name == "read" || name == "write") {
      if (fd == lineFd) afterKey.back().push_back(name + ":" + bytes);
    } else {
      afterKey.back().push_back(name);
    }
  }
  ASSERT_EQ(afterKey.size(), keys.size()) << "one read for each key";
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(std::string("key ") + keys[i]);
    const std::vector<std::string>& calls = afterKey[i];
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].rfind("write:", 0), 0u) << "the first call after the read: " << calls[0];
    // The echo in its colours, then the line end (as strace writes them).
    EXPECT_NE(calls[0].find(std::string("m") + keys[i] + "\\r\\n"), std::string::npos)
        << "the echo is in that write: " << calls[0];
    if (i + 1 < keys.size()) {
      int writes = 0;
      for (const std::string& c : calls) writes += c.rfind("write:", 0) == 0;
      EXPECT_EQ(writes, 1) << "one write for the whole screen";
    }
  }
}

}  // namespace
}  // namespace hatchwork::e2e
