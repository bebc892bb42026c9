#pragma once
// Stand-in of the VSF adapter factory. Besides recording its life it can play a VSF
// softphone that connects or goes (SimulateConnection, SimulateDisconnection), the way
// the real factory's connections add and remove their adapters and report log-ins.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "AdapterStandIns/StandInAdapter.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/ISPGenericAdapterFactory.h"

namespace talv_sdk::vsfbridge {

class CVsfBridgeFactory : public softphone_hub::ISPGenericAdapterFactory {
 public:
  static std::shared_ptr<softphone_hub::ISPGenericAdapterFactory> CreateInstance(
      softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener,
      std::shared_ptr<loghub::ILogHub> logger, int listenerSetting, int factorySetting);
  // The factory made last, while it lives.
  static std::shared_ptr<CVsfBridgeFactory> Current();

  void DestroyInstance() override;
  void SimulateConnection(const std::string& name, const std::string& version, const std::string& vendor);
  void SimulateDisconnection(const std::string& name);

  CVsfBridgeFactory(softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener,
                    std::shared_ptr<loghub::ILogHub> logger);

 private:
  softphone_hub::ISPFactoryInterface& m_factory;
  softphone_hub::ISPAdapterListener& m_listener;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<standins::StandInAdapter>> m_connections;
};

}  // namespace talv_sdk::vsfbridge
