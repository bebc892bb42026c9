#pragma once
// The part of a direct adapter's listener towards the call-control core that those
// adapters share: login states go to the hub's finder with the softphone's name, brand
// and version, headset and system-information news is logged. The call slots are each
// adapter's own. Called on the core's threads; every slot runs to its end there and
// takes no lock. Owned by the adapter object and the core's call-control object.
#include <memory>
#include <string>
#include <string_view>

#include "AdapterCommon/DirectAdapterFrame.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "platform/talvsdk/CallControl.h"

namespace AdapterCommon {

class CDirectAdapterListener : public talv::callcontrol::sdk::ICallControlListener {
 public:
  void LoginStatusChanged(talv::callcontrol::sdk::LoginStatus status) override {
    log("LoginStatusChanged", __LINE__, "LoginStatusChanged from talv");
    if (m_finder) m_finder->UpdateSPLoginStatus(m_name, m_brand, m_version, IsLoggedIn(status));
    log("LoginStatusChanged", __LINE__, LoginStatusLine(status));
  }
  void HeadsetAvailable(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    log("HeadsetAvailable", __LINE__, "Headset " + headset.instanceId + "added");
  }
  void HeadsetRemoved(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    log("HeadsetRemoved", __LINE__, "Headset " + headset.instanceId + "removed");
  }
  void HeadsetConnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    log("HeadsetConnected", __LINE__, "Headset " + headset.instanceId + "is active");
  }
  void HeadsetDisconnected(const talv::callcontrol::sdk::HeadsetInfoSt& headset) override {
    log("HeadsetDisconnected", __LINE__, "Headset " + headset.instanceId + "is made inactive");
  }
  void ResponseSystemInformation(const std::string& productName, const std::string& version) override {
    log("ResponseSystemInformation", __LINE__,
        "System Information : Product Name - " + productName + " Version - " + version);
  }

 protected:
  // `className` is the listener's class with its namespaces and a trailing "::", the
  // prefix of every function it logs under.
  CDirectAdapterListener(std::shared_ptr<talv_sdk::loghub::ILogHub> logger, const char* className,
                         const std::string& name, const std::string& brand,
                         std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder)
      : m_logger(std::move(logger)), m_finder(std::move(finder)), m_className(className), m_name(name), m_brand(brand) {}

  // Set by the adapter before the core can call any slot.
  void setBrand(std::string_view brand) { m_brand = brand; }
  void setVersion(std::string_view version) { m_version = version; }

  void log(const char* method, int line, const std::string& text) const {
    if (m_logger) m_logger->writeLog(talv_sdk::loghub::LOG_INFO, std::string(m_className) + method, line, text);
  }

 private:
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
  std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> m_finder;
  const char* m_className;
  std::string m_name;
  std::string m_brand;
  std::string m_version;
};

}  // namespace AdapterCommon
