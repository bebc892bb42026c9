#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::websoftphonebridge {
namespace {

constexpr const char* kAdapter = "Wspb";
standins::SingleInstance<CWSPBFactoryImpl> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CWSPBFactoryImpl::CWSPBFactoryImpl(softphone_hub::ISPAdapterListener& listener,
                                   softphone_hub::ISPFactoryInterface& factory)
    : m_listener(listener), m_factory(factory) {}

std::shared_ptr<CWSPBFactoryImpl> CWSPBFactoryImpl::GetWSPBFactoryInstance(std::shared_ptr<loghub::ILogHub>,
                                                                           softphone_hub::ISPAdapterListener& listener,
                                                                           softphone_hub::ISPFactoryInterface& factory) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "GetWSPBFactoryInstance", "");
  return g_instance.obtain([&] { return std::make_shared<CWSPBFactoryImpl>(listener, factory); });
}

void CWSPBFactoryImpl::DestroyWSPBFactory() {
  standins::Record(kAdapter, "DestroyWSPBFactory", "");
  g_instance.release();
}

void CWSPBFactoryImpl::StartWCWServices(bool start) {
  standins::Record(kAdapter, "StartWCWServices", start ? "true" : "false");
}

}  // namespace talv_sdk::websoftphonebridge
