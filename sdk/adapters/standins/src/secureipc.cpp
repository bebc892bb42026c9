#include "SecureIpcBridge/CSecureIpcBridgeFactory.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::secureipcbridgefactory {
namespace {

constexpr const char* kAdapter = "SecureIpc";
standins::SingleInstance<CSecureIpcBridgeFactory> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CSecureIpcBridgeFactory::CSecureIpcBridgeFactory(softphone_hub::ISPFactoryInterface& factory,
                                                 softphone_hub::ISPAdapterListener& listener)
    : m_factory(factory), m_listener(listener) {}

std::shared_ptr<CSecureIpcBridgeFactory> CSecureIpcBridgeFactory::createInstance(
    std::shared_ptr<loghub::CLogHub> logger, softphone_hub::ISPFactoryInterface& factory,
    softphone_hub::ISPAdapterListener& listener) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "createInstance", logger ? "logger" : "no logger");
  return g_instance.obtain([&] { return std::make_shared<CSecureIpcBridgeFactory>(factory, listener); });
}

void CSecureIpcBridgeFactory::DestroyInstance() {
  standins::Record(kAdapter, "DestroyInstance", "");
  g_instance.release();
}

}  // namespace talv_sdk::secureipcbridgefactory
