// A downloaded package's description of any text, as the update flows read it: the
// description reader's four queries, and the store's reading of the same file in a
// package folder. Nothing throws; an image a description names is inside its own
// package or not named at all.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageDescription.h"

namespace fs = std::filesystem;
using namespace ulvor::ulvorlink;

namespace {

struct Fixture {
  Fixture() {
    root = fs::temp_directory_path() / ("ulvor-package-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(root);
    store = std::make_unique<FileConfigStore>(root);
    package = fs::path(store->getPackageFolder()) / "pkg";
    fs::create_directories(package);
    description = package / "PackageInfo.xml";
  }
  fs::path root, package, description;
  std::unique_ptr<FileConfigStore> store;
};

struct Query {
  const char* node;
  const char* sub;
};
constexpr Query queries[] = {
    {"FWFiles", "HeadsetFWFile"}, {"FWFiles", "BaseFWFile"}, {"FWVersion", "Version"},
    {"VoicePrompts", "DE"},       {"FWVersion", ""},         {"Package", "FWFiles"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& q : queries) {
    package::nodeValue(q.node, q.sub, text, [](const std::string&) {});
    package::hasNode(q.node, q.sub, text);
    package::valueTwoLevels(q.sub, text);
    package::hasNodeTwoLevels(q.node, text);
  }
  std::ofstream(f.description, std::ios::binary | std::ios::trunc) << text;
  const std::string folder = f.package.lexically_normal().string() + "/";
  for (const auto& q : queries) {
    const auto path = f.store->getPackageXmlPath(q.node, q.sub, f.package.string());
    const auto image = f.store->getFWFileName(q.node, q.sub, f.description.string());
    if (!image.empty()) {
      const auto normal = fs::path(image).lexically_normal().string();
      if (normal.rfind(folder, 0) != 0) __builtin_trap();
    }
    f.store->getFWVersionFromXml(q.node, q.sub, f.description.string());
    f.store->checkXmlNode(q.node, q.sub, f.description.string());
    static_cast<void>(path);
  }
  return 0;
}
