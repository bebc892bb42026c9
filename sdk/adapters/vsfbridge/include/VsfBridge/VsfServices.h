#pragma once
// What the VSF adapters use of the system beside their connection: the clock of the
// login wait and the headset-connected delay, and the reader of the library's version
// texts. The factory's creator hands them in (the product's by default) and every adapter
// it makes shares them.
#include <memory>

#include "VsfBridge/VsfClock.h"
#include "VsfBridge/VsfVersionInfo.h"

namespace talv_sdk::vsfbridge {

struct VsfServices {
  std::shared_ptr<IVsfClock> clock = SteadyVsfClock();
  VersionInfoReader versionInfo = ReadAdapterVersionInfo;
};

}  // namespace talv_sdk::vsfbridge
