#include "dirlookup/proxy_setup.h"

#include <gtest/gtest.h>

namespace {

using namespace ldapconnect;
namespace proxy = ulvor::platform::proxy;

// Answers from the test's fields and records the options it was asked with.
class ScriptedApi final : public proxy::WebProxyApi {
 public:
  proxy::UserProxyConfig config;
  std::optional<proxy::ProxyInfo> answer;
  std::vector<proxy::AutoProxyOptions>* asked;
  explicit ScriptedApi(std::vector<proxy::AutoProxyOptions>* a) : asked(a) {}
  proxy::UserProxyConfig currentUserConfig(const std::string&) override { return config; }
  std::optional<proxy::ProxyInfo> proxyForUrl(const std::string&, const proxy::AutoProxyOptions& o) override {
    asked->push_back(o);
    return answer;
  }
};

struct Case {
  const char* name;
  proxy::UserProxyConfig config;
  std::optional<proxy::ProxyInfo> answer;
  const char* url;
  const char* expected;
  int asks;  // -1 not asked, 0 detection, 1 the configured script
};

TEST(ProxySetup, Chain) {
  const Case cases[] = {
      {"configured proxy, scheme kept", {"http://p:1", "", ""}, std::nullopt, "http://x/", "http://http://p:1", -1},
      {"configured proxy", {"p:1", "", ""}, std::nullopt, "http://x/", "http://p:1", -1},
      {"configured proxy bypassed", {"p:1", "*.corp;10.1.*", ""}, std::nullopt, "http://a.corp/", "", -1},
      {"configured proxy, bypass not matching", {"p:1", "*.corp", ""}, std::nullopt, "http://a.org/", "http://p:1", -1},
      {"script", {"", "", "http://pac/p.pac"}, proxy::ProxyInfo{"a:1;b:2", ""}, "http://x/", "http://a:1;b:2", 1},
      {"script says direct", {"", "", "http://pac/p.pac"}, proxy::ProxyInfo{"", ""}, "http://x/", "", 1},
      {"script fails", {"", "", "http://pac/p.pac"}, std::nullopt, "http://x/", "", 1},
      {"detected", {"", "", ""}, proxy::ProxyInfo{"w:8080", ""}, "http://x/", "http://w:8080", 0},
      {"nothing detected", {"", "a.corp", ""}, std::nullopt, "http://x/", "", 0},
  };
  for (const auto& c : cases) {
    std::vector<proxy::AutoProxyOptions> asked;
    auto api = std::make_unique<ScriptedApi>(&asked);
    api->config = c.config;
    api->answer = c.answer;
    CProxySetupImplFromAutoResolve setup(std::move(api));
    EXPECT_EQ(setup.getProxySettings(c.url), c.expected) << c.name;
    if (c.asks < 0) {
      EXPECT_TRUE(asked.empty()) << c.name;
    } else {
      ASSERT_EQ(asked.size(), 1u) << c.name;
      EXPECT_EQ(asked[0].autoDetect, c.asks == 0) << c.name;
      EXPECT_EQ(asked[0].scriptUrl, c.asks == 1 ? c.config.autoConfigUrl : "") << c.name;
    }
  }
}

// Through the real sources: the script is served by no one, so the answer is direct.
TEST(ProxySetup, UnreachableScriptGoesDirect) {
  proxy::ProxySources sources = proxy::systemSources("http://127.0.0.1:1/p.pac", "test");
  sources.environment = [](const char*) { return std::optional<std::string>(); };
  CProxySetupImplFromAutoResolve setup(std::make_unique<proxy::LinuxWebProxy>(sources));
  EXPECT_EQ(setup.getProxySettings("http://www.example.org/"), "");
}

}  // namespace
