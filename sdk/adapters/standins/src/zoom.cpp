#include "ZoomBridge/CZoomImpl.h"

#include "AdapterStandIns/StandInRecord.h"
#include "StandInReset.h"

namespace talv_sdk::zoombridge {
namespace {

constexpr const char* kAdapter = "Zoom";
standins::SingleInstance<CZoomImpl> g_instance;
const bool g_registered = (standins::RegisterReset([] { g_instance.release(); }), true);

}  // namespace

CZoomImpl::CZoomImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
       const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : StandInAdapter(kAdapter, std::move(logger), name, version, vendor), m_finder(std::move(finder)) {}

std::shared_ptr<CZoomImpl> CZoomImpl::CreateInstance(std::shared_ptr<loghub::CLogHub> logger, const std::string& name,
                                        const std::string& version, const std::string& vendor,
                                        std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  (void)g_registered;
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CreateInstance", name + ":" + version + ":" + vendor);
  return g_instance.obtain([&] { return std::make_shared<CZoomImpl>(logger, name, version, vendor, finder); });
}

void CZoomImpl::Destroy() {

  record("Destroy", m_name);
  g_instance.release();
}

}  // namespace talv_sdk::zoombridge
