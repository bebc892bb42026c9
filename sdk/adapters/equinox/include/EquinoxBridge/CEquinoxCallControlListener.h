#pragma once
// The Equinox adapter's listener towards the call-control core: headset commands go to
// the adapter object, login states to the hub's finder, the rest is logged. Called on
// the core's threads; every slot runs to its end there and takes no lock.
#include <memory>
#include <string>

#include "AdapterCommon/ClientConnection.h"
#include "AdapterCommon/THeadsetCommandListener.h"
#include "EquinoxBridge/EquinoxEvents.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::equinoxbridge {

// The adapter sets the brand and version before the core can call any slot.
class CEquinoxCallControlListener final
    : public AdapterCommon::THeadsetCommandListener<AdapterCommon::IClientHeadsetCommands> {
 public:
  CEquinoxCallControlListener(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                              AdapterCommon::IClientHeadsetCommands* headsetEvents,
                              std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
};

}  // namespace talv_sdk::equinoxbridge
