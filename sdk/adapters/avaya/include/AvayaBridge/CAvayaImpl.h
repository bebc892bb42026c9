#pragma once
// The adapter for the Avaya clients with the COM headset interface: the one adapter
// object of the process, created by the softphone hub when such a client is installed.
// Client events from the connection manager go to the core's event handler on the thread
// they arrive on; headset commands from the listener go to the connection manager on the
// core's threads. Starts no thread of its own: the connection's worker is the only one.
#include <memory>
#include <mutex>
#include <string>

#include "AdapterCommon/TClientCallAdapter.h"
#include "AvayaBridge/AvayaEvents.h"
#include "AvayaBridge/CAvayaCallControlListener.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::avayabridge {

class CAvayaImpl : public AdapterCommon::TClientCallAdapter<IAvayaSPEvents> {
 public:
  // The process's adapter object, created on the first call; later calls return it and
  // ignore their arguments.
  static std::shared_ptr<CAvayaImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                    const std::string& version, const std::string& brand,
                                                    std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  // The process's adapter object, or empty.
  static std::shared_ptr<IAvayaSPEvents> GetInstance();
  // When this is the process's object: ends the connection (after the worker's current
  // sleep) and releases the process's reference.
  void Destroy();

  CAvayaImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
             const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  ~CAvayaImpl() override;

  void ProcessEndCall(const std::string_view& callId) override;

 private:
  std::mutex m_mutex;  // Destroy
  std::shared_ptr<CAvayaCallControlListener> m_listener;
};

}  // namespace talv_sdk::avayabridge
