/*
 * Starts a child process with a merged environment and its output in a log, ends it again, and
 * reads the log's end. The pid from spawn() is what terminate() signals and then waits for.
 * Strings and pointer arrays for the child are built before the fork, which leaves the child
 * nothing but system calls up to execve.
 */
#include "spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ulvor::platform::sim {

namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& argv, const fs::path& log, const std::vector<std::string>& environment,
            int keep_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The "=" belongs to the comparison: an inherited "HOME=/a" is not replaced by "HOMEDIR=/b",
    // as "HOMED" differs from "HOME=".
    for (const auto& mine : environment) replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  // Pointers are taken once env_text is complete, since a growing vector may move its strings.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string log_path = log.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork for " + argv.front());
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect would send no death signal; the changed parent
    // pid reveals it.
    if (::getppid() != parent) ::_exit(127);
    const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (keep_fd >= 0) ::dup2(keep_fd, 3);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  return pid;
}

void terminate(pid_t pid) {
  // kill() takes 0 and negative values as process groups, not as one child.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string tail_of(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

fs::path make_temporary_folder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder for " + prefix);
  return pattern;
}

}  // namespace ulvor::platform::sim
