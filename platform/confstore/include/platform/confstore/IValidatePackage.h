#pragma once
// Checks a downloaded package against the SHA-256 hash the cloud gave for it. Any
// thread may call it.
#include <cpprest/json.h>

#include <string>

namespace ulvor::ulvorlink {

class IValidatePackage {
 public:
  virtual ~IValidatePackage() = default;
  // True when the file's SHA-256 (lower-case hex) equals expectedHash; the product and
  // version name the package in the reason text set on failure.
  virtual bool validateDownload(const std::string& path, const std::string& expectedHash,
                                const utility::string_t& product, std::string& reason) = 0;
  // As validateDownload, with the hash taken from the package description's "Hash"
  // member (a missing or non-text member fails); of an array of package objects, the
  // product's package is taken as "UpdatesURLs" names it.
  virtual bool validatePackage(const std::string& path, const web::json::value& package,
                               const utility::string_t& product, std::string& reason) = 0;
  // True when every file the update details list for the package ("Files" of their
  // "UpdatesURLs" package, [{"FileName", "Hash"}]) lies in the package folder and matches
  // its SHA-256; details without such a list fail. A reason that comes in as "VP_" and a
  // language code checks the list of that voice-prompt entry ("VoicePrompts" of the
  // package) instead. reason is set on failure.
  virtual bool ValidatePackage(const std::string& packageFolder, const web::json::value& details,
                               const utility::string_t& product, std::string& reason) = 0;
};

}  // namespace ulvor::ulvorlink
