#pragma once
// The system web proxy of a URL for the user interface: the user's configuration, else a
// configuration script (configured or found by WPAD), then the bypass list. Stateless;
// any thread may ask.
#include <memory>
#include <string>

#include "platform/proxy/web_proxy.h"

namespace ldapconnect {

class IProxySetupInterface {
 public:
  virtual ~IProxySetupInterface() = default;
  // "http://" and the proxy, or empty when the URL goes direct.
  virtual std::string getProxySettings(const std::string& url) = 0;
};

class CProxySetupImplFromAutoResolve final : public IProxySetupInterface {
 public:
  // The machine's own proxy sources with the settings file's script URL.
  CProxySetupImplFromAutoResolve();
  explicit CProxySetupImplFromAutoResolve(std::unique_ptr<ulvor::platform::proxy::WebProxyApi> api)
      : api_(std::move(api)) {}
  std::string getProxySettings(const std::string& url) override;

 private:
  std::string getProxySettingsWin(const std::string& url);
  std::unique_ptr<ulvor::platform::proxy::WebProxyApi> api_;
};

}  // namespace ldapconnect
