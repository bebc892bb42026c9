#include "SfbBridge/CSFBCallControlListener.h"

namespace talv_sdk::sfbbridge {
namespace {

namespace cc = talv::callcontrol::sdk;
constexpr const char* kClass = "talv_sdk::sfbbridge::CSFBCallControlListener::";

}  // namespace

CSFBCallControlListener::CSFBCallControlListener(std::shared_ptr<softphone_hub::IInstalledSPFinder> finder,
                                                 std::shared_ptr<loghub::ILogHub> logger, ISfbBridge& adapter)
    : m_finder(std::move(finder)), m_logger(std::move(logger)), m_adapter(&adapter) {}

void CSFBCallControlListener::LoginStatusChanged(cc::LoginStatus status) {
  const std::string method = std::string(kClass) + "LoginStatusChanged";
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, method, __LINE__, "LoginStatusChanged from talv");
  std::string name, brand, version;
  {
    std::lock_guard lock(m_mutex);
    name = m_softphoneName;
    brand = m_softphoneBrand;
    version = m_softphoneVersion;
  }
  const bool loggedIn = status == cc::LoggedInStandalone;
  if (m_finder) m_finder->UpdateSPLoginStatus(name, brand, version, loggedIn);
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, method, __LINE__, std::string("Logging Status : ") + (loggedIn ? "1" : "0"));
}

void CSFBCallControlListener::HeadsetAvailable(const cc::HeadsetInfoSt& headset) {
  std::lock_guard lock(m_mutex);
  if (m_adapter) m_adapter->AddHeadset(headset);
}

void CSFBCallControlListener::HeadsetRemoved(const cc::HeadsetInfoSt& headset) {
  std::lock_guard lock(m_mutex);
  if (m_adapter) m_adapter->RemoveHeadset(headset);
}

void CSFBCallControlListener::SetSoftphone(const std::string& name, const std::string& brand,
                                           const std::string& version) {
  std::lock_guard lock(m_mutex);
  m_softphoneName = name;
  m_softphoneBrand = brand;
  m_softphoneVersion = version;
}

void CSFBCallControlListener::Detach() {
  std::lock_guard lock(m_mutex);
  m_adapter = nullptr;
}

}  // namespace talv_sdk::sfbbridge
