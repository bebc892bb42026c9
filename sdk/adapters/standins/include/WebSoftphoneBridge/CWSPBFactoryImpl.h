#pragma once
// Stand-in of the web softphone factory (single instance): records its life.
#include <memory>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/IWSPBFactory.h"

namespace talv_sdk::websoftphonebridge {

class CWSPBFactoryImpl : public IWSPBFactory {
 public:
  static std::shared_ptr<CWSPBFactoryImpl> GetWSPBFactoryInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                                  softphone_hub::ISPAdapterListener& listener,
                                                                  softphone_hub::ISPFactoryInterface& factory);
  void DestroyWSPBFactory() override;
  void StartWCWServices(bool start) override;

  CWSPBFactoryImpl(softphone_hub::ISPAdapterListener& listener, softphone_hub::ISPFactoryInterface& factory);

 private:
  softphone_hub::ISPAdapterListener& m_listener;
  softphone_hub::ISPFactoryInterface& m_factory;
};

}  // namespace talv_sdk::websoftphonebridge
