// The Linux platform as a whole: built from the command line, and what it
// holds for standard error, which comes out once, when it shuts down.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/linux_platform.h"
#include "support/temp_dir.h"

namespace hatchwork::platform {
namespace {

using hatchwork::testing::ReadFile;
using hatchwork::testing::TempDir;

// Standard error goes to a file while it lives.
class StandardErrorToFile {
 public:
  // The real standard error is duplicated before dup2 replaces descriptor 2, otherwise nothing
  // would be left to restore. O_TRUNC empties the file, so the second case cannot pass on lines
  // from the first.
  explicit StandardErrorToFile(const char* path) : saved_(dup(2)) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    dup2(fd, 2);
    close(fd);
  }
  ~StandardErrorToFile() {
    dup2(saved_, 2);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor twice.
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

 private:
  int saved_;
};

TEST(LinuxPlatform, HeldStandardErrorLinesComeOutOnceWhenItShutsDown) {
  TempDir dir;
  struct Case {
    const char* name;
    bool explicitShutdown;
  } cases[] = {{"shut down", true}, {"gone out of scope", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string whileUp, afterShutdown;
    {
      // Declared outside the platform's block, so it outlives the platform and lines written by
      // the destructor still land in the file.
      const StandardErrorToFile redirect("stderr.txt");
      char name[] = "door", config[] = "door.cfg", node[] = "2";
      char* argv[] = {name, config, node, nullptr};
      {
        LinuxPlatform machine(3, argv, false);
        const Platform parts = machine.Parts();
        ASSERT_NE(parts.system, nullptr);
        // The tail leaves out the program name and joins the rest with spaces.
        EXPECT_EQ(parts.system->CommandTail(), "door.cfg 2");
        parts.system->StandardErrorLine("door: first");
        parts.system->StandardErrorLine("door: second");
        whileUp = ReadFile("stderr.txt");
        if (c.explicitShutdown) {
          machine.Shutdown();
          afterShutdown = ReadFile("stderr.txt");
          // A second Shutdown, and then the destructor, must add nothing; the final read after the
          // block would show repeated lines.
          machine.Shutdown();
          // After shutdown the parts are null, so pointers fetched earlier should not be used any
          // more.
          EXPECT_EQ(machine.Parts().system, nullptr);
        }
      }
    }
    EXPECT_EQ(whileUp, "");
    if (c.explicitShutdown) {
      EXPECT_EQ(afterShutdown, "door: first\ndoor: second\n");
    }
    EXPECT_EQ(ReadFile("stderr.txt"), "door: first\ndoor: second\n");
  }
}

}  // namespace
}  // namespace hatchwork::platform
