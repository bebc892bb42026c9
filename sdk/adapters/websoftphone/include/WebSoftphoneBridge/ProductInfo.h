#pragma once
// What a web softphone learns when it asks for the system information: this library's
// product name and version, and its file version.
#include <string>

namespace talv_sdk::websoftphonebridge {

// True when both were filled; on false both outputs are left as they were.
bool GetProductNameAndVersion(std::string& productName, std::string& productVersion);
// The same, with the file version as well.
bool GetProductNameVersionAndFileVersion(std::string& productName, std::string& productVersion,
                                         std::string& fileVersion);

}  // namespace talv_sdk::websoftphonebridge
