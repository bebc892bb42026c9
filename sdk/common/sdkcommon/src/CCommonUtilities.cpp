/*
 * Answers questions about the machine from a registry, the process list and the file system, and
 * adds small text, time and number helpers. Single registry values are read through
 * readRegistryText, which turns a missing key, a missing value or an oversized value into an empty
 * optional. The application listing goes from getAppsInstalledOnThisMachine through
 * enumerateSource and enumerateSubKeys down to enumerateSubKeysValues: all of them fill the
 * caller's one map, while damaged keys are collected on the way back up. Folder deletion first
 * settles whether the path is itself a link, then recurses in forceDelete without following links.
 */
#include "SdkCommon/CCommonUtilities.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/folders/known_folders.h"
#include "platform/processes/process_list.h"
#include "platform/registry/utf16.h"
#include "platform/unicode/unicode.h"

namespace talv_sdk::common_utils {
namespace fs = std::filesystem;
namespace reg = ulvor::platform::registry;
namespace {

// The brand name is the SDK's data folder name, so a change to that platform constant changes what
// getBrandName() returns too.
constexpr const char* kBrandName = ulvor::platform::folders::kSdkFolderName;
constexpr const char* kConfigurablesFolder = "SDKCore";
constexpr const char* kCrashReportFolder = "/CrashReports/";
constexpr const char* kAppDataFolder = "/Drovane/";
constexpr const char* kInstallFolder = "/TALV/TALVSDK";
constexpr const char* kSdkConfigKey = "SOFTWARE\\TALV\\TALV SDK\\Configs";
constexpr const char* kSdkConfigKeyWow = "SOFTWARE\\Wow6432Node\\TALV\\TALV SDK\\Configs";
constexpr const char* kWindowsVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kInstallerProductsKey = "SOFTWARE\\Classes\\Installer\\Products\\";
constexpr const char* kTeamsPackagesKey =
    "SOFTWARE\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";
constexpr const char* kTeamsPackagePrefix = "MSTeams_";
constexpr const char* kLockFolder = "boost_interprocess";
// Room for 255 UTF-16 code units. The limit holds for single-value reads through readRegistryText;
// the application listing does not apply it.
constexpr std::size_t kRegistryBufferBytes = 510;
constexpr std::size_t kMaxSubKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// The SDK core runs as a 32-bit program: its own view of the registry is the 32-bit
// one, and the uninstall entries of both views are read by asking for the 64-bit view
// as well.
constexpr reg::View kOwnView = reg::View::Bits32;

// Matched as substrings of a lowered name, so each entry must be lower case: "file" also excludes
// "Phone Profile". The space in "qt " is part of the match, so a name that merely ends in "qt"
// passes. Keep the array size equal to the number of words: a surplus slot would hold a null
// pointer, which the search in checkSubKeyValue must not get.
constexpr std::array<const char*, 42> kExclusionWords = {
    ".ui",     " ui",     "-ui",        "plug-in",    "add-in",      "plugin",       "addin",
    "update",  "notepad", "visual",     "driver",     "email",       "tool",         "usblyzer",
    "tortoisesvn", "winzip", "7-zip",   "winrar",     "winiso",      "winscp",       "edition",
    "secure",  "protection", "iis",     "wcf",        "open-source", "python",       "qt ",
    "workflow", "prerequisite", "pdf",  "reader",     "librar",      "sql",          "file",
    "git",     "activex", "x86",        "intel(r)",   "jre",         "jdk",          "java",
};

std::string variableFolder(const char* variable) {
  return ulvor::platform::folders::knownFolder(variable).string();
}

// Without a NUL, find gives npos and substr returns the whole text.
std::string textUpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

// A registry value as text, or nullopt when the key, the value or the read fails.
std::optional<std::string> readRegistryText(reg::Hive root, const std::string& keyPath,
                                            const std::string& valueName, reg::View view) {
  const auto key = reg::Key::open(root, keyPath, view);
  if (!key) return std::nullopt;
  const auto value = key->value(valueName);
  // An oversized value is refused, not shortened, so a caller never gets half a path or version.
  if (!value || value->data.size() > kRegistryBufferBytes) return std::nullopt;
  return reg::valueText(*value);
}

// The first key that opens settles the answer. If it lacks the value, the result is nullopt and
// the second key is not asked; the second counts only when the first cannot be opened.
std::optional<std::string> readSdkConfig(const std::string& valueName) {
  for (const char* keyPath : {kSdkConfigKey, kSdkConfigKeyWow}) {
    if (!reg::Key::open(reg::Hive::LocalMachine, keyPath, reg::View::Bits64)) continue;
    return readRegistryText(reg::Hive::LocalMachine, keyPath, valueName, reg::View::Bits64);
  }
  return std::nullopt;
}

std::string teamsVersionInView(reg::View view) {
  const auto key = reg::Key::open(reg::Hive::CurrentUser, kTeamsPackagesKey, view);
  if (!key) {
    std::cerr << "Failed to open registry key." << std::endl;
    return {};
  }
  std::vector<std::string> names;
  for (auto& name : key->subKeyNames()) {
    // An over-long name ends the scan, but the names collected before it still take part.
    if (name.size() > kMaxSubKeyNameLength) break;
    if (name.find(kTeamsPackagePrefix) != std::string::npos) names.push_back(std::move(name));
  }
  if (names.empty()) {
    std::cerr << "No MSTeams keys found." << std::endl;
    return {};
  }
  // The order is byte-wise over the whole name, and the last one is taken as the newest.
  std::sort(names.begin(), names.end());
  const std::string& newest = names.back();
  // The version lies between the prefix and the architecture mark. For "MSTeams_1.2.3_x64__p"
  // start is 8 and end is 13, which gives "1.2.3". The search for the mark begins at start, so
  // nothing ahead of the version can match.
  const std::size_t start = newest.find(kTeamsPackagePrefix) + std::string_view(kTeamsPackagePrefix).size();
  std::size_t end = newest.find("_x64", start);
  if (end == std::string::npos) end = newest.find("_x86", start);
  // With neither mark in the name, everything after the prefix is returned.
  return end == std::string::npos ? newest.substr(start) : newest.substr(start, end - start);
}

// Lists one source into the shared map. A source whose key does not open adds nothing and is not
// reported as damaged. The empty stop name makes enumerateSubKeys go through all the subkeys.
void enumerateSource(reg::Hive hive, const char* keyPath, reg::View view, InstalledApplications& apps,
                     const std::string& nameValue, const std::string& versionValue, const std::string& iconValue,
                     DamagedKeys& damaged) {
  const auto key = reg::Key::open(hive, keyPath, view);
  if (!key) return;
  auto found = CCommonUtilities::enumerateSubKeys(*key, apps, nameValue, versionValue, iconValue, "");
  damaged.insert(damaged.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

// Deletes depth first, because a folder can only be removed once it is empty. The first failure
// ends the whole run with false, and what was deleted up to then stays deleted.
bool forceDelete(const fs::path& folder) {
  std::error_code ec;
  // The owner needs read, write and search rights to list the folder and remove its entries. A
  // failure here is only reported, since the deletion may still succeed with the rights already
  // there.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
  if (ec) {
    std::cerr << "Failed to remove read-only attribute from folder. Error code: " << ec.value() << std::endl;
  }
  fs::directory_iterator it(folder, ec);
  if (ec) {
    std::cerr << "Failed to find files in folder. Error code: " << ec.value() << std::endl;
    return false;
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::path entry = it->path();
    // symlink_status looks at the entry itself, so a link to a folder is not taken for a folder
    // and never reaches the recursive call.
    const auto status = fs::symlink_status(entry, ec);
    if (ec) return false;
    if (fs::is_directory(status)) {
      if (!forceDelete(entry)) return false;
    } else if (!fs::remove(entry, ec) || ec) {
      // Files and links alike: a link is removed, its target is left alone.
      return false;
    }
  }
  // A failed step to the next entry can end the loop just as the end of the folder does. This
  // check tells the two apart before the folder itself is removed.
  if (ec) return false;
  if (!fs::remove(folder, ec) || ec) {
    std::cerr << "Failed to delete folder. Error code: " << ec.value() << std::endl;
    return false;
  }
  return true;
}

}  // namespace

std::string CCommonUtilities::getProgramDataPath() { return ulvor::platform::folders::sdkDataFolder().string() + "/"; }
std::string CCommonUtilities::getBrandName() { return kBrandName; }
std::string CCommonUtilities::getConfigurablesFolder() { return getProgramDataPath() + kConfigurablesFolder; }
std::string CCommonUtilities::GetCustomLogFolder() { return getConfigurablesFolder(); }
std::string CCommonUtilities::getCrashReportFolder() { return getConfigurablesFolder() + kCrashReportFolder; }
std::string CCommonUtilities::getAppDataPath() { return variableFolder("LOCALAPPDATA") + kAppDataFolder; }
std::string CCommonUtilities::getCCLibrariesPath() { return variableFolder("PROGRAMFILES") + kInstallFolder; }
std::string CCommonUtilities::getSDKInstallPath() { return getCCLibrariesPath(); }

std::string CCommonUtilities::getExecutablePath(int preferFolder) {
  const std::string path = getCCLibrariesPath();
  if (preferFolder != 0 && isDirectoryExists(path)) return path;
  // The fallback below is for a value that cannot be read; a registered but empty text is returned
  // as it is.
  if (auto dir = readSdkConfig("DestinationDir")) return *dir;
  return path;
}

std::string CCommonUtilities::readValueFromRegistry(RegistryHive root, const std::string& keyPath,
                                                    const std::string& valueName) {
  return readRegistryText(root, keyPath, valueName, reg::View::Bits64).value_or("");
}

std::string CCommonUtilities::getSDKCurrentVersion() { return readSdkConfig("CurrentVersion").value_or(""); }

std::string CCommonUtilities::getOSVersion() {
  const auto read = [](const char* name) { return readValueFromRegistry(RegistryHive::LocalMachine, kWindowsVersionKey, name); };
  const std::string product = read("ProductName");
  const std::string current = read("CurrentVersion");
  const std::string major = read("CurrentMajorVersionNumber");
  const std::string minor = read("CurrentMinorVersionNumber");
  const std::string build = read("CurrentBuild");
  (void)std::stod(current);  // throws std::invalid_argument when missing or not a number
  // This must come before the conversions below, as std::stoi throws on an empty text. The check
  // of "CurrentVersion" has already run, so a missing one throws even when the parts are missing
  // too.
  if (major.empty() || minor.empty() || build.empty()) return product;
  // Major and minor pass through integers, while the build is appended as read: "Windows", "10",
  // "0" and "19045" give "Windows Version 10.0.19045".
  return product + " Version " + std::to_string(std::stoi(major)) + "." + std::to_string(std::stoi(minor)) + "." +
         build;
}

bool CCommonUtilities::getOSArchitecture() {
  // Decided at compile time: a 64-bit build cannot be a 32-bit program, so it never asks the
  // system.
  if constexpr (sizeof(void*) == 8) {
    return false;
  } else {
    utsname u{};
    if (::uname(&u) != 0) return false;
    // uname describes the system's machine rather than this program, which is what shows a 64-bit
    // system beneath a 32-bit build.
    const std::string machine = u.machine;
    return machine == "x86_64" || machine == "aarch64";
  }
}

std::string CCommonUtilities::getTeamsVersionFromPath() {
  // The user's hive is not split by view: the 64-bit tree is the default one.
  std::string version = teamsVersionInView(reg::View::Bits64);
  // The second view is asked only when the first yields no version. Each attempt writes its own
  // message on standard error, so two may appear for one call.
  if (version.empty()) version = teamsVersionInView(reg::View::Bits32);
  return version;
}

DamagedKeys CCommonUtilities::getAppsInstalledOnThisMachine(InstalledApplications& apps) {
  // The caller's map is emptied first, so the result holds this listing alone. The order of the
  // calls below is the precedence: if the 32-bit view lists "Phone App" as 1.0 and the 64-bit view
  // as 1.1, 1.1 remains.
  apps.clear();
  DamagedKeys damaged;
  // The value names are passed in lower case because enumerateSubKeysValues compares them with
  // lowered names; a capital letter here would match nothing.
  enumerateSource(RegistryHive::LocalMachine, kInstallerProductsKey, reg::View::Bits64, apps, "productname", "",
                  "producticon", damaged);
  enumerateSource(RegistryHive::LocalMachine, kUninstallKey, kOwnView, apps, "displayname", "displayversion",
                  "displayicon", damaged);
  enumerateSource(RegistryHive::LocalMachine, kUninstallKey, reg::View::Bits64, apps, "displayname",
                  "displayversion", "displayicon", damaged);
  enumerateSource(RegistryHive::CurrentUser, kUninstallKey, kOwnView, apps, "displayname", "displayversion",
                  "displayicon", damaged);
  return damaged;
}

DamagedKeys CCommonUtilities::enumerateSubKeys(const RegistryKey& key, InstalledApplications& apps,
                                               const std::string& nameValue, const std::string& versionValue,
                                               const std::string& iconValue, const std::string& stopName) {
  DamagedKeys damaged;
  for (const auto& name : key.subKeyNames()) {
    const auto sub = key.openSubKey(name);
    // A subkey that cannot be opened is passed over and does not count as damaged.
    if (!sub) continue;
    if (auto reason = enumerateSubKeysValues(*sub, apps, nameValue, versionValue, iconValue); !reason.empty())
      damaged.push_back({sub->folder().string(), std::move(reason)});
    // The whole map is checked, not just this key's finds, so a name already present on entry ends
    // the loop after the first subkey that opens. An empty stop name never ends it.
    if (!stopName.empty() && apps.count(stopName) != 0) break;
  }
  return damaged;
}

// Turns one application's key into at most one map entry. Values come in any order, so name and
// version are gathered first and stored after the loop.
std::string CCommonUtilities::enumerateSubKeysValues(const RegistryKey& key, InstalledApplications& apps,
                                                     const std::string& nameValue, const std::string& versionValue,
                                                     const std::string& /*iconValue*/) {
  auto read = key.readValues();
  // Returning before the map is touched keeps a damaged key from leaving a partial entry.
  if (read.damaged()) return std::move(read.damage);
  std::optional<std::string> name;
  std::string version;
  for (const auto& value : read.values) {
    if (value.name.size() > kMaxValueNameLength) continue;
    const std::string loweredName = toLower(value.name);
    const std::string data = reg::valueText(value);
    if (loweredName == nameValue && !data.empty()) {
      // The lowered copy serves the exclusion check, while the map gets the original spelling. An
      // excluded name clears an earlier one, so the last non-empty name value decides.
      if (checkSubKeyValue(toLower(data))) name = data;
      else name.reset();
    }
    if (loweredName == versionValue) version = data;
  }
  // Assignment replaces an entry of the same name from an earlier key, even when the new version
  // is empty. Without an accepted name the version is dropped.
  if (name) apps[*name] = version;
  return {};
}

bool CCommonUtilities::checkSubKeyValue(const std::string& loweredName) {
  return std::none_of(kExclusionWords.begin(), kExclusionWords.end(),
                      [&](const char* word) { return loweredName.find(word) != std::string::npos; });
}

// The pattern is compiled once, before the processes are read, so a malformed one returns early.
// The search is unanchored: "phone" matches "SoftPhone.exe".
bool CCommonUtilities::checkApplicationRunning(const std::string& pattern) {
  std::regex re;
  try {
    re = std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error&) {
    return false;
  }
  for (const auto& name : ulvor::platform::processes::runningExecutableNames()) {
    if (std::regex_search(name, re)) return true;
  }
  return false;
}

bool CCommonUtilities::fileExists(const std::string& path) {
  if (path.empty()) return false;
  // The query follows links and reports a missing path through ec. A folder therefore counts as
  // existing, while a link whose target is gone does not.
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

bool CCommonUtilities::isDirectoryExists(std::string path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec)) && !ec;
}

bool CCommonUtilities::isDirectorySymLink(const std::string& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  // A missing path is let through and ends as false below. Other errors throw, so false is not
  // mistaken for an answer when the path could not be examined.
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("symlink status", path, ec);
  return fs::is_symlink(status);
}

bool CCommonUtilities::IsJunction(const std::string& path) {
  std::error_code ec;
  // Two queries are needed: symlink_status sees the link itself, status below sees its target. A
  // link with a missing target gives false.
  if (!fs::is_symlink(fs::symlink_status(path, ec)) || ec) return false;
  return fs::is_directory(fs::status(path, ec)) && !ec;
}

// Creates one level only, so the parent must exist. Failure is not reported; a caller that depends
// on the folder has to check with isDirectoryExists.
void CCommonUtilities::createDirectory(const std::string& path) {
  std::error_code ignored;
  fs::create_directory(path, ignored);
}

bool CCommonUtilities::createDirectorySymLink(const std::string& linkPath, const std::string& targetPath) {
  std::error_code ec;
  // The library takes the target first and the link second, the reverse of this method's
  // parameters. The target need not exist for the link to be made.
  fs::create_directory_symlink(targetPath, linkPath, ec);
  return !ec;
}

bool CCommonUtilities::removeDirectory(const std::string& path) {
  std::error_code ec;
  // remove_all removes links themselves and never descends through them.
  const auto removed = fs::remove_all(path, ec);
  // A missing path is no error for remove_all, which then counts 0, so this returns false when
  // there was nothing to remove. The error is tested first because the count means nothing after a
  // failure.
  return !ec && removed > 0;
}

bool CCommonUtilities::ForceDeleteFolder(const std::string& path) {
  std::error_code ec;
  // forceDelete opens the folder it is given, which would follow a link here and empty its target,
  // so the top path is checked before the recursion starts.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    // A link given as the folder is removed itself; what it points at stays.
    return fs::remove(path, ec) && !ec;
  }
  return forceDelete(path);
}

void CCommonUtilities::clearBoostLockedFiles() {
  const auto folder = ulvor::platform::folders::knownFolder("PROGRAMDATA") / kLockFolder;
  // The caller gets no result: success is told on standard output. A missing folder counts as a
  // failed deletion, so nothing is printed there for it.
  if (ForceDeleteFolder(folder.string())) std::cout << "Folder deleted successfully." << std::endl;
}

bool CCommonUtilities::copyFile(const std::string& sourcePath, const std::string& destinationPath) {
  std::ifstream in(sourcePath, std::ios::binary);
  if (!in) return false;
  // Opening empties an existing destination, which is why the source is opened first: a missing
  // source leaves the destination as it was. A failure after this point leaves a partial file
  // behind.
  std::ofstream out(destinationPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::array<char, 64 * 1024> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last read usually falls short and sets the fail state, yet its bytes still count. A
    // source of 100,000 bytes is written as 65,536 and then 34,464.
    const std::streamsize got = in.gcount();
    if (got > 0 && !out.write(buffer.data(), got)) return false;
  }
  // Stopping anywhere but the end of the source is a failed read.
  if (!in.eof() || in.bad()) return false;
  // Buffered bytes may reach the file only on closing, so a full disk can first show here; the
  // state is therefore checked after the close.
  out.close();
  return !out.fail();
}

int CCommonUtilities::createPath(int, const std::string&, std::string&) { return 0; }

std::string CCommonUtilities::toLower(std::string text) { return ulvor::platform::unicode::ascii_lower(text); }

// Drops spaces only, so other white space stays: "On Hook" becomes "onhook".
std::string CCommonUtilities::NormalizeState(const std::string& state) {
  std::string out = toLower(state);
  out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
  return out;
}

bool CCommonUtilities::StringEqualsIgnoreCase(std::string a, std::string b) {
  return toLower(std::move(a)) == toLower(std::move(b));
}

bool CCommonUtilities::isNumericString(const std::string& text) {
  // The cast is needed because std::isdigit is undefined for negative char values, which UTF-8
  // bytes can be. Signs and points are no digits, so "-5" and "1.5" give false.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Adds to what out already holds. "a,,b," split at commas gives "a", "" and "b": the gap in the
// middle counts, but after the last comma start equals the size and the loop ends.
void CCommonUtilities::tokenizeString(const std::string& text, char delimiter, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The pattern is compiled anew on each call, which is costly in a loop. Compiling and searching
// share the try block, so a regex_error from either gives false.
bool CCommonUtilities::regexMatch(const std::string& text, const std::string& pattern) {
  try {
    return std::regex_search(text, std::regex(pattern, std::regex::ECMAScript | std::regex::icase));
  } catch (const std::regex_error&) {
    return false;
  }
}

std::string CCommonUtilities::ConvertStringToLPCWSTR(const std::string& text, bool) { return textUpToNul(text); }
std::string CCommonUtilities::ConvertWstringtoString(const std::string& text) { return textUpToNul(text); }

std::string CCommonUtilities::getCurrentTimeInEpochFormat() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::uint32_t CCommonUtilities::getPseudoRandomNumber() {
  const auto seconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
#if defined(__x86_64__) || defined(__i386__)
  const std::uint64_t counter = __rdtsc();
#else
  const auto counter = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
  // Folds both halves of each 64-bit number into 32 bits. The seconds are the same for calls
  // within one second; the counter is what sets those apart.
  return static_cast<std::uint32_t>(seconds) ^ static_cast<std::uint32_t>(seconds >> 32) ^
         static_cast<std::uint32_t>(counter) ^ static_cast<std::uint32_t>(counter >> 32);
}

void CCommonUtilities::addDelay(double milliseconds) {
  if (milliseconds <= 0) return;
  // The fraction is cut off before sleeping: 2.7 waits at least 2 ms, and 0.9 becomes a wait of 0
  // ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(milliseconds)));
}

}  // namespace talv_sdk::common_utils
