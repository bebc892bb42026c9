#pragma once
// A temporary folder of the test's own, removed with everything in it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dirlookup_test {

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("dirlookup-" + tag + "-XXXXXX")).string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace dirlookup_test
