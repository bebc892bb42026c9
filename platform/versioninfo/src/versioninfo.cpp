#include "platform/versioninfo/VersionInfo.h"

#include "VersionBlock.h"

namespace ulvor::platform::versioninfo {

bool ReadVersionBlock(VersionBlock& out) {
  out.productName = block::kProductName;
  out.productVersion = block::kProductVersion;
  out.fileVersion = block::kFileVersion;
  return true;
}

}  // namespace ulvor::platform::versioninfo
