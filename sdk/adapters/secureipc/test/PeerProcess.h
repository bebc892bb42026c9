/*
 * Spawns the peer with both standard streams on pipes, writes the script and closes that pipe, so
 * the peer sees the end of its input. A reader thread gathers the output meanwhile. Wait reaps the
 * process and then joins the reader, so callers take the exit status first and read Output
 * afterwards.
 */
#pragma once
// Runs the scripted client peer as a process of its own: the script goes to its
// standard input at once, its standard output is collected until it ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

extern char** environ;

namespace secureipc_test {

class PeerProcess {
 public:
  PeerProcess(const std::string& shm, const std::string& mutex, const std::string& conf, int seed,
              const std::string& script) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = SECUREIPC_CLIENT_PEER_PATH;
    std::string seedText = std::to_string(seed);
    std::string a1 = "--shm", a2 = "--mutex", a3 = "--conf", a4 = "--id";
    // The argument array needs writable char pointers, so the const parameters are copied into
    // local strings that outlive the spawn call.
    std::string s = shm, m = mutex, c = conf;
    char* argv[] = {path.data(), a1.data(), s.data(), a2.data(), m.data(), a3.data(), c.data(), a4.data(),
                    seedText.data(), nullptr};
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    const ssize_t written = ::write(in[1], script.data(), script.size());
    (void)written;
    ::close(in[1]);
    // Reading ends when the last write end of the pipe is closed, which is why the parent closes
    // its own copy of out[1] first.
    m_reader = std::thread([this, fd = out[0]] {
      char buffer[512];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) m_output.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    });
  }
  ~PeerProcess() {
    // The check for a positive pid matters: kill with -1 would signal every process the user may
    // signal.
    if (m_pid > 0 && !m_waited) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_reader.joinable()) m_reader.join();
  }
  // The exit status (-1 when it did not exit normally).
  int Wait() {
    if (m_pid <= 0) return -1;
    if (!m_waited) {
      int status = 0;
      ::waitpid(m_pid, &status, 0);
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      m_waited = true;
      // After this join no thread appends to m_output any more, so Output can be read without a
      // lock.
      if (m_reader.joinable()) m_reader.join();
    }
    return m_status;
  }
  const std::string& Output() const { return m_output; }

 private:
  pid_t m_pid = -1;
  bool m_waited = false;
  int m_status = -1;
  std::string m_output;
  std::thread m_reader;
};

}  // namespace secureipc_test
