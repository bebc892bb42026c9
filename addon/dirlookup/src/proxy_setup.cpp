#include "dirlookup/proxy_setup.h"

#include <exception>

#include "dirlookup/bypass.h"
#include "dirlookup/log.h"
#include "dirlookup/settings.h"

namespace ldapconnect {

namespace proxy = ulvor::platform::proxy;

namespace {
constexpr const char* kWhere = "ldapconnect::CProxySetupImplFromAutoResolve::getProxySettingsWin";
// The name the add-on's script fetches introduce themselves with.
constexpr const char* kAgentName = "PlimsollPro";
}

CProxySetupImplFromAutoResolve::CProxySetupImplFromAutoResolve()
    : api_(std::make_unique<proxy::LinuxWebProxy>(proxy::systemSources(settings().proxyAutoconfigUrl.value_or(""), kAgentName))) {}

std::string CProxySetupImplFromAutoResolve::getProxySettings(const std::string& url) { return getProxySettingsWin(url); }

// The user's configuration always reads, so the system-wide default configuration that
// would follow a failed read is never consulted here.
std::string CProxySetupImplFromAutoResolve::getProxySettingsWin(const std::string& url) {
  try {
    proxy::AutoProxyOptions options;
    std::string found, bypass;
    const proxy::UserProxyConfig config = api_->currentUserConfig(url);
    writeLog(kWhere, "WinHttpGetIEProxyConfigForCurrentUser");
    if (!config.proxy.empty()) {
      found = config.proxy;
      bypass = config.bypass;
    } else {
      if (!config.autoConfigUrl.empty()) {
        writeLog(kWhere, "WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY");
        options.autoDetect = false;
        options.scriptUrl = config.autoConfigUrl;
      } else {
        writeLog(kWhere, "WinHttpDetectAutoProxyConfigUrl error is -> WINHTTP_ACCESS_TYPE_NO_PROXY");
      }
      writeLog(kWhere, "WinHttpGetProxyForUrl");
      const auto info = api_->proxyForUrl(url, options);
      if (!info) {
        writeLog(kWhere, "WinHttpGetProxyForUrl error is ->");
        return {};
      }
      if (info->proxy.empty()) return {};
      found = info->proxy;
      bypass = info->bypass;
    }
    writeLog(kWhere, "Proxy is Available");
    if (!bypass.empty() && isProxyBypassed(bypass, url)) return {};
    writeLog(kWhere, "ProxyBypass is not Applicable");
    return "http://" + found;
  } catch (const std::exception& e) {
    writeLog(kWhere, e.what());
    return {};
  }
}

}  // namespace ldapconnect
