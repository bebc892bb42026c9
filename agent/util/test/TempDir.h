#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes. Optionally points ALLUSERSPROFILE at it for the test's life.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ulvor::ulvorlink::testing {

class TempDir {
 public:
  explicit TempDir(bool asDataRoot = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "coreutil-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (asDataRoot) {
      if (const char* old = getenv("ALLUSERSPROFILE")) previousRoot_ = old;
      setenv("ALLUSERSPROFILE", path_.c_str(), 1);
      ownsRoot_ = true;
    }
  }
  ~TempDir() {
    if (ownsRoot_) {
      if (previousRoot_) setenv("ALLUSERSPROFILE", previousRoot_->c_str(), 1);
      else unsetenv("ALLUSERSPROFILE");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes the file (making its folders), replacing what was there.
  static void write(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previousRoot_;
  bool ownsRoot_ = false;
};

}  // namespace ulvor::ulvorlink::testing
