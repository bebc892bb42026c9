#pragma once
// The per-record snapshot that an adapter dispatch works on, taken under the finder
// mutex so that the adapters are called without it.
#include <memory>
#include <string>

#include "SoftphoneHub/InstalledSPFinder.h"

namespace talv_sdk::softphone_hub {

struct InstalledSPFinder::SoftphoneEntry {
  std::shared_ptr<sfclassdefs::CSoftphoneInfo> record;
  bool isInstalled = false;
  std::string name;
  std::string vendor;
  std::string version;
};

}  // namespace talv_sdk::softphone_hub
