#include "WebSoftphoneBridge/ProductInfo.h"

#include "platform/versioninfo/VersionInfo.h"

namespace talv_sdk::websoftphonebridge {

bool ReadLibraryProductInfo(ProductInfo& out) {
  ulvor::platform::versioninfo::VersionBlock block;
  if (!ulvor::platform::versioninfo::ReadVersionBlock(block)) return false;
  out = {block.productName, block.productVersion, block.fileVersion};
  return true;
}

bool GetProductNameVersionAndFileVersion(const ProductInfoSource& source, std::string& productName,
                                         std::string& productVersion, std::string& fileVersion) {
  ProductInfo info;
  if (!source || !source(info)) return false;
  if (info.productName.empty() || info.productVersion.empty() || info.fileVersion.empty()) return false;
  productName = info.productName;
  productVersion = info.productVersion;
  fileVersion = info.fileVersion;
  return true;
}

bool GetProductNameAndVersion(const ProductInfoSource& source, std::string& productName, std::string& productVersion) {
  std::string fileVersion;
  return GetProductNameVersionAndFileVersion(source, productName, productVersion, fileVersion);
}

}  // namespace talv_sdk::websoftphonebridge
