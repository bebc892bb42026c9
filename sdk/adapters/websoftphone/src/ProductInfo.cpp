#include "WebSoftphoneBridge/ProductInfo.h"

#include "platform/versioninfo/VersionInfo.h"

namespace talv_sdk::websoftphonebridge {

bool GetProductNameVersionAndFileVersion(std::string& productName, std::string& productVersion,
                                         std::string& fileVersion) {
  ulvor::platform::versioninfo::VersionBlock block;
  if (!ulvor::platform::versioninfo::ReadVersionBlock(block)) return false;
  if (block.productName.empty() || block.productVersion.empty() || block.fileVersion.empty()) return false;
  productName = block.productName;
  productVersion = block.productVersion;
  fileVersion = block.fileVersion;
  return true;
}

bool GetProductNameAndVersion(std::string& productName, std::string& productVersion) {
  std::string fileVersion;
  return GetProductNameVersionAndFileVersion(productName, productVersion, fileVersion);
}

}  // namespace talv_sdk::websoftphonebridge
