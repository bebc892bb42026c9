#pragma once
// The Avaya adapter's listener towards the call-control core: headset commands go to
// the adapter object, login states to the hub's finder, the rest is logged. Called on
// the core's threads; every slot runs to its end there and takes no lock.
#include <memory>
#include <string>

#include "AdapterCommon/ClientConnection.h"
#include "AdapterCommon/THeadsetCommandListener.h"
#include "AvayaBridge/AvayaEvents.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::avayabridge {

// Nothing in the adapter calls SetSoftphoneBrandName or SetSoftphoneVersion: the finder
// hears empty brand and version texts.
class CAvayaCallControlListener final
    : public AdapterCommon::THeadsetCommandListener<AdapterCommon::IClientHeadsetCommands> {
 public:
  CAvayaCallControlListener(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                            AdapterCommon::IClientHeadsetCommands* headsetEvents,
                            std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
};

}  // namespace talv_sdk::avayabridge
