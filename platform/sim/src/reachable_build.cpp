#include "platform/sim/reachable_build.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace ulvor::platform::sim {
namespace fs = std::filesystem;
namespace {

// Links the file (else copies it) into the folder; returns its path there.
fs::path linkInto(const fs::path& file, const fs::path& folder) {
  fs::create_directories(folder);
  const auto to = folder / file.filename();
  if (fs::exists(fs::symlink_status(to))) return to;
  if (fs::is_symlink(file)) {
    fs::copy_symlink(file, to);
    return to;
  }
  std::error_code ec;
  fs::create_hard_link(file, to, ec);
  if (ec) fs::copy_file(file, to);
  return to;
}

}  // namespace

bool userMay(const fs::path& path, uid_t user, int mode) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    ::_exit(::access(path.c_str(), mode) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ReachableBuild::ReachableBuild(const fs::path& program, uid_t user, const fs::path& folder) : program_(program) {
  const auto reachable = [&](const std::string& path) {
    return path.empty() || path[0] != '/' || userMay(path, user, R_OK) ? path : linkInto(path, folder / "files").string();
  };
  if (!userMay(program, user, X_OK)) {
    for (const auto& entry : fs::directory_iterator(program.parent_path().parent_path() / "lib"))
      if (!entry.is_directory()) linkInto(entry.path(), folder / "lib");
    program_ = linkInto(program, folder / "bin");
    variables_["LD_LIBRARY_PATH"] = (folder / "lib").string();
    if (const char* preload = std::getenv("LD_PRELOAD")) {
      std::string rewritten;
      std::istringstream entries(preload);
      for (std::string entry; std::getline(entries, entry, ':');)
        rewritten += (rewritten.empty() ? "" : ":") + reachable(entry);
      variables_["LD_PRELOAD"] = rewritten;
    }
  }
  // Where the reports go does not depend on where the program lies: a build the user may run
  // can still write its reports where only the test's user may, and a sanitizer that cannot
  // open its report file loses the report. A report file prefix in a folder the user cannot
  // write moves to the user's own.
  reports_ = folder / "reports";
  const auto reportPath = [&](const std::string& path) {
    if (userMay(fs::path(path).parent_path(), user, W_OK | X_OK)) return path;
    if (reportsTo_.empty()) {
      fs::create_directories(reports_);
      if (::chown(reports_.c_str(), user, user) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + reports_.string());
    }
    reportsTo_ = fs::path(path).parent_path();
    return (reports_ / fs::path(path).filename()).string();
  };
  if (const char* path = std::getenv("ULVOR_SANITIZER_REPORT_PATH"))
    if (const auto moved = reportPath(path); moved != path) variables_["ULVOR_SANITIZER_REPORT_PATH"] = moved;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (!value) continue;
    std::string rewritten;
    std::istringstream options(value);
    for (std::string option; std::getline(options, option, ':');) {
      const auto equals = option.find('=');
      const std::string key = option.substr(0, equals);
      const std::string path = equals == std::string::npos ? "" : option.substr(equals + 1);
      if (key == "suppressions") option = key + "=" + reachable(path);
      if (key == "log_path") option = key + "=" + reportPath(path);
      rewritten += (rewritten.empty() ? "" : ":") + option;
    }
    if (rewritten != value) variables_[name] = rewritten;
  }
}

ReachableBuild::~ReachableBuild() {
  if (reportsTo_.empty()) return;
  std::error_code ec;
  for (const auto& report : fs::directory_iterator(reports_, ec))
    fs::copy_file(report.path(), reportsTo_ / report.path().filename(), ec);
}

}  // namespace ulvor::platform::sim
