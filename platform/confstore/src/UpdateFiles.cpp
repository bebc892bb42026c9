// What the update flows and the device whitelist read and write through the store: the
// package folders, local packages unpacked from their archives, the packages'
// descriptions and the whitelist's cached JSON files.
#include <mutex>

#include "StoreFiles.h"
#include "platform/confstore/FileConfigStore.h"
#include "platform/confstore/PackageDescription.h"

namespace ulvor::ulvorlink {
namespace {

namespace fs = std::filesystem;

// A function-local static is built on first use, so an extractor can be set even while other
// static objects are being initialised.
std::mutex& extractorMutex() {
  static std::mutex mutex;
  return mutex;
}

FileConfigStore::ArchiveExtractor& namedExtractor() {
  static FileConfigStore::ArchiveExtractor extractor;
  return extractor;
}

// Returns a copy, so that the unpacking runs without the lock and a setArchiveExtractor call
// meanwhile neither waits for it nor changes the extractor in use.
FileConfigStore::ArchiveExtractor extractor() {
  std::lock_guard lock(extractorMutex());
  return namedExtractor();
}

constexpr const char* kLocalUpdateFolder = "LocalUpdate";
constexpr const char* kPackageInfoFile = "PackageInfo.xml";
// Description members of a firmware package.
constexpr const char* kFirmwareVersionKey = "FirmwareVersion";
constexpr const char* kModelTagKey = "ModelTag";
constexpr const char* kHeadsetModelKey = "HeadsetModel";

// The package's description: PackageInfo.xml when present, else its first ".xml" file.
std::string packageDescription(FileConfigStore& store, const std::string& packageFolder) {
  // An empty folder would turn the path below into a bare "PackageInfo.xml", looked up in the
  // working directory.
  if (packageFolder.empty()) return {};
  const fs::path folder(packageFolder);
  std::error_code ec;
  // Once PackageInfo.xml exists it is the one used: if it cannot be read the text is empty, with
  // no turn to another ".xml" file.
  if (fs::exists(folder / kPackageInfoFile, ec)) return package::readDescriptionFile(folder / kPackageInfoFile);
  const auto name = store.findFileInFolder(packageFolder, 0);
  return name.empty() ? std::string() : package::readDescriptionFile(folder / name);
}

// Whether path, made absolute and normal, lies inside folder.
bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  // weakly_canonical resolves links and ".." in both paths before they are compared. Against
  // /s/Config, /s/Config/a.json gives "a.json" and is inside, while /s/other gives "../other" and
  // is not. The folder itself gives "." and counts as inside; a path that cannot be resolved does
  // not.
  const auto full = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const auto base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto rel = full.lexically_relative(base);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace

utility::string_t FileConfigStore::GetUserDetailsText() {
  const auto details = getUserDetails();
  // Null details would serialize as "null"; callers get an empty object instead.
  return details.is_null() ? utility::string_t("{}") : details.serialize();
}

void FileConfigStore::setArchiveExtractor(ArchiveExtractor extractor) {
  std::lock_guard lock(extractorMutex());
  namedExtractor() = std::move(extractor);
}

std::string FileConfigStore::GetUpdatePackageFolder() { return getLocalFirmwareServerPath(); }

// Unpacks a local archive into its own folder under the update package folder and returns that
// folder, or an empty string on failure. The previous unpack of the same name is deleted first, so
// after a failed extraction neither the old nor the new one is there.
std::string FileConfigStore::CopyLocalPackage(const std::string& zipPath) {
  const fs::path archive(zipPath);
  std::error_code ec;
  // The extension is compared by case, so "fw.ZIP" is refused.
  if (archive.extension() != ".zip" || !fs::is_regular_file(archive, ec)) return {};
  // "fw-1.2.zip" gives "fw-1.2", but "...zip" gives "..", which would make the target the update
  // package folder itself, and remove_all below would empty it. The name check must therefore stay
  // ahead of the removal.
  const auto name = archive.stem().string();
  // The archive's name becomes a folder name: it must be a plain name.
  if (!storefiles::isPlainFileName(name)) return {};
  const fs::path target = fs::path(GetUpdatePackageFolder()) / kLocalUpdateFolder / name;
  // Removing a folder that does not exist is no error; clearing it keeps files of an earlier
  // unpack from mixing with the new ones.
  fs::remove_all(target, ec);
  if (ec) return {};
  fs::create_directories(target, ec);
  if (ec) return {};
  const auto unzip = extractor();
  // With no extractor set the call fails the same way as a failed extraction, and a partly filled
  // folder is removed.
  if (!unzip || !unzip(archive, target)) {
    fs::remove_all(target, ec);
    return {};
  }
  return target.string();
}

std::string FileConfigStore::GetDataFolder() { return getConfigFolder(); }

std::string FileConfigStore::GetPackageFirmwareVersion(const std::string& packageFolder) {
  return package::valueTwoLevels(kFirmwareVersionKey, packageDescription(*this, packageFolder));
}

std::string FileConfigStore::GetPackageModelTag(const std::string& packageFolder) {
  return package::valueTwoLevels(kModelTagKey, packageDescription(*this, packageFolder));
}

std::string FileConfigStore::GetPackageHeadsetModel(const std::string& packageFolder) {
  return package::valueTwoLevels(kHeadsetModelKey, packageDescription(*this, packageFolder));
}

// The value is both stored in out and returned. The unnamed parameters have no effect, and an
// empty key gives an empty value without reading the file.
std::string FileConfigStore::ReadXmlValue(std::string& out, const std::string& key, const std::string&,
                                          const std::string& xmlPath, const std::string&) {
  out = key.empty() ? std::string() : package::valueTwoLevels(key, package::readDescriptionFile(xmlPath));
  return out;
}

void FileConfigStore::WriteJsonFile(const std::string& path, const web::json::value& value) {
  const fs::path file(path);
  if (!inside(file, getConfigFolder()) || !storefiles::isPlainFileName(file.filename().string()))
    throw ConfigException("refusing to write outside the store's folder: " + path);
  std::lock_guard lock(mutex_);
  // readableJson removes non-finite numbers from the value it is given, so it works on a copy and
  // the caller's value stays whole.
  auto written = value;
  storefiles::writeOwnerOnly(file, storefiles::readableJson(written, file));
}

std::string FileConfigStore::GetDefaultReleaseNotesPath() { return utility::conversions::to_utf8string(getReleaseNotesPath()); }

web::json::value FileConfigStore::ReadJsonFile(web::json::value& out, const std::string& path, const std::string&) {
  out = web::json::value::null();
  const fs::path file(path);
  // A path outside the config folder reads as null here, whereas WriteJsonFile throws for it.
  if (!inside(file, getConfigFolder())) return out;
  std::string content;
  {
    // The lock covers only the file access; parsing works on the local text and need not hold up
    // other users of the store.
    std::lock_guard lock(mutex_);
    content =
        storefiles::readOrSetAside(file, storefiles::kDataFileLimit, storefiles::kReadAsMissing).value_or(std::string());
  }
  if (content.empty()) return out;
  try {
    out = web::json::value::parse(content);
  } catch (const web::json::json_exception&) {
    // Text that does not parse gives null, the same result as a missing or empty file.
    out = web::json::value::null();
  }
  return out;
}

}  // namespace ulvor::ulvorlink
