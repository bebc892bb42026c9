#pragma once
// The add-on tests' temporary folders and file reads.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/sim/temp_folder.h"

namespace dirlookup_test {

// A temporary folder of the test's own, named by its tag.
class TempFolder : public ulvor::platform::sim::TempFolder {
 public:
  explicit TempFolder(const std::string& tag) : ulvor::platform::sim::TempFolder("dirlookup-" + tag) {}
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace dirlookup_test
