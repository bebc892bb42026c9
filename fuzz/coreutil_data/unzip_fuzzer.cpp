// Downloaded archives may be anything: extraction must never crash or write outside the
// destination folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CoreUtil/MinizipHelper.h"

namespace {

// One scratch folder per run, removed when the fuzzer exits.
struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ulvor-unzip-fuzz-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

std::filesystem::path scratch() {
  static const Scratch root;
  return root.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  const fs::path root = scratch();
  const fs::path archive = root / "input.zip";
  const fs::path target = root / "box" / "out";
  std::error_code ec;
  fs::remove_all(root / "box", ec);
  fs::create_directories(root / "box", ec);
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                   static_cast<std::streamsize>(size));
  ulvor::ulvorlink::MinizipHelper zip;
  ulvor::ulvorlink::ZipContents contents;
  (void)zip.doExtractZip(archive.c_str(), target.c_str(), contents);
  // Whatever the archive said, nothing lands beside the destination folder.
  for (const auto& entry : fs::directory_iterator(root / "box", ec)) {
    if (entry.path().filename() != "out") std::abort();
  }
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const auto name = entry.path().filename();
    if (name != "input.zip" && name != "box") std::abort();
  }
  return 0;
}
