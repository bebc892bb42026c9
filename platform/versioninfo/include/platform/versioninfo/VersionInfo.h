#pragma once
// The version block of the SDK libraries: product name, product version and file
// version. Read on any thread.
#include <string>

namespace ulvor::platform::versioninfo {

struct VersionBlock {
  std::string productName;
  std::string productVersion;
  std::string fileVersion;
};

// False when the block cannot be read; `out` is then left as it was.
bool ReadVersionBlock(VersionBlock& out);

}  // namespace ulvor::platform::versioninfo
