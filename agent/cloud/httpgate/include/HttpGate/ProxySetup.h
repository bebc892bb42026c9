#pragma once
// The proxy sources of the cloud client's requests. Every source starts from the same
// client configuration (time-out, certificate validation on) and changes only the proxy.
// The configured "proxy_setting" wins; without it the proxy the UI handed over; without
// either the system's proxy, which on Linux is https_proxy/HTTPS_PROXY and no_proxy.
#include <cpprest/http_client.h>

#include <chrono>
#include <memory>
#include <string>

#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink {

// How long one request may stay silent before it fails: a silent server must not block
// the cloud request thread for ever.
inline constexpr std::chrono::seconds kCloudRequestTimeout{30};

// The base configuration of every request: the time-out, validated server certificates,
// no compression or buffering, the library's default proxy.
web::http::client::http_client_config baseClientConfig(std::chrono::milliseconds timeout = kCloudRequestTimeout);

class IProxySetupInterface {
 public:
  virtual ~IProxySetupInterface() = default;
  virtual web::http::client::http_client_config getProxySettings(const std::string& url) = 0;
};

// The "proxy_setting" of config.txt or -Dproxy_setting; a disabled proxy when it is empty.
class CProxySetupImplFromCommandLineOrConfig : public IProxySetupInterface {
 public:
  explicit CProxySetupImplFromCommandLineOrConfig(std::chrono::milliseconds timeout = kCloudRequestTimeout);
  web::http::client::http_client_config getProxySettings(const std::string& url) override;

 private:
  std::shared_ptr<ILogHub> logger_;
  std::shared_ptr<IConfigFileData> config_;
  std::chrono::milliseconds timeout_;
};

// The proxy the UI last handed over, one process-wide store guarded by a lock.
class CProxySetupImplFromUI : public IProxySetupInterface {
 public:
  CProxySetupImplFromUI();
  web::http::client::http_client_config getProxySettings(const std::string& url) override;
  // An empty text resets the store to the default proxy handling; a text that is not a
  // URI raises web::uri_exception and leaves the store as it was.
  static void setHTTPClientConfig(const std::string& proxy);

 private:
  std::shared_ptr<ILogHub> logger_;
};

// The library's default proxy handling only; the selection does not use it.
class CProxySetupImplFromConfigPanel : public IProxySetupInterface {
 public:
  CProxySetupImplFromConfigPanel();
  web::http::client::http_client_config getProxySettings(const std::string& url) override;

 private:
  std::shared_ptr<ILogHub> logger_;
};

// The Linux system proxy for a request URL: https_proxy (or HTTPS_PROXY) unless the
// host matches no_proxy (or NO_PROXY). Empty when there is none. Entries of no_proxy are
// comma-separated host names or domain suffixes (".example.com" or "example.com" match
// the domain and its subdomains), optionally with ":port"; "*" matches every host.
std::string systemProxyFor(const std::string& url);

}  // namespace ulvor::ulvorlink
