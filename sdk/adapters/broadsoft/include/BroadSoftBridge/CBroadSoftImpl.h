#pragma once
// The BroadSoft UC-One adapter: the one adapter object of the process, created by the
// softphone hub when the client is installed. Softphone events from the connection
// manager go to the core's event handler (on the SDK executor's thread); headset commands
// from the listener go to the connection manager (on the core's threads).
#include <memory>
#include <string>

#include "AdapterCommon/TDirectAdapter.h"
#include "BroadSoftBridge/BroadSoftEvents.h"
#include "BroadSoftBridge/CBroadSoftCallControlListener.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::broadsoftbridge {

class IBroadSoftConnectionManager;

class CBroadSoftImpl : public AdapterCommon::TDirectAdapter<IBroadSoftSPEvents>, public IBroadSoftHSEvents {
 public:
  // The process's adapter object, created on the first call; later calls return it and
  // ignore their arguments. `retryIntervalMs` is the pause between registration attempts.
  static std::shared_ptr<CBroadSoftImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                        const std::string& name, const std::string& version,
                                                        const std::string& brand,
                                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                                                        int retryIntervalMs);
  // Ends the connection and releases the process's reference.
  void Destroy();

  CBroadSoftImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                 const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                 int retryIntervalMs);
  ~CBroadSoftImpl() override;

  void ProcessEndCall(const std::string_view& callId) override;

  void AcceptBroadSoftCall(const std::string_view& callId) override;
  void EndBroadSoftCall(const std::string_view& callId) override;
  void HoldBroadSoftCall(const std::string_view& callId) override;
  void ResumeBroadSoftCall(const std::string_view& callId) override;
  void RejectBroadSoftCall(const std::string_view& callId) override;
  void MuteBroadSoftCall(bool mute) override;
  void RedialLastUser(const std::string_view& unused) override;
  void OffhookEvent(const std::string_view& device) override;

 private:
  std::shared_ptr<CBroadSoftCallControlListener> m_listener;
  std::shared_ptr<IBroadSoftConnectionManager> m_connectionManager;
};

}  // namespace talv_sdk::broadsoftbridge
