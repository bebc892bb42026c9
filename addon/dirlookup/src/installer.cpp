#include "dirlookup/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "dirlookup/log.h"
#include "dirlookup/settings.h"

extern char** environ;

namespace ldapconnect {
namespace {

// The opener's output is collected in reads of this size.
constexpr size_t kOutputChunk = 256;

// A NUL would cut the path short and name another file.
bool isPlainName(const std::string& name) {
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos && name.find("..") == std::string::npos;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

int generateSWUpdateFile(const std::string& name) {
  constexpr const char* where = "ldapconnect::generateSWUpdateFile";
  const std::string path = std::string(kMarkerFolder) + name + kMarkerSuffix;
  if (!isPlainName(name)) {
    writeLog(where, "Could not create or open" + path + " (the name holds a path separator or \"..\")");
    return -5;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    writeLog(where, "Could not create or open" + path);
    return -5;
  }
  close(fd);
  writeLog(where, "File Created :" + path);
  return 0;
}

int runInstaller(const std::string& packagePath, const std::string& name, const std::string& opener) {
  constexpr const char* where = "ldapconnect::runInstaller";
  writeLog(where, "UL is getting Upgraded...");
  if (generateSWUpdateFile(name) != 0) return -5;

  int result = -1;
  std::string output;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    writeLog(where, "popen() failed.");
  } else {
    SpawnActions fa;
    posix_spawn_file_actions_adddup2(&fa.actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa.actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string program = opener, argument = packagePath;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa.actions, nullptr, argv, environ);
    close(pipeFds[1]);
    if (rc != 0) {
      close(pipeFds[0]);
      writeLog(where, "popen() failed.");
    } else {
      char chunk[kOutputChunk];
      for (ssize_t n;;) {
        n = read(pipeFds[0], chunk, sizeof chunk);
        if (n > 0) output.append(chunk, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
      }
      close(pipeFds[0]);
      int status = 0;
      pid_t waited;
      while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      result = waited == pid ? status : -1;
      if (result == -1) writeLog(where, "pclose returned with -1");
    }
  }
  writeLog(where, "exitcode :" + std::to_string(result) + "Error : " + output);
  return result;
}

int runInstaller(const std::string& packagePath, const std::string& name) {
  const auto& opener = settings().installerOpener;
  return runInstaller(packagePath, name, opener && !opener->empty() ? *opener : kDefaultInstallerOpener);
}

}  // namespace ldapconnect
