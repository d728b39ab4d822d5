/*
 * Forks a child that sets up its session, directory, descriptors and environment before executing
 * the program; the parent gets the pid at once and has to reap it.
 */
#include "support/start_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace hatchwork::testing {

pid_t StartProgram(const std::vector<std::string>& args, int in, int out, const std::string& cwd,
                   const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 2);
    // Comes after the dup2 calls, so in and out live on as 0 and 1.
    for (int f = 3; f < 256; ++f) close(f);
    unsetenv("DSZLOG");
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

}  // namespace hatchwork::testing
