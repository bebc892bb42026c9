#pragma once
// talv-sdk-host as a child process with the test's environment, some variables replaced;
// killed when the object goes unless the test stopped it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiTestSupport.h"

extern char** environ;

namespace sdk_host_test {

using uibridge_test::kWaitLimit;

// One talv-sdk-host with the test's environment, some variables replaced.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& variables = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args{TALV_SDK_HOST_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (variables.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : variables) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_out = out[0];
    if (rc != 0) throw std::runtime_error("spawn");
  }
  ~HostProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_out);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // True once the host printed "ready"; the lines before it are kept.
  bool waitReady() {
    for (std::string line; readLine(line);) {
      // The listener's unsynchronised output may precede it on the same line.
      if (line.size() >= 5 && line.compare(line.size() - 5, 5, "ready") == 0) return true;
      // The web call-control listener writes its websocket library's access log and its
      // TLS set-up lines on standard output, from several threads at once; only the
      // host's own line (the made certificate) counts.
      if (line.rfind("Made a ", 0) != 0) continue;
      m_before.push_back(line);
    }
    return false;
  }
  const std::vector<std::string>& linesBeforeReady() const { return m_before; }
  pid_t pid() const { return m_pid; }

  // Signals the host and waits for it; its exit code, or -1 when it did not exit.
  int stop(int signal = SIGTERM) {
    ::kill(m_pid, signal);
    int status = 0;
    const pid_t pid = m_pid;
    m_pid = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  bool readLine(std::string& line) {
    line.clear();
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(m_out, &c, 1) != 1) return false;
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }

  pid_t m_pid = 0;
  int m_out = -1;
  std::vector<std::string> m_before;
};

}  // namespace sdk_host_test
