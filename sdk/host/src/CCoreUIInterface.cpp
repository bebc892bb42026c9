#include "SdkHost/CCoreUIInterface.h"

namespace talv::callcontrol::sdk {
namespace {

constexpr const char* kClass = "talv::callcontrol::sdk::CCoreUIInterface::";

}  // namespace

CCoreUIInterface::CCoreUIInterface(talv_sdk::softphone_hub::ISoftphoneHub* hub,
                                   std::shared_ptr<talv_sdk::loghub::ILogHub> logger)
    : m_hub(hub), m_logger(std::move(logger)) {}

void CCoreUIInterface::DetachHub() {
  std::lock_guard lock(m_hubMutex);
  m_hub = nullptr;
}

void CCoreUIInterface::log(int line, const char* method, const std::string& text) const {
  if (m_logger) m_logger->writeLog(talv_sdk::loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

void CCoreUIInterface::GetConnectedHeadsets(std::vector<talv_sdk::HeadsetInfo>&) {}

std::string CCoreUIInterface::SetQuelbSettings(const std::string& settings) {
  log(__LINE__, "SetQuelbSettings", "Busylight settings from a UI client: " + settings);
  return {};
}

std::string CCoreUIInterface::GetQuelbSettings() { return {}; }

std::string CCoreUIInterface::GetDefaultSPPresence(std::string&) { return {}; }

std::string CCoreUIInterface::SetDeviceUpdates(const std::string& request) {
  log(__LINE__, "SetDeviceUpdates", "Device updates from a UI client: " + request);
  return {};
}

void CCoreUIInterface::SetDeviceState(const std::string& deviceInstanceId, const std::string& state) {
  log(__LINE__, "SetDeviceState", "Device state from a UI client: " + deviceInstanceId + " " + state);
}

void CCoreUIInterface::SetCCSettings(std::shared_ptr<talv_sdk::uibridge::UICCSettingsDetails> settings) {
  if (!settings) return;
  log(__LINE__, "SetCCSettings",
      "Call-control settings from a UI client: default softphone " + settings->defaultSoftphone + ", always audio " +
          std::to_string(settings->alwaysAudio));
}

void CCoreUIInterface::GetAvailableSoftphones(
    std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>& softphones) {
  std::lock_guard lock(m_hubMutex);
  if (m_hub) softphones = m_hub->GetInstalledSoftphones();
}

void CCoreUIInterface::GetDefaultDeviceSetting(std::string&) {}

void CCoreUIInterface::GetCCSettings(std::string&) {}

void CCoreUIInterface::GetAppState(std::string&) {}

}  // namespace talv::callcontrol::sdk
