// Fifty nodes upgrade their callers at the same moment. Each node has its
// own directory (and so its own dszlog.log); every TOLBO.Dat is a link to
// one shared list, and every node rebuilds the same bulletin. The transfer
// driver is a stand-in `dsz` on PATH that logs a ZMODEM success, so that
// the fifty upgrades meet at the list and the bulletin and nowhere else.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"
#include "reliability/reliability_support.h"
#include "support/temp_dir.h"

namespace hatchwork::reliability {
namespace {

using e2e::Caller;
using e2e::Door;
using e2e::LineKind;
using e2e::Node;
using hatchwork::testing::TempDir;
using hatchwork::testing::WriteFile;

constexpr int kNodes = 50;
const char* const kHead[] = {
    "@CLS@",
    " ",
    "@03@                    The Tollbooth User Registration Door",
    "@02@         The Following Callers Have Been Upgraded Using The Tollbooth Door:",
    " ",
    "@04@Caller's Name:                    Date Upgraded:      Time Of Upgrade:",
    "@01@-------- ----                     ---- --------       ---- -- ------- ",
    "@03@",
};

std::vector<std::string> SplitLines(const std::string& text, bool& whole) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  whole = at == text.size();
  return lines;
}

// One list line: a caller's name, the date at column 35, the time at 55.
bool WholeListLine(const std::string& line) {
  return line.size() == 62 && line.rfind("CALLER ", 0) == 0 && line[36] == '-' && line[39] == '-' &&
         line[56] == ':' && line[59] == ':';
}

// The number of list lines in a whole bulletin, or -1 for a broken one.
int BulletinEntries(const std::string& text) {
  bool whole = false;
  std::vector<std::string> lines = SplitLines(text, whole);
  const size_t head = std::size(kHead);
  if (!whole || lines.size() < head + 3) return -1;
  for (size_t i = 0; i < head; ++i)
    if (lines[i] != kHead[i]) return -1;
  size_t n = lines.size();
  if (lines[n - 3] != " " || lines[n - 2] != "@0F@" + std::string(78, '-') || lines[n - 1] != "@PAUSE@")
    return -1;
  for (size_t i = head; i < n - 3; ++i)
    if (!WholeListLine(lines[i])) return -1;
  return static_cast<int>(n - 3 - head);
}

// A caller's way to the success pause: what to wait for, then what to send.
const Steps kSteps = [] {
  Steps steps = {{"\x1b[6n", "\x1b[24;80R"}};
  steps.insert(steps.end(), StepsToTransfer().begin(), StepsToTransfer().end());
  steps.push_back({"successfully downloaded", ""});
  steps.push_back({"to Continue", ""});  // held here until every node is at its pause
  return steps;
}();

struct Call {
  std::unique_ptr<Node> node;
  std::unique_ptr<Caller> caller;
  std::unique_ptr<Door> door;
  size_t step = 0;
};

TEST(ManyNodes, FiftyUpgradesAtOnceKeepTheListAndTheBulletinWhole) {
  TempDir root;
  const std::string shared = root.path() + "/shared";
  const std::string bin = root.path() + "/bin";
  mkdir(shared.c_str(), 0755);
  mkdir(bin.c_str(), 0755);
  const std::string bulletin = shared + "/BULLETIN.TXT";
  WriteFile(bin + "/dsz",
            "#!/bin/sh\nprintf 'Z  24000 38400 bps 3400 cps   0 errors form.txt\\r\\n' >> dszlog.log\n");
  chmod((bin + "/dsz").c_str(), 0755);

  std::vector<Call> calls(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    std::string dir = root.path() + "/node" + std::to_string(i + 1);
    mkdir(dir.c_str(), 0755);
    Call& call = calls[i];
    call.node = std::make_unique<Node>(dir);
    std::string name = "CALLER " + std::to_string(i + 1);
    std::string doorSys = e2e::ReadText(dir + "/DOOR.SYS");
    doorSys.replace(doorSys.find("JOHN DOE"), 8, name);
    WriteFile(dir + "/DOOR.SYS", doorSys);
    WriteFile(dir + "/tollbooth.cfg",
              "DOOR.SYS\r\nThe Test Board\r\nunused\r\nunused\r\nrecord.txt\r\nform.txt\r\n20\r\n" +
                  bulletin + "\r\n");
    symlink((shared + "/TOLBO.Dat").c_str(), (dir + "/TOLBO.Dat").c_str());
  }

  // Every bulletin that can be seen on the way is read and judged.
  std::atomic<bool> watching{true};
  std::atomic<int> reads{0}, broken{0};
  std::set<int> versions;
  std::thread watcher([&] {
    while (watching) {
      std::ifstream f(bulletin, std::ios::binary);
      if (!f) continue;
      std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      int entries = BulletinEntries(text);
      ++reads;
      if (entries < 0)
        ++broken;
      else
        versions.insert(entries);
    }
  });

  for (Call& call : calls) {
    call.caller = std::make_unique<Caller>();
    call.door = std::make_unique<Door>(*call.node, *call.caller, LineKind::kStdio,
                                       std::map<std::string, std::string>{{"PATH", bin + ":/usr/bin:/bin"}});
  }

  // All callers side by side, each as far as its pause.
  const size_t last = kSteps.size() - 1;
  double end = MonotonicSeconds() + 120;
  for (;;) {
    int atPause = 0;
    for (Call& call : calls) {
      Caller& c = *call.caller;
      while (call.step < last && c.Expect(kSteps[call.step].first, 0.001)) {
        if (!kSteps[call.step].second.empty()) c.Send(kSteps[call.step].second);
        ++call.step;
      }
      if (call.step == last && c.Expect(kSteps[last].first, 0.001)) call.step = last + 1;
      if (call.step > last) ++atPause;
    }
    if (atPause == kNodes || MonotonicSeconds() > end) break;
    std::vector<pollfd> fds;
    for (Call& call : calls)
      if (call.step <= last) fds.push_back({call.caller->master, POLLIN, 0});
    poll(fds.data(), fds.size(), 50);
  }
  int ready = 0;
  for (Call& call : calls) ready += call.step > last;
  ASSERT_EQ(ready, kNodes) << "callers at the success pause";

  // Enter at every pause at once.
  for (Call& call : calls) call.caller->Send("\r");
  int ended = 0;
  for (Call& call : calls) ended += call.door->Wait(60) == 0;
  watching = false;
  watcher.join();
  EXPECT_EQ(ended, kNodes);

  // Exactly one whole line per upgrade, every caller once.
  bool whole = false;
  std::vector<std::string> list = SplitLines(e2e::ReadText(shared + "/TOLBO.Dat"), whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(list.size(), static_cast<size_t>(kNodes));
  std::set<std::string> names;
  for (const std::string& line : list) {
    EXPECT_TRUE(WholeListLine(line)) << line;
    names.insert(line.substr(0, 34));
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(kNodes));

  // Every bulletin seen on the way was whole; the last one lists everybody.
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  EXPECT_EQ(BulletinEntries(e2e::ReadText(bulletin)), kNodes);
  for (int i = 0; i < kNodes; ++i) {
    std::string dir = root.path() + "/node" + std::to_string(i + 1);
    EXPECT_FALSE(e2e::Exists(dir + "/HATCHW.ERR")) << dir;
    EXPECT_FALSE(e2e::Exists(dir + "/dszlog.log")) << dir;
  }
  Figure("nodes", std::to_string(kNodes));
  Figure("list_lines", std::to_string(list.size()));
  Figure("bulletin_reads", std::to_string(reads.load()));
  Figure("bulletin_versions_seen", std::to_string(versions.size()));
  Figure("bulletins_broken", std::to_string(broken.load()));
}

}  // namespace
}  // namespace hatchwork::reliability
