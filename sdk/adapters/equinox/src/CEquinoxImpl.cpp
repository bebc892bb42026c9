#include "EquinoxBridge/CEquinoxImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "EquinoxBridge/CEquinoxConnectionManager.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CEquinoxImpl::";

// The Avaya client's own lines.
constexpr AdapterCommon::SoftphoneReportLines kReportLines{
    "Avaya adpater requesting login event",
    {"Creating Avaya Incoming Call ", ""},
    {"Creating Avaya Outgoing Call ", ""},
    {"Incoming/Outgoing Avaya Call ", " Accepted"},
    {"Avaya Active Call with Id ", " Ended"},
    {"Avaya Active Call with Id ", " held"},
    {"Avaya Held Call with Id ", " Resumed"},
};

AdapterCommon::AdapterInstance<CEquinoxImpl> g_instance;

}  // namespace

std::shared_ptr<CEquinoxImpl> CEquinoxImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger,
                                                           const std::string& name, const std::string& version,
                                                           const std::string& brand,
                                                           std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  return g_instance.Obtain(
      [&] { return std::make_shared<CEquinoxImpl>(std::move(logger), name, version, brand, std::move(finder)); });
}

std::shared_ptr<IEquinoxSPEvents> CEquinoxImpl::GetInstance() { return g_instance.Current(); }

void CEquinoxImpl::Destroy() {
  g_instance.ReleaseIfCurrent(this, m_mutex, [this] { DestroyConnection(); });
}

CEquinoxImpl::CEquinoxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                           const std::string& version, const std::string& brand,
                           std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : TClientCallAdapter(std::move(logger), name, kClass, kReportLines),
      m_listener(std::make_shared<CEquinoxCallControlListener>(
          this->logger(), name, static_cast<AdapterCommon::IClientHeadsetCommands*>(this), std::move(finder))) {
  log("CEquinoxImpl", __LINE__, "Creating AvayaEquinox Adapter");
  m_listener->SetSoftphoneBrandName(brand);
  m_listener->SetSoftphoneVersion(version);
  CreateCallControl({name, brand, version}, m_listener, "CEquinoxImpl");
  m_connectionManager = CEquinoxConnectionManager::Create(this->logger(), static_cast<IEquinoxSPEvents*>(this));
  log("CEquinoxImpl", __LINE__, "End");
}

// Reports in progress end, later ones find no sink, and the receive thread ends with the
// manager.
CEquinoxImpl::~CEquinoxImpl() { EndConnection(); }

void CEquinoxImpl::ProcessEndCall(const std::string_view& callId, bool muted) {
  ReportEnded(callId, muted);
}

}  // namespace talv_sdk::equinoxbridge
