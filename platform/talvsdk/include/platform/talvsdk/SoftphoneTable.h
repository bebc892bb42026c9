#pragma once
// The softphones the core supports: softphone id to a map from the softphone's name to
// its vendor. The hub matches the names against the installed applications.
#include <map>
#include <string>

namespace talv::callcontrol::sdk {

using SoftphoneTable = std::map<int, std::map<std::string, std::string>>;

const SoftphoneTable& SupportedSoftphones();

}  // namespace talv::callcontrol::sdk
