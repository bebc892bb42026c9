#pragma once
// The SDK's static toolbox: its folders, registry reads, the installed applications,
// versions, the running-process check, file and folder operations, string and time
// helpers. No state, no instances: every operation may run on any thread at once.
// Failures come back as results (an empty text, false); no operation writes to the
// SDK log. Only getOSVersion() and isDirectorySymLink() throw, as noted.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace talv_sdk::common_utils {

using RegistryHive = ulvor::platform::registry::Hive;
using RegistryKey = ulvor::platform::registry::Key;
// Display name to version, in byte-wise order of the names.
using InstalledApplications = std::map<std::string, std::string>;
// A registry key a listing passed over because its values are damaged: its folder and why.
struct DamagedKey {
  std::string key;
  std::string reason;
};
using DamagedKeys = std::vector<DamagedKey>;

class CCommonUtilities {
 public:
  CCommonUtilities() = delete;

  // Folders. None of these checks that the folder exists.
  static std::string getProgramDataPath();     // PROGRAMDATA + "/TALVSDK/"
  static std::string getBrandName();           // "TALVSDK"
  static std::string getConfigurablesFolder(); // program-data path + "SDKCore"
  static std::string GetCustomLogFolder();     // the configurables folder
  static std::string getCrashReportFolder();   // configurables folder + "/CrashReports/"
  static std::string getAppDataPath();         // LOCALAPPDATA + "/Drovane/"
  static std::string getCCLibrariesPath();     // PROGRAMFILES + "/TALV/TALVSDK"
  static std::string getSDKInstallPath();      // the same as getCCLibrariesPath()
  // The libraries folder when it exists and preferFolder is not 0; else the
  // registered install folder; else the libraries folder.
  static std::string getExecutablePath(int preferFolder);

  // Registry. A value's text is decoded from UTF-16 up to its first NUL (numbers as
  // decimal text); a value larger than 510 bytes, like any failure, gives "".
  static std::string readValueFromRegistry(RegistryHive root, const std::string& keyPath,
                                           const std::string& valueName);
  static std::string getSDKCurrentVersion();
  // "<product> Version <major>.<minor>.<build>", or the product name alone when a part
  // is missing. Throws std::invalid_argument when "CurrentVersion" is missing or not a
  // number, or when major or minor is not a number.
  static std::string getOSVersion();
  // Whether this process runs as a 32-bit program on a 64-bit system.
  static bool getOSArchitecture();
  // The version of the newest-named "MSTeams_" package key, "" when there is none.
  static std::string getTeamsVersionFromPath();

  // Installed applications, from the installer products, both uninstall views and the
  // user's uninstall key; later sources win for the same display name. A key whose values
  // are damaged lists nothing and comes back among the damaged keys; the others are listed.
  static DamagedKeys getAppsInstalledOnThisMachine(InstalledApplications& apps);
  static DamagedKeys enumerateSubKeys(const RegistryKey& key, InstalledApplications& apps,
                                      const std::string& nameValue, const std::string& versionValue,
                                      const std::string& iconValue, const std::string& stopName);
  // Why the key's values are damaged; "" when they were read.
  static std::string enumerateSubKeysValues(const RegistryKey& key, InstalledApplications& apps,
                                            const std::string& nameValue, const std::string& versionValue,
                                            const std::string& iconValue);
  // False when the lower-case name holds a word that marks no application of interest.
  static bool checkSubKeyValue(const std::string& loweredName);

  // Whether a running process's executable name contains a match of the pattern
  // (case-insensitive ECMAScript). A malformed pattern gives false.
  static bool checkApplicationRunning(const std::string& pattern);

  // Files and folders. Deleting never follows a link: a link is removed as a link.
  static bool fileExists(const std::string& path);
  static bool isDirectoryExists(std::string path);
  // Whether the path itself is a symbolic link. Throws std::filesystem::filesystem_error
  // on any error but a missing path.
  static bool isDirectorySymLink(const std::string& path);
  // Whether the path is a link to a directory (what createDirectorySymLink makes).
  static bool IsJunction(const std::string& path);
  static void createDirectory(const std::string& path);
  static bool createDirectorySymLink(const std::string& linkPath, const std::string& targetPath);
  static bool removeDirectory(const std::string& path);
  // Deletes the folder and its content, reporting failures on standard error.
  static bool ForceDeleteFolder(const std::string& path);
  // Deletes the interprocess lock folder under PROGRAMDATA.
  static void clearBoostLockedFiles();
  // True only when every byte reached the destination.
  static bool copyFile(const std::string& sourcePath, const std::string& destinationPath);
  static int createPath(int kind, const std::string& text, std::string& out);

  // Strings, time and others.
  static std::string toLower(std::string text);
  static std::string NormalizeState(const std::string& state);
  static bool StringEqualsIgnoreCase(std::string a, std::string b);
  static bool isNumericString(const std::string& text);
  // Appends the pieces between delimiters: a trailing delimiter adds no empty piece.
  static void tokenizeString(const std::string& text, char delimiter, std::vector<std::string>& out);
  // Whether the text contains a match of the pattern (case-insensitive ECMAScript);
  // a malformed pattern gives false.
  static bool regexMatch(const std::string& text, const std::string& pattern);
  // Text is UTF-8 throughout; both conversions keep the text up to its first NUL.
  static std::string ConvertStringToLPCWSTR(const std::string& text, bool fromUtf8);
  static std::string ConvertWstringtoString(const std::string& text);
  static std::string getCurrentTimeInEpochFormat();
  // A cheap, guessable number (time and cycle counter mixed). Never use it for keys,
  // nonces, tokens or anything else that must not be guessed.
  static std::uint32_t getPseudoRandomNumber();
  static void addDelay(double milliseconds);
};

}  // namespace talv_sdk::common_utils
