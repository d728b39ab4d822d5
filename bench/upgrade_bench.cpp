// upgrade_bench: the upgrade's list append and bulletin rebuild, against a
// plain `cat` of the same list into a file, for lists of a thousand, a
// hundred thousand and a million lines. Prints a Markdown section.
//
//   upgrade_bench [directory] [lines...]
//
// Runs in the given directory (default: the current one), which should be
// on the disk a board's node directory lives on, since both the append and
// the rebuild flush to it. The rebuild's fsync is kept (a bulletin must not
// be left half-written); its share is measured on its own and shown apart.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/tollbooth.h"
#include "platform/files.h"
#include "platform/linux/linux_units.h"
#include "platform/platform.h"
#include "platform/posix/clock.h"

extern char** environ;

namespace {

using namespace hatchwork;

using hatchwork::posix::MonotonicSeconds;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "upgrade_bench: %s\n", what.c_str());
  std::exit(1);
}

// `cat list > copy`, as a process of its own.
double CatSeconds(const std::string& from, const std::string& to) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string cat = "cat", file = from;
  char* argv[] = {cat.data(), file.data(), nullptr};
  pid_t pid = 0;
  const double t0 = MonotonicSeconds();
  if (posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ) != 0) Die("cannot run cat");
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = MonotonicSeconds() - t0;
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("cat failed");
  return t;
}

// What one fsync of a freshly written file of this size costs here.
double FsyncSeconds(const std::string& path, size_t bytes) {
  std::string data(bytes, 'x');
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("cannot write " + path);
  for (size_t done = 0; done < bytes;) {
    ssize_t n = write(fd, data.data() + done, bytes - done);
    if (n <= 0) Die("short write");
    done += static_cast<size_t>(n);
  }
  const double t0 = MonotonicSeconds();
  fsync(fd);
  const double t = MonotonicSeconds() - t0;
  close(fd);
  unlink(path.c_str());
  return t;
}

void MakeList(size_t lines, platform::Clock& clock) {
  platform::LocalTime when = clock.Now();
  std::string text;
  text.reserve(lines * 64);
  for (size_t i = 0; i < lines; ++i) text += tollbooth::ListLine("CALLER NUMBER " + std::to_string(i), when);
  int fd = open("TOLBO.Dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("cannot write TOLBO.Dat");
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) Die("short write");
    done += static_cast<size_t>(n);
  }
  // On the disk like a list that has been there a while: the append's
  // flush then has only its own line to write.
  fsync(fd);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  std::vector<size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atoll(argv[i])));
  if (sizes.empty()) sizes = {1000, 100000, 1000000};
  if (chdir(dir.c_str()) != 0) Die("no directory " + dir);

  platform::lnx::LinuxClock clock;
  platform::Install(platform::Platform{&clock});
  tollbooth::Tollbooth tollbooth(CurrentSession());

  std::printf("## The upgrade with a long list\n\n");
  std::printf(
      "The upgrade's two steps on TOLBO.Dat (append the caller's line, rebuild the "
      "bulletin from the whole list) against `cat TOLBO.Dat > copy` run as a process. "
      "Medians of the runs shown; the list grows by one line a run, and every timing starts after a `sync`, "
      "with nothing else waiting to be written. The rebuild writes "
      "the bulletin beside the old one, flushes it (fsync) and renames it over; the "
      "append flushes too. The fsync column is one fsync of a fresh file of the "
      "bulletin's size on the same disk, measured alone.\n\n");
  std::printf(
      "The goal (within twice `cat`) is judged on the time without the bulletin's fsync: "
      "that flush is kept (a bulletin must never be left half-written) and shown apart, "
      "and `cat` flushes nothing.\n\n");
  std::printf(
      "| list lines | list size | cat | append + rebuild | of it, append | fsync of the bulletin | ratio | "
      "ratio without that fsync | goal | |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (size_t lines : sizes) {
    MakeList(lines, clock);
    const int runs = lines >= 1000000 ? 5 : 11;
    std::vector<double> cat, upgrade, flush, append;
    CatSeconds("TOLBO.Dat", "copy.txt");  // a warm page cache for both
    for (int r = 0; r < runs; ++r) {
      // Each timing starts with nothing waiting to be written, so that
      // neither pays for the other's flushes.
      ::sync();
      cat.push_back(CatSeconds("TOLBO.Dat", "copy.txt"));
      ::sync();
      const double t0 = MonotonicSeconds();
      tollbooth::AppendToCallersList(tollbooth, "JOHN DOE");
      const double t1 = MonotonicSeconds();
      tollbooth::RebuildBulletin(tollbooth, "bulletin.txt");
      upgrade.push_back(MonotonicSeconds() - t0);
      append.push_back(t1 - t0);
      flush.push_back(FsyncSeconds("fsync.tmp", static_cast<size_t>(platform::FileLength("bulletin.txt"))));
    }
    const double c = Median(cat), u = Median(upgrade), s = Median(flush), a = Median(append);
    const double ratio = u / c, withoutFsync = (u - s) / c;
    std::printf("| %zu | %.1f MiB | %.2f ms | %.2f ms | %.2f ms | %.2f ms | %.2f | %.2f | < 2 | %s |\n",
                lines, static_cast<double>(platform::FileLength("TOLBO.Dat")) / 1048576.0, c * 1e3, u * 1e3,
                a * 1e3, s * 1e3, ratio, withoutFsync, withoutFsync < 2 ? "met" : "**not met**");
    std::fflush(stdout);
  }
  std::printf("\n");
  unlink("TOLBO.Dat");
  unlink("copy.txt");
  unlink("bulletin.txt");
  return 0;
}
