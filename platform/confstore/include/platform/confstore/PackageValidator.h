#pragma once
// IValidatePackage over OpenSSL's SHA-256. Stateless; any thread.
#include "platform/confstore/IValidatePackage.h"

namespace ulvor::ulvorlink {

class PackageValidator : public IValidatePackage {
 public:
  bool validateDownload(const std::string& path, const std::string& expectedHash,
                        const utility::string_t& product, std::string& reason) override;
  bool validatePackage(const std::string& path, const web::json::value& package,
                       const utility::string_t& product, std::string& reason) override;
  bool ValidatePackage(const std::string& packageFolder, const web::json::value& details,
                       const utility::string_t& product, std::string& reason) override;

  // Lower-case hex SHA-256 of the file; empty when it cannot be read.
  static std::string sha256File(const std::string& path);
};

}  // namespace ulvor::ulvorlink
