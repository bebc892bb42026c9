// The store's firmware packages on disk: package folders under the folder the downloads
// unpack into (<folder>/LocalFirmwareServer/), their
// descriptions and the images the descriptions name.
#include <algorithm>
#include <vector>

#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageDescription.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPackageInfo = "PackageInfo.xml";

bool isVoicePromptNode(const std::string& node) { return node == "VoicePrompts" || node == "VPFileName"; }

bool isDescription(const fs::path& p) { return p.extension() == ".xml"; }

std::vector<std::string> descriptionNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && isDescription(it->path())) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether p, made absolute and normal, lies inside folder.
bool inside(const fs::path& p, const fs::path& folder) {
  std::error_code ec;
  const auto full = fs::weakly_canonical(p, ec);
  if (ec) return false;
  const auto base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto rel = full.lexically_relative(base);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace

// The downloaded packages are unpacked into the firmware server folder, where the update
// flows check them: the bundles read them there too.
std::string FileConfigStore::getPackageFolder() { return getLocalFirmwareServerPath() + "/"; }

std::string FileConfigStore::getPackageXmlPath(const std::string& node, const std::string& subNode,
                                               const std::string& packagePath) {
  const fs::path folder(packagePath);
  const auto names = descriptionNames(folder);
  if (isVoicePromptNode(node)) {
    const auto mark = "_VP_" + subNode;
    for (const auto& name : names) {
      if (name.find(mark) != std::string::npos) return (folder / name).string();
    }
    return {};
  }
  return (folder / kPackageInfo).string();
}

bool FileConfigStore::isFileExist(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string FileConfigStore::findFileInFolder(const std::string& folder, int) {
  const auto names = descriptionNames(folder);
  return names.empty() ? std::string() : names.front();
}

std::string FileConfigStore::getFWFileName(const std::string& node, const std::string& subNode,
                                           const std::string& descriptionPath) {
  const auto name = package::nodeValue(node, subNode, package::readDescriptionFile(descriptionPath));
  if (name.empty()) return {};
  const fs::path folder = fs::path(descriptionPath).parent_path();
  const fs::path image(name);
  // A description names an image of its own package: a relative name that stays in the
  // description's folder. Anything else is not read.
  if (image.is_absolute() || !inside(folder / image, folder)) return {};
  return (folder / image).lexically_normal().string();
}

std::string FileConfigStore::getFWVersionFromXml(const std::string& node, const std::string& subNode,
                                                 const std::string& descriptionPath) {
  const auto content = package::readDescriptionFile(descriptionPath);
  if (isVoicePromptNode(node)) return package::valueTwoLevels("VPVersion", content);
  (void)subNode;
  return package::nodeValue("FWVersion", "Version", content);
}

bool FileConfigStore::checkXmlNode(const std::string& node, const std::string& subNode,
                                   const std::string& descriptionPath) {
  return package::hasNode(node, subNode, package::readDescriptionFile(descriptionPath));
}

}  // namespace ulvor::ulvorlink
