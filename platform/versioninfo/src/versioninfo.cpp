#include "platform/versioninfo/VersionInfo.h"

#include <atomic>

#include "VersionBlock.h"

namespace ulvor::platform::versioninfo {
namespace {
std::atomic<bool> g_readFails{false};
}  // namespace

bool ReadVersionBlock(VersionBlock& out) {
  if (g_readFails.load()) return false;
  out.productName = block::kProductName;
  out.productVersion = block::kProductVersion;
  out.fileVersion = block::kFileVersion;
  return true;
}

void SetReadFailsForTest(bool fails) { g_readFails.store(fails); }

}  // namespace ulvor::platform::versioninfo
