#pragma once
// A program of the build run as another user who may not reach the build: a build under a
// folder only its owner may enter (a fresh clone in a private temporary folder) is out of
// that user's reach. The program and the build's libraries are then linked into a folder of
// the test's (found there through LD_LIBRARY_PATH, searched before the program's own run
// path), and so are the files the sanitizer settings and preloads name. Whether or not the
// build was linked, the sanitizer reports go to a folder of that user's when the user may not
// write where the test's own go, and are copied there when the object goes. Made and used on
// the test's thread.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace ulvor::platform::sim {

// Whether the user may reach the path with the access `mode` (access(2)'s), asked in a
// child that becomes the user; the caller is root.
bool userMay(const std::filesystem::path& path, uid_t user, int mode);

class ReachableBuild {
 public:
  // `folder`: a folder of the test's that the user may enter.
  ReachableBuild(const std::filesystem::path& program, uid_t user, const std::filesystem::path& folder);
  ~ReachableBuild();
  ReachableBuild(const ReachableBuild&) = delete;
  ReachableBuild& operator=(const ReachableBuild&) = delete;

  // The program to run: the build's own when the user may run it, else the linked one.
  const std::filesystem::path& program() const { return program_; }
  // The settings the program runs with there (NAME to value), over the caller's: the linked
  // build's, and the sanitizers' moved report files.
  const std::map<std::string, std::string>& variables() const { return variables_; }

 private:
  std::filesystem::path program_;
  std::map<std::string, std::string> variables_;
  std::filesystem::path reports_;
  std::filesystem::path reportsTo_;
};

}  // namespace ulvor::platform::sim
