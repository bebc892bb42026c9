#include "platform/proxy/web_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace ulvor::platform::proxy;

// Sources answered from tables; records what was looked up and fetched.
struct Scripted {
  std::map<std::string, std::string> env;
  std::string domain = "pc.a.example.com";
  std::set<std::string> resolving;
  std::map<std::string, std::string> scripts;  // url -> body; others fail
  std::vector<std::string> lookups, fetches;

  ProxySources sources(std::string autoConfigUrl = {}) {
    ProxySources s;
    s.environment = [this](const char* n) -> std::optional<std::string> {
      auto it = env.find(n);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    s.autoConfigUrl = std::move(autoConfigUrl);
    s.hostDomain = [this] { return domain; };
    s.resolves = [this](const std::string& h) {
      lookups.push_back(h);
      return resolving.count(h) > 0;
    };
    s.fetch = [this](const std::string& u) -> std::optional<std::string> {
      fetches.push_back(u);
      auto it = scripts.find(u);
      return it == scripts.end() ? std::nullopt : std::optional(it->second);
    };
    s.evaluate = evaluateScript;
    return s;
  }
};

const char* kScript = R"(function FindProxyForURL(url, host) {
  if (dnsDomainIs(host, ".inside.example")) return "DIRECT";
  return "PROXY p1.example:3128; SOCKS s.example:1080; PROXY p2.example:8080; DIRECT";
})";

TEST(WebProxy, UserConfigurationFollowsTheScheme) {
  Scripted s;
  s.env = {{"http_proxy", "plain:3128"}, {"HTTPS_PROXY", "secure:3129"}, {"no_proxy", "a.example,10.1.,"}};
  LinuxWebProxy proxy(s.sources("http://pac.example/p.pac"));
  EXPECT_EQ(proxy.currentUserConfig("http://x.example/").proxy, "plain:3128");
  EXPECT_EQ(proxy.currentUserConfig("HTTPS://x.example/").proxy, "secure:3129");
  const auto c = proxy.currentUserConfig("http://x.example/");
  EXPECT_EQ(c.bypass, "a.example;10.1.;");
  EXPECT_EQ(c.autoConfigUrl, "http://pac.example/p.pac");
  EXPECT_TRUE(LinuxWebProxy(Scripted{}.sources()).currentUserConfig("http://x/").proxy.empty());
}

TEST(WebProxy, WpadTriesTheDomainAndItsParentsUntilOneFetches) {
  Scripted s;
  s.domain = "b.a.example.com";
  s.resolving = {"wpad.a.example.com", "wpad.example.com"};
  s.scripts = {{"http://wpad.example.com/wpad.dat", kScript}};  // the nearer one fails to fetch
  LinuxWebProxy proxy(s.sources());
  const auto info = proxy.proxyForUrl("http://www.example.org/x", {});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->proxy, "p1.example:3128;p2.example:8080");
  EXPECT_EQ(s.lookups, (std::vector<std::string>{"wpad.b.a.example.com", "wpad.a.example.com", "wpad.example.com"}));
  EXPECT_EQ(s.fetches, (std::vector<std::string>{"http://wpad.a.example.com/wpad.dat", "http://wpad.example.com/wpad.dat"}));
}

TEST(WebProxy, DetectionFailsWithoutAScript) {
  struct Case { const char* name; std::set<std::string> resolving; std::map<std::string, std::string> scripts; };
  const Case cases[] = {
      {"nothing resolves", {}, {}},
      {"resolves, fetch fails", {"wpad.example.com"}, {}},
      {"script does not parse", {"wpad.example.com"}, {{"http://wpad.example.com/wpad.dat", "function ("}}},
  };
  for (const auto& c : cases) {
    Scripted s;
    s.domain = "example.com";
    s.resolving = c.resolving;
    s.scripts = c.scripts;
    LinuxWebProxy proxy(s.sources());
    EXPECT_FALSE(proxy.proxyForUrl("http://www.example.org/", {})) << c.name;
  }
  Scripted single;
  single.domain = "localdomain";
  EXPECT_FALSE(LinuxWebProxy(single.sources()).proxyForUrl("http://x/", {}));
  EXPECT_TRUE(single.lookups.empty());
}

TEST(WebProxy, ConfiguredScriptWinsOverDetectionAndDirectIsEmpty) {
  Scripted s;
  s.resolving = {"wpad.a.example.com"};
  s.scripts = {{"http://cfg.example/p.pac", kScript}};
  LinuxWebProxy proxy(s.sources());
  AutoProxyOptions options;
  options.scriptUrl = "http://cfg.example/p.pac";
  const auto direct = proxy.proxyForUrl("http://host.inside.example/", options);
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->proxy, "");
  EXPECT_TRUE(s.lookups.empty());
  options.autoDetect = false;
  options.scriptUrl.clear();
  EXPECT_FALSE(proxy.proxyForUrl("http://x/", options));
}

TEST(WebProxy, ScriptAnswerEntries) {
  struct Case { const char* answer; const char* proxy; };
  for (const Case c : {Case{"DIRECT", ""}, Case{"PROXY a:1", "a:1"}, Case{" proxy a:1 ;PROXY  b:2;DIRECT", "a:1;b:2"},
                       Case{"SOCKS5 s:1; HTTPS h:443", ""}, Case{"PROXY", ""}, Case{"", ""}}) {
    EXPECT_EQ(proxyEntries(c.answer), c.proxy) << c.answer;
  }
}

TEST(WebProxy, HostOfUrl) {
  struct Case { const char* url; const char* host; };
  for (const Case c : {Case{"http://User:pw@Host.Example:80/x?y", "host.example"}, Case{"https://[::1]:8443/", "::1"},
                       Case{"host.example/path", "host.example"}, Case{"http://h#f", "h"}}) {
    EXPECT_EQ(hostOfUrl(c.url), c.host) << c.url;
  }
}

TEST(WebProxy, FetchFromAClosedPortFails) {
  EXPECT_FALSE(fetchScript("http://127.0.0.1:1/wpad.dat", "test"));
  EXPECT_FALSE(fetchScript("file:///etc/hostname", "test"));
}

}  // namespace
