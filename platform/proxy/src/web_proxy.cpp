#include "platform/proxy/web_proxy.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dnsdomain/host_domain.h"

namespace ulvor::platform::proxy {
namespace {

std::optional<std::string> firstSet(const ProxySources& s, std::initializer_list<const char*> names) {
  if (!s.environment) return std::nullopt;
  for (const char* n : names) {
    if (auto v = s.environment(n); v && !v->empty()) return v;
  }
  return std::nullopt;
}

bool startsWithNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

UserProxyConfig LinuxWebProxy::currentUserConfig(const std::string& url) {
  UserProxyConfig config;
  const bool secure = startsWithNoCase(url, "https:");
  const auto proxy = secure ? firstSet(sources_, {"https_proxy", "HTTPS_PROXY"})
                            : firstSet(sources_, {"http_proxy", "HTTP_PROXY"});
  if (proxy) config.proxy = *proxy;
  if (auto bypass = firstSet(sources_, {"no_proxy", "NO_PROXY"})) {
    config.bypass = *bypass;
    std::replace(config.bypass.begin(), config.bypass.end(), ',', ';');
  }
  config.autoConfigUrl = sources_.autoConfigUrl;
  return config;
}

std::optional<std::string> LinuxWebProxy::runScript(const std::string& scriptUrl, const std::string& url) {
  if (!sources_.fetch || !sources_.evaluate) return std::nullopt;
  const auto script = sources_.fetch(scriptUrl);
  if (!script) return std::nullopt;
  return sources_.evaluate(*script, url, hostOfUrl(url));
}

std::optional<ProxyInfo> LinuxWebProxy::proxyForUrl(const std::string& url, const AutoProxyOptions& options) {
  std::optional<std::string> answer;
  if (!options.scriptUrl.empty()) {
    answer = runScript(options.scriptUrl, url);
  } else if (options.autoDetect && sources_.hostDomain && sources_.resolves) {
    for (const auto& d : dnsdomain::domainAndParents(sources_.hostDomain())) {
      if (!sources_.resolves("wpad." + d)) continue;
      if (!sources_.fetch) break;
      const auto script = sources_.fetch("http://wpad." + d + "/wpad.dat");
      if (!script) continue;
      if (sources_.evaluate) answer = sources_.evaluate(*script, url, hostOfUrl(url));
      break;
    }
  }
  if (!answer) return std::nullopt;
  return ProxyInfo{proxyEntries(*answer), {}};
}

ProxySources systemSources(std::string autoConfigUrl, std::string userAgent) {
  ProxySources s;
  s.environment = [](const char* name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  };
  s.autoConfigUrl = std::move(autoConfigUrl);
  s.hostDomain = [] { return dnsdomain::hostDnsDomain(); };
  s.resolves = nameResolves;
  s.fetch = [userAgent = std::move(userAgent)](const std::string& url) { return fetchScript(url, userAgent); };
  s.evaluate = evaluateScript;
  return s;
}

}  // namespace ulvor::platform::proxy
