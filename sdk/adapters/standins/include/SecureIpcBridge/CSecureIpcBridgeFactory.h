#pragma once
// Stand-in of the secure-IPC adapter factory (single instance): records its life.
#include <memory>

#include "LogHub/CLogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/ISPGenericAdapterFactory.h"

namespace talv_sdk::secureipcbridgefactory {

class CSecureIpcBridgeFactory : public softphone_hub::ISPGenericAdapterFactory {
 public:
  static std::shared_ptr<CSecureIpcBridgeFactory> createInstance(std::shared_ptr<loghub::CLogHub> logger,
                                                                 softphone_hub::ISPFactoryInterface& factory,
                                                                 softphone_hub::ISPAdapterListener& listener);
  void DestroyInstance() override;

  CSecureIpcBridgeFactory(softphone_hub::ISPFactoryInterface& factory, softphone_hub::ISPAdapterListener& listener);

 private:
  softphone_hub::ISPFactoryInterface& m_factory;
  softphone_hub::ISPAdapterListener& m_listener;
};

}  // namespace talv_sdk::secureipcbridgefactory
