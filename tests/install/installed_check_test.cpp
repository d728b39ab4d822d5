// The door as its package installs it (TOLLBOOTH_INSTALLED_ROOT, the tree
// the package test installed into): a sysop copies an example node the
// package ships and runs tollbooth --check there, with the caller's line a
// pty on COM1 and only the installed programs and the system's on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/temp_dir.h"

namespace hatchwork::e2e {
namespace {

namespace fs = std::filesystem;
using hatchwork::testing::TempDir;

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    if (text.compare(at, prefix.size(), prefix) == 0) lines.push_back(text.substr(at, end - at));
  return lines;
}

class InstalledCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("TOLLBOOTH_INSTALLED_ROOT");
    if (root == nullptr) GTEST_SKIP() << "run by the package test, with the tree it installed";
    bin_ = fs::path(root) / "usr/bin";
    examples_ = fs::path(root) / "usr/share/doc/tollbooth/examples";
  }
  fs::path bin_, examples_;
};

TEST_F(InstalledCheck, EveryShippedNodeWouldTakeARemoteCall) {
  std::vector<fs::path> nodes;
  for (const fs::directory_entry& e : fs::directory_iterator(examples_))
    if (fs::exists(e.path() / "tollbooth.cfg")) nodes.push_back(e.path());
  ASSERT_FALSE(nodes.empty()) << "no example node installed in " << examples_;
  for (const fs::path& node : nodes) {
    SCOPED_TRACE(node.filename().string());
    TempDir dir;
    fs::copy(node, dir.path(), fs::copy_options::recursive);
    Caller caller;
    const std::map<std::string, std::string> env = {{"PATH", bin_.string() + ":/usr/bin:/bin"},
                                                    {"HATCHWORK_COM1", caller.slavePath},
                                                    {"HATCHWORK_CONSOLE", "none"}};
    std::string out;
    int status =
        RunCaptured({(bin_ / "tollbooth").string(), "--check", "tollbooth.cfg"}, env, dir.path(), out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(LinesStartingWith(out, "problem:"), std::vector<std::string>{}) << out;
    // The driver the package installed, not one from elsewhere.
    EXPECT_EQ(LinesStartingWith(out, "dsz: "), std::vector<std::string>{"dsz: " + (bin_ / "dsz").string()})
        << out;
    std::vector<std::string> caller_lines = LinesStartingWith(out, "caller: ");
    ASSERT_EQ(caller_lines.size(), 1u) << out;
    EXPECT_NE(caller_lines[0].find(", remote on COM1"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("\nA call would work.\n")) << out;
  }
}

}  // namespace
}  // namespace hatchwork::e2e
