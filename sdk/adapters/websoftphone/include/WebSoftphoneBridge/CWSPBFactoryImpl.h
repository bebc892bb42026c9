#pragma once
// The web softphone factory, entry of the web softphone adapter library: one per
// process. It owns the web call-control listener and makes one adapter per REST
// softphone id and one per websocket connection, each handed to the hub's adapter list.
// The listener side (the listener's factory face and the adapter maps) lives in the
// library; this header is all the hub needs.
#include <memory>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/IWSPBFactory.h"

namespace talv_sdk::websoftphonebridge {

// The ports handed to the web call-control listener when the factory is made. The
// defaults are the listener's own; all zero makes the factory without a listener (for
// hub tests that have no web softphone and must not bind the listener's ports).
struct ListenerPorts {
  unsigned int wsPort = 41083;
  unsigned int wssPort = 41084;
  unsigned int httpPort = 41081;
  unsigned int httpsPort = 41082;
  static ListenerPorts None() { return {0, 0, 0, 0}; }
  bool serves() const { return wsPort != 0 || wssPort != 0 || httpPort != 0 || httpsPort != 0; }
};

class CWSPBFactoryImpl : public IWSPBFactory {
 public:
  class Services;

  static std::shared_ptr<CWSPBFactoryImpl> GetWSPBFactoryInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                                  softphone_hub::ISPAdapterListener& listener,
                                                                  softphone_hub::ISPFactoryInterface& factory);
  void DestroyWSPBFactory() override;
  bool StartWCWServices(bool start) override;

  // Applies to factories made afterwards.
  static void SetListenerPorts(const ListenerPorts& ports);
  static ListenerPorts GetListenerPorts();

  // Throws when the listener's ports cannot be bound.
  CWSPBFactoryImpl(std::shared_ptr<loghub::ILogHub> logger, softphone_hub::ISPAdapterListener& listener,
                   softphone_hub::ISPFactoryInterface& factory);
  ~CWSPBFactoryImpl() override;
  CWSPBFactoryImpl(const CWSPBFactoryImpl&) = delete;
  CWSPBFactoryImpl& operator=(const CWSPBFactoryImpl&) = delete;

  // The listener's factory face and the adapters (WebSoftphoneBridge/internal/FactoryServices.h).
  Services& services() const { return *m_services; }

 private:
  std::unique_ptr<Services> m_services;
};

}  // namespace talv_sdk::websoftphonebridge
