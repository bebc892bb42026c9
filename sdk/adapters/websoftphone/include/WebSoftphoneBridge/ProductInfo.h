#pragma once
// What a web softphone learns when it asks for the system information: this library's
// product name and version, and its file version.
#include <functional>
#include <string>

namespace talv_sdk::websoftphonebridge {

struct ProductInfo {
  std::string productName;
  std::string productVersion;
  std::string fileVersion;
};

// Where an adapter reads them: the library's version block unless its maker hands it
// another source. False when nothing could be read.
using ProductInfoSource = std::function<bool(ProductInfo&)>;
bool ReadLibraryProductInfo(ProductInfo& out);

// True when both were filled; on false (nothing read, or a field empty) both outputs
// are left as they were.
bool GetProductNameAndVersion(const ProductInfoSource& source, std::string& productName, std::string& productVersion);
// The same, with the file version as well.
bool GetProductNameVersionAndFileVersion(const ProductInfoSource& source, std::string& productName,
                                         std::string& productVersion, std::string& fileVersion);

}  // namespace talv_sdk::websoftphonebridge
