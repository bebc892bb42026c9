#pragma once
// The web proxy of a URL as WinHTTP would find it: the user's own configuration, then
// automatic detection (WPAD by DNS) or a configured script. WebProxyApi is what the
// system's code sees; LinuxWebProxy is its form here, built on replaceable sources so
// that tests can script the name lookups, the fetches and the script engine.
// Calls may come from any thread; the sources must be safe for that.
#include <functional>
#include <optional>
#include <string>

namespace ulvor::platform::proxy {

// The user's proxy configuration for one URL. Reading it cannot fail.
struct UserProxyConfig {
  std::string proxy;          // "host:port" as configured; empty when none
  std::string bypass;         // entries separated by ";"
  std::string autoConfigUrl;  // a configuration script; empty when none
};

struct AutoProxyOptions {
  bool autoDetect = true;  // look for a script by WPAD when no script URL is given
  std::string scriptUrl;
};

struct ProxyInfo {
  std::string proxy;  // "host:port" entries joined by ";"; empty means direct
  std::string bypass;
};

class WebProxyApi {
 public:
  virtual ~WebProxyApi() = default;
  virtual UserProxyConfig currentUserConfig(const std::string& url) = 0;
  // Empty when no script was found or it could not be fetched or run.
  virtual std::optional<ProxyInfo> proxyForUrl(const std::string& url, const AutoProxyOptions& options) = 0;
};

struct ProxySources {
  std::function<std::optional<std::string>(const char* name)> environment;
  std::string autoConfigUrl;  // the user's configured script, if any
  std::function<std::string()> hostDomain;
  std::function<bool(const std::string& host)> resolves;
  std::function<std::optional<std::string>(const std::string& url)> fetch;
  // The script's answer for a URL and its host, e.g. "PROXY a:3128; DIRECT"; empty on a script error.
  std::function<std::optional<std::string>(const std::string& script, const std::string& url,
                                           const std::string& host)>
      evaluate;
};

// The machine's own sources: the process environment, the host's DNS domain, the resolver,
// libcurl (sending userAgent) and libpacparser.
ProxySources systemSources(std::string autoConfigUrl, std::string userAgent);

class LinuxWebProxy final : public WebProxyApi {
 public:
  explicit LinuxWebProxy(ProxySources sources) : sources_(std::move(sources)) {}
  // https_proxy or http_proxy by the URL's scheme, no_proxy as the bypass list, and the
  // configured script URL.
  // proxyForUrl detects by WPAD over DNS: http://wpad.<d>/wpad.dat for the host's domain and
  // its parents down to two labels, the first that resolves and fetches.
  UserProxyConfig currentUserConfig(const std::string& url) override;
  std::optional<ProxyInfo> proxyForUrl(const std::string& url, const AutoProxyOptions& options) override;

 private:
  std::optional<std::string> runScript(const std::string& scriptUrl, const std::string& url);
  ProxySources sources_;
};

// The PROXY entries of a script's answer joined by ";" ("PROXY a:1; DIRECT; PROXY b:2" gives "a:1;b:2").
std::string proxyEntries(const std::string& answer);

// The lower-case host of a URL ("http://User@Host.example:80/x" gives "host.example").
std::string hostOfUrl(const std::string& url);

// libcurl: the body of a 200 answer over HTTP or HTTPS, fetched without any proxy; empty on
// any failure.
std::optional<std::string> fetchScript(const std::string& url, const std::string& userAgent);

// libpacparser: FindProxyForURL of a script. One engine for the process, used under a lock.
std::optional<std::string> evaluateScript(const std::string& script, const std::string& url, const std::string& host);

// getaddrinfo: whether a host name resolves.
bool nameResolves(const std::string& host);

}  // namespace ulvor::platform::proxy
