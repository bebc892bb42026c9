/*
 * Names processes from the files of a proc folder, falling back from one source to the next until
 * one gives a name. The folder is looked up anew for each listing, so a change by setProcRoot()
 * counts from the next one. The mutex guards only that path and is not held while files are read.
 */
#include "platform/processes/process_list.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace ulvor::platform::processes {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDefaultRoot = "/proc";
constexpr const char* kRootVariable = "ULVOR_PROC_ROOT";
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::mutex g_rootMutex;
fs::path g_root;

bool isPid(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // A process that ends between the open and the read fails the read (ESRCH), which
    // the stream library reports by throwing: the process is gone, so nothing is read.
    return {};
  }
}

}  // namespace

std::string executableNameIn(const fs::path& processFolder) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(processFolder / "exe", ec);
  if (!ec && !target.empty()) {
    std::string name = target.filename().string();
    // The kernel adds this suffix to the link target once the executable's file is removed: "foo
    // (deleted)" has 13 characters, and dropping 10 leaves "foo".
    if (name.size() > kDeletedSuffix.size() && name.ends_with(kDeletedSuffix))
      name.resize(name.size() - kDeletedSuffix.size());
    if (!name.empty()) return name;
  }
  // Reached when the link can't be read, as for a kernel thread or, without the rights, another
  // user's process.
  const std::string cmdline = readAll(processFolder / "cmdline");
  // Words end in a zero byte: "/usr/bin/foo", zero, "-x" gives "/usr/bin/foo", and then "foo".
  const std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (!first.empty()) {
    const std::string name = fs::path(first).filename().string();
    if (!name.empty()) return name;
  }
  std::string comm = readAll(processFolder / "comm");
  while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) comm.pop_back();
  return comm;
}

fs::path procRoot() {
  {
    std::lock_guard lock(g_rootMutex);
    // A folder that was set wins over the environment variable.
    if (!g_root.empty()) return g_root;
  }
  if (const char* v = std::getenv(kRootVariable); v != nullptr && *v != '\0') return v;
  return kDefaultRoot;
}

void setProcRoot(fs::path root) {
  std::lock_guard lock(g_rootMutex);
  g_root = std::move(root);
}

std::vector<std::string> runningExecutableNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a failure to open or advance ends the loop instead of throwing, and the
  // names found so far are returned.
  for (fs::directory_iterator it(procRoot(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!isPid(it->path().filename().string())) continue;
    std::string name = executableNameIn(it->path());
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace ulvor::platform::processes
