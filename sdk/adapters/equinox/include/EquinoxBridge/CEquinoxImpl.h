#pragma once
// The Avaya Equinox adapter: the one adapter object of the process, created by the
// softphone hub when the client is installed. Pipe events from the connection manager
// go to the core's event handler (on the SDK executor's thread); headset commands from
// the listener go to the connection manager (on the core's threads).
#include <memory>
#include <mutex>
#include <string>

#include "AdapterCommon/TClientCallAdapter.h"
#include "EquinoxBridge/CEquinoxCallControlListener.h"
#include "EquinoxBridge/EquinoxEvents.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::equinoxbridge {

class CEquinoxImpl : public AdapterCommon::TClientCallAdapter<IEquinoxSPEvents> {
 public:
  // The process's adapter object, created on the first call; later calls return it and
  // ignore their arguments.
  static std::shared_ptr<CEquinoxImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                      const std::string& name, const std::string& version,
                                                      const std::string& brand,
                                                      std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  // The process's adapter object, or empty.
  static std::shared_ptr<IEquinoxSPEvents> GetInstance();
  // When this is the process's object: ends the pipe side (after the receive thread's
  // current sleep) and releases the process's reference.
  void Destroy();

  CEquinoxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
               const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CEquinoxImpl() override;

  // A call that ends muted also reports the mute's end.
  void ProcessEndCall(const std::string_view& callId, bool muted) override;

 private:
  std::mutex m_mutex;  // Destroy
  std::shared_ptr<CEquinoxCallControlListener> m_listener;
};

}  // namespace talv_sdk::equinoxbridge
