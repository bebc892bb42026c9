#include "HttpGate/ProxySetup.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "CloudLog.h"
#include "CoreUtil/ICoreUtils.h"

namespace ulvor::ulvorlink {

using web::http::client::http_client_config;

http_client_config baseClientConfig(std::chrono::milliseconds timeout) {
  http_client_config config;
  config.set_timeout(timeout);
  config.set_validate_certificates(true);
  // The transport follows redirects itself (IHttpGateIntf.h), so that every hop keeps the
  // request's body and response stream; the library follows none.
  config.set_max_redirects(0);
  config.set_https_to_http_redirects(false);
  config.set_request_compressed_response(false);
  config.set_proxy(web::web_proxy());
  return config;
}

namespace {
std::mutex& uiStoreMutex() {
  static std::mutex m;
  return m;
}
http_client_config& uiStore() {
  static http_client_config store = baseClientConfig();
  return store;
}

std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const char* env(const char* a, const char* b) {
  const char* v = std::getenv(a);
  if (v && *v) return v;
  v = std::getenv(b);
  return (v && *v) ? v : nullptr;
}

bool hostMatches(const std::string& host, const std::string& port, std::string entry) {
  entry = lower(entry);
  entry.erase(0, entry.find_first_not_of(" \t"));
  entry.erase(entry.find_last_not_of(" \t") + 1);
  if (entry.empty()) return false;
  if (entry == "*") return true;
  const auto colon = entry.rfind(':');
  if (colon != std::string::npos && entry.find(']') == std::string::npos) {
    if (entry.substr(colon + 1) != port) return false;
    entry.erase(colon);
  }
  if (entry.front() == '.') entry.erase(0, 1);
  if (entry.front() == '*' ) entry.erase(0, entry.size() > 1 && entry[1] == '.' ? 2 : 1);
  if (host == entry) return true;
  return host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
         host[host.size() - entry.size() - 1] == '.';
}
}  // namespace

std::string systemProxyFor(const std::string& url) {
  const char* proxy = env("https_proxy", "HTTPS_PROXY");
  if (!proxy) return {};
  std::string host, port;
  try {
    const web::uri uri(url);
    host = lower(uri.host());
    port = std::to_string(uri.port() > 0 ? uri.port() : 443);
  } catch (const std::exception&) {
    return {};
  }
  if (const char* noProxy = env("no_proxy", "NO_PROXY")) {
    const std::string list = noProxy;
    std::size_t start = 0;
    while (start <= list.size()) {
      const auto end = std::min(list.find(',', start), list.size());
      if (hostMatches(host, port, list.substr(start, end - start))) return {};
      start = end + 1;
    }
  }
  std::string text = proxy;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  return text;
}

CProxySetupImplFromCommandLineOrConfig::CProxySetupImplFromCommandLineOrConfig(std::chrono::milliseconds timeout)
    : logger_(cloud::agentLogger()), config_(ICoreUtils::getConfigFileData()), timeout_(timeout) {}

http_client_config CProxySetupImplFromCommandLineOrConfig::getProxySettings(const std::string& url) {
  auto config = baseClientConfig(timeout_);
  config.set_proxy(web::web_proxy(web::web_proxy::disabled));
  if (url.empty())
    cloud::log(logger_, 3, "ulvor::ulvorlink::CProxySetupImplFromCommandLineOrConfig::getProxySettings", "Empty url");
  const auto setting = config_->get("proxy_setting");
  if (!setting.empty()) config.set_proxy(web::web_proxy(web::uri(setting)));
  return config;
}

CProxySetupImplFromUI::CProxySetupImplFromUI() : logger_(cloud::agentLogger()) {}

http_client_config CProxySetupImplFromUI::getProxySettings(const std::string&) {
  std::lock_guard lock(uiStoreMutex());
  return uiStore();
}

void CProxySetupImplFromUI::setHTTPClientConfig(const std::string& proxy) {
  cloud::log(cloud::agentLogger(), 1, "ulvor::ulvorlink::ProxySetupImplFromUI::setHTTPClientConfig",
             "Proxy received from UI = " + proxy);
  if (proxy.empty()) {
    std::lock_guard lock(uiStoreMutex());
    uiStore() = baseClientConfig();
    return;
  }
  web::web_proxy given{web::uri(proxy)};  // a bad URI leaves the store unchanged
  std::lock_guard lock(uiStoreMutex());
  uiStore().set_proxy(given);
}

CProxySetupImplFromConfigPanel::CProxySetupImplFromConfigPanel() : logger_(cloud::agentLogger()) {}

http_client_config CProxySetupImplFromConfigPanel::getProxySettings(const std::string& url) {
  cloud::log(logger_, 2, "ulvor::ulvorlink::CProxySetupImplFromConfigPanel::getProxySettings", "URL : " + url);
  return baseClientConfig();
}

}  // namespace ulvor::ulvorlink
