#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes. Optionally points ALLUSERSPROFILE at it for the test's life.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sim/temp_folder.h"

namespace ulvor::ulvorlink::testing {

class TempDir {
 public:
  explicit TempDir(bool asDataRoot = false) : folder_("coreutil") {
    if (asDataRoot) {
      if (const char* old = getenv("ALLUSERSPROFILE")) previousRoot_ = old;
      setenv("ALLUSERSPROFILE", folder_.path().c_str(), 1);
      ownsRoot_ = true;
    }
  }
  ~TempDir() {
    if (ownsRoot_) {
      if (previousRoot_) setenv("ALLUSERSPROFILE", previousRoot_->c_str(), 1);
      else unsetenv("ALLUSERSPROFILE");
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return folder_.path(); }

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
  platform::sim::TempFolder folder_;
  std::optional<std::string> previousRoot_;
  bool ownsRoot_ = false;
};

}  // namespace ulvor::ulvorlink::testing
