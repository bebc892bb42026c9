#pragma once
// The slot through which the three creation functions of CallControl.h reach the
// call-control core the program installs. The program installs its core before any
// adapter is made and removes it after the last one is gone; with none installed every
// creation gives null. Install and the creations may be called from any thread.
#include <memory>

#include "platform/talvsdk/CallControl.h"

namespace talv::callcontrol::sdk {

// Which creation function an adapter called.
enum class CallControlKind { Plain, TelephonyPage, SequenceHeadsetEvents };

class ICallControlProvider {
 public:
  virtual ~ICallControlProvider() = default;
  // One softphone's call-control object, or null when the core cannot serve it.
  // `listener` is never null here.
  virtual std::unique_ptr<ICallControlInterface> CreateCallControl(CallControlKind kind, const SoftphoneInfoSt& info,
                                                                   std::shared_ptr<ICallControlListener> listener,
                                                                   std::shared_ptr<ILogger> logger) = 0;
};

// Installs the core; null removes it. The slot keeps the core alive while installed.
void InstallCallControlProvider(std::shared_ptr<ICallControlProvider> provider);
std::shared_ptr<ICallControlProvider> InstalledCallControlProvider();

}  // namespace talv::callcontrol::sdk
