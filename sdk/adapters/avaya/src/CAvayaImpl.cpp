#include "AvayaBridge/CAvayaImpl.h"

#include "AdapterCommon/DirectAdapterFrame.h"
#include "AvayaBridge/CAvayaConnectionManager.h"

namespace talv_sdk::avayabridge {
namespace {

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaImpl::";

constexpr AdapterCommon::SoftphoneReportLines kReportLines{
    "Avaya adpater requesting login event",
    {"Creating Avaya Incoming Call ", ""},
    {"Creating Avaya Outgoing Call ", ""},
    {"Incoming/Outgoing Avaya Call ", " Accepted"},
    {"Avaya Active Call with Id ", " Ended"},
    {"Avaya Active Call with Id ", " held"},
    {"Avaya Held Call with Id ", " Resumed"},
};

AdapterCommon::AdapterInstance<CAvayaImpl> g_instance;

}  // namespace

std::shared_ptr<CAvayaImpl> CAvayaImpl::CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                       const std::string& version, const std::string& brand,
                                                       std::shared_ptr<softphone_hub::IInstalledSPFinder> finder) {
  return g_instance.Obtain(
      [&] { return std::make_shared<CAvayaImpl>(std::move(logger), name, version, brand, std::move(finder)); });
}

std::shared_ptr<IAvayaSPEvents> CAvayaImpl::GetInstance() { return g_instance.Current(); }

void CAvayaImpl::Destroy() {
  g_instance.ReleaseIfCurrent(this, m_mutex, [this] { DestroyConnection(); });
}

CAvayaImpl::CAvayaImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
                       const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : TClientCallAdapter(std::move(logger), name, kClass, kReportLines),
      m_listener(std::make_shared<CAvayaCallControlListener>(
          this->logger(), name, static_cast<AdapterCommon::IClientHeadsetCommands*>(this), std::move(finder))) {
  log("CAvayaImpl", __LINE__, "Creating Avaya Adapter");
  CreateCallControl({name, brand, version}, m_listener, "CAvayaImpl");
  m_connectionManager = std::make_shared<CAvayaConnectionManager>(this->logger(), static_cast<IAvayaSPEvents*>(this));
  log("CAvayaImpl", __LINE__, "End");
}

// The connection's worker and sink report into this object: they end first.
CAvayaImpl::~CAvayaImpl() { EndConnection(); }

void CAvayaImpl::ProcessEndCall(const std::string_view& callId) { ReportEnded(callId, false); }

}  // namespace talv_sdk::avayabridge
