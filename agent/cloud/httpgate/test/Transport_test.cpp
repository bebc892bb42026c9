// The HTTPS transport against the loopback server: certificate checks, the request log,
// refusal of plain http, time-outs, redirects and the proxy sources.
#include "HttpGateTestSupport.h"

namespace ulvor::ulvorlink::testing {
namespace {

using web::http::http_request;

// Nothing is added to the base fixture, which supplies members such as server; the class gives
// these tests their own suite name. Most tests script the server with serve, send through the
// endpoint-level post or straight through transport, and then compare the caller's result with
// server->requests(). The server records a request before it answers, so a test that holds its
// answer also finds the request in that list.
class HttpGateTransportTest : public CloudClientTest {};


TEST_F(HttpGateTransportTest, HeartbeatTravelsOverVerifiedHttpsWithTokenHeader) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_HB_ACK","TimeInterval":60})"); });
  const auto result = json(post(3, R"({"AgentDetails":{"Version":"1"}})"));
  // The cloud's TimeInterval of 60 reaches the caller under another name, TimerValue.
  EXPECT_EQ(result.at("TimerValue").as_integer(), 60);
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/ManageAgent/Heartbeat/");
  EXPECT_EQ(seen[0].header("Token"), "tok-123");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // The caller passed AgentDetails alone; Command and TenantID are added on the way out. The
  // comparison is of the exact text, so the member order and the spacing count too.
  EXPECT_EQ(seen[0].body, R"({"AgentDetails":{"Version":"1"},"Command":"APP_HB_REQ","TenantID":"T1"})");
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing

namespace ulvor::ulvorlink::testing {
namespace {

std::string hbAck() { return R"({"Command":"SRV_HB_ACK"})"; }

TEST_F(HttpGateTransportTest, RegistrationLogsOnlyItsLabelAtInfoAndNoPersonalDetailsAtAll) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, R"({"Command":"SRV_AGT_REGD_ACK"})"); });
  post(2, R"({"TenantID":"T1","AgentDetails":{"v":1},"UserDetails":{"Email":"jane@example.com"},"MachineDetails":{"Name":"PC-7"}})");
  // Without this flag the test would pass when no request line was logged at all, since the check
  // inside the loop would then never run.
  bool label = false;
  for (const auto& line : log->lines()) {
    // The personal details are looked for in every line, whatever its context or level, while the
    // label is expected only from the post context at level 2.
    EXPECT_EQ(line.text.find("jane@example.com"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("PC-7"), std::string::npos) << line.text;
    if (line.context == "ulvor::ulvorlink::HttpGate::post" && line.level == 2) {
      EXPECT_EQ(line.text, "Request: Command \"APP_AGT_REGN_REQ\" ");
      label = true;
    }
  }
  EXPECT_TRUE(label);
}

TEST_F(HttpGateTransportTest, HeartbeatRequestIsLoggedOnceWithoutLineFeedsOrToken) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, hbAck()); });
  post(3, R"({"AgentDetails":{}})");
  int lines = 0;
  for (const auto& line : log->lines()) {
    // This check stands before the context filter so that the token is looked for in every log
    // line, not just in those of the request.
    EXPECT_EQ(line.text.find("tok-123"), std::string::npos) << line.text;
    if (line.context != "ulvor::ulvorlink::HttpGate::post") continue;
    ++lines;
    EXPECT_EQ(line.level, 2);
    // rfind with position 0 can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(line.text.rfind("Request:", 0), 0u);
    EXPECT_EQ(line.text.find('\n'), std::string::npos);
    EXPECT_NE(line.text.find("APP_HB_REQ"), std::string::npos);
  }
  EXPECT_EQ(lines, 1);
}

TEST_F(HttpGateTransportTest, PostSendsWithPostWhateverTheRequestSaid) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, "{}"); });
  // The request is built as a GET on purpose; the server must still see POST, because the
  // transport's method sets it.
  http_request request(web::http::methods::GET);
  setBodyText(request, "{}", "application/json");
  const auto response = transport->post(server->url() + "/x", request).get();
  EXPECT_EQ(response.status_code(), 200);
  EXPECT_EQ(server->requests().at(0).method, "POST");
}

// An error status is an answer like any other: get() returns it and does not throw. Exceptions are
// kept for requests that brought no usable answer.
TEST_F(HttpGateTransportTest, ServerErrorStatusCompletesTheTask) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(500, "{}"); });
  EXPECT_EQ(transport->post(server->url() + "/x", http_request()).get().status_code(), 500);
}

TEST_F(HttpGateTransportTest, PlainHttpAndBadUrlsAreRefusedBeforeAnythingIsSent) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, hbAck()); });
  const std::string plain = "http://127.0.0.1:" + std::to_string(server->port()) + "/x";
  // There is no get() here: the refusal is thrown by the call itself, before a task exists. Code
  // that handles failures only around get() would miss it.
  EXPECT_THROW(transport->post(plain, http_request()), std::bad_exception);
  EXPECT_THROW(transport->Get(plain, http_request()), std::bad_exception);
  EXPECT_THROW(transport->post("::not a uri::", http_request()), std::bad_exception);
  EXPECT_TRUE(logged("rest client post unknown exception"));
  EXPECT_TRUE(logged("not https"));
  // A plain-http tenant gets no token: the endpoint reports the failure as an empty result.
  api->setTenantDetails("http://127.0.0.1:" + std::to_string(server->port()), "T1");
  EXPECT_EQ(post(3, R"({"AgentDetails":{}})"), "");
  EXPECT_TRUE(server->requests().empty());
}

// The trust store is pointed at a file that does not exist, so the client cannot verify the test
// certificate. The failure comes out of get(), unlike the refusal of plain http, and the handshake
// ends before the server has read a request.
TEST_F(HttpGateTransportTest, UntrustedCertificateFailsTheRequest) {
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, hbAck()); });
  setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
  EXPECT_THROW(transport->post(server->url() + "/x", http_request()).get(), web::http::http_exception);
  // The environment belongs to the whole process, so trust has to be put back or later tests would
  // fail their handshakes.
  TestPki::shared().trustForThisProcess();
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpGateTransportTest, SilentServerEndsInTimeOutNotAHang) {
  // The client gets the short limit before anything is sent. The silent answer holds its
  // connection open until the server is destroyed, so only the client's own time-out can end the
  // request.
  makeClient(kShortTimeout);
  serve([](const HttpRequestSeen&) { return ScriptedReply::silent(); });
  EXPECT_THROW(post(3, R"({"AgentDetails":{}})"), web::http::http_exception);
  EXPECT_TRUE(logged("ulvor::ulvorlink::CManagePostRequest::PostRequest"));
}

// A request answered with a redirect to the same path elsewhere: a 307 or 308 is sent on with
// the same method, body and token, a GET's 301, 302 and 303 too, as often as kCloudRedirectLimit
// in a row; a POST's 301, 302 and 303 are its answer. Past the limit, or to plain http, the
// request fails naming the redirect.
TEST_F(HttpGateTransportTest, RedirectTable) {
  struct Case {
    const char* method;
    int status;
    // The number of redirects in a row. A chain of 3 makes 4 requests: /hop/3, /hop/2, /hop/1 and
    // /moved/x.
    int hops;
    bool toHttp;
    int answered;  // the status the caller gets; 0: it fails naming the redirect
    // Text that the exception's message must contain; it is read only in rows where answered is 0.
    const char* why;
  } cases[] = {
      {"POST", 307, 1, false, 200, ""},  {"POST", 308, 1, false, 200, ""},   {"POST", 307, 10, false, 200, ""},
      {"POST", 302, 1, false, 302, ""},  {"POST", 301, 1, false, 301, ""},   {"POST", 303, 1, false, 303, ""},
      {"GET", 302, 1, false, 200, ""},   {"GET", 301, 3, false, 200, ""},    {"GET", 303, 1, false, 200, ""},
      {"GET", 307, 10, false, 200, ""},  {"GET", 302, 11, false, 0, "past the 10 followed"},
      {"POST", 307, 11, false, 0, "past the 10 followed"}, {"GET", 302, 1, true, 0, "which is not https"},
      {"POST", 307, 1, true, 0, "which is not https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.status) + " x" + std::to_string(c.hops) +
                 (c.toHttp ? " to http" : ""));
    // The row is captured by value, as the handler runs on the server's worker threads.
    serve([this, c](const HttpRequestSeen& r) {
      // "/hop/<n>" sends on to "/hop/<n-1>", the last to "/moved/x"; plain http at the last
      // when asked.
      if (r.target.rfind("/hop/", 0) == 0) {
        const int n = std::stoi(r.target.substr(5));
        ScriptedReply reply = ScriptedReply::json(c.status, R"({"moved":true})");
        const auto rest = n > 1 ? "/hop/" + std::to_string(n - 1) : std::string("/moved/x");
        // Only the last hop can turn to plain http, so the redirect that gets refused is the one
        // answered for "/hop/1".
        const auto base = c.toHttp && n == 1 ? "http://127.0.0.1:" + std::to_string(server->port()) : server->url();
        // Even hops send a relative Location and odd ones an absolute one, so a longer chain
        // covers both forms. With 3 hops, /hop/2 answers with the bare "/hop/1", while /hop/3 and
        // /hop/1 answer with full URLs. Rows with toHttp always use the full form, because a
        // relative one could not change the scheme.
        reply.headers.emplace_back("Location", n % 2 == 0 && !c.toHttp ? rest : base + rest);
        return reply;
      }
      return ScriptedReply::json(200, R"({"at":"moved"})");
    });
    http_request request;
    request.headers().add("Token", "tok-123");
    if (std::string(c.method) == "POST") setBodyText(request, R"({"a":1})", "application/json");
    const auto url = server->url() + "/hop/" + std::to_string(c.hops);
    auto pending = std::string(c.method) == "POST" ? transport->post(url, request) : transport->Get(url, request);
    if (c.answered == 0) {
      // The exception is caught by hand, not with EXPECT_THROW, so that its status and message can
      // be checked against the row.
      try {
        pending.get();
        ADD_FAILURE() << "the redirect was followed";
      } catch (const RedirectRefused& e) {
        EXPECT_EQ(e.status(), c.status);
        EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
      }
      // With a limit of 10 at most 11 requests go out: the first and the 10 that were followed. In
      // an 11-hop chain the answer to "/hop/1" is the eleventh redirect, and it is refused unsent.
      EXPECT_TRUE(server->requests().size() <= static_cast<std::size_t>(kCloudRedirectLimit + 1));
      continue;
    }
    const auto answer = pending.get();
    EXPECT_EQ(answer.status_code(), c.answered);
    const auto seen = server->requests();
    // A followed chain costs one request per hop and one for the target, so 10 hops make 11. A
    // redirect that is itself the answer, such as a POST's 302, costs just the one.
    const std::size_t sent = c.answered == 200 ? c.hops + 1 : 1;
    ASSERT_EQ(seen.size(), sent);
    for (const auto& r : seen) {
      EXPECT_EQ(r.method, c.method);
      EXPECT_EQ(r.header("Token"), "tok-123");
      EXPECT_EQ(r.body, std::string(c.method) == "POST" ? R"({"a":1})" : "");
    }
    if (c.answered == 200) {
      EXPECT_EQ(seen.back().target, "/moved/x");
      EXPECT_EQ(answer.extract_string().get(), R"({"at":"moved"})");
    }
  }
}

// A hop to another scheme, host or port goes without the agent token.
TEST_F(HttpGateTransportTest, TheTokenStaysWithTheFirstUrlsOrigin) {
  // A second server on the same host with the same scheme, so the port alone makes it another
  // origin.
  LoopbackHttpsServer elsewhere([](const HttpRequestSeen&) { return ScriptedReply::json(200, "{}"); });
  serve([&elsewhere](const HttpRequestSeen&) {
    ScriptedReply reply = ScriptedReply::json(307, "{}");
    reply.headers.emplace_back("Location", elsewhere.url() + "/moved");
    return reply;
  });
  http_request request;
  request.headers().add("Token", "tok-123");
  setBodyText(request, "{}", "application/json");
  EXPECT_EQ(transport->post(server->url() + "/x", request).get().status_code(), 200);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // hasHeader is used because header() returns an empty string both for a missing header and for
  // an empty one.
  EXPECT_FALSE(elsewhere.requests()[0].hasHeader("Token"));
  // Only the token is held back; the 307 still carries the body over to the other origin.
  EXPECT_EQ(elsewhere.requests()[0].body, "{}");
  EXPECT_EQ(server->requests().at(0).header("Token"), "tok-123");
}

TEST_F(HttpGateTransportTest, ConfiguredProxyWinsOverTheUiProxy) {
  ConnectProxy configured, fromUi;
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, hbAck()); });
  config->set("proxy_setting", configured.url());
  // The UI proxy is set after the configured one, so the result shows precedence and not merely
  // that the last setting wins.
  api->setProxyFromUI(fromUi.url());
  EXPECT_FALSE(json(post(3, R"({"AgentDetails":{}})")).is_null());
  EXPECT_EQ(configured.targets().size(), 1u);
  EXPECT_TRUE(fromUi.targets().empty());
  // An https request reaches the proxy as a CONNECT, whose target is the host and port of the
  // server.
  EXPECT_EQ(configured.targets().at(0), "127.0.0.1:" + std::to_string(server->port()));
}

TEST_F(HttpGateTransportTest, UiProxyIsUsedUntilTheUiClearsIt) {
  ConnectProxy fromUi;
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, hbAck()); });
  api->setProxyFromUI(fromUi.url());
  api->setProxyFromUI("http://bad host:1");  // not a URI: the proxy before it stays
  post(3, R"({"AgentDetails":{}})");
  api->setProxyFromUI("");
  post(3, R"({"AgentDetails":{}})");
  // The first post goes through the proxy and the second goes direct, so the proxy counts one
  // tunnel while the server counts two requests.
  EXPECT_EQ(fromUi.targets().size(), 1u);
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(HttpGateTransportTest, SystemProxyComesFromTheEnvironmentAndHonoursNoProxy) {
  ConnectProxy system;
  serve([](const HttpRequestSeen&) { return ScriptedReply::json(200, hbAck()); });
  setenv("https_proxy", system.url().c_str(), 1);
  post(3, R"({"AgentDetails":{}})");
  setenv("no_proxy", "example.com,127.0.0.1", 1);
  post(3, R"({"AgentDetails":{}})");
  // The variables are process-wide and would send later tests through a proxy that is gone by
  // then.
  unsetenv("https_proxy");
  unsetenv("no_proxy");
  EXPECT_EQ(system.targets().size(), 1u);
  EXPECT_EQ(server->requests().size(), 2u);
}

TEST(HttpGateSystemProxyTest, NoProxyTable) {
  struct Case {
    const char* proxy;
    const char* noProxy;
    const char* url;
    const char* expected;
  } cases[] = {
      {"", "", "https://cloud.example.com/", ""},
      {"http://p:3128", "", "https://cloud.example.com/", "http://p:3128"},
      {"p:3128", "", "https://cloud.example.com/", "http://p:3128"},
      {"http://p:3128", "example.com", "https://cloud.example.com/", ""},
      {"http://p:3128", ".example.com", "https://example.com/", ""},
      {"http://p:3128", "ample.com", "https://cloud.example.com/", "http://p:3128"},
      {"http://p:3128", "*", "https://anything/", ""},
      {"http://p:3128", "cloud.example.com:8443", "https://cloud.example.com/", "http://p:3128"},
      {"http://p:3128", "cloud.example.com:8443", "https://cloud.example.com:8443/", ""},
      {"http://p:3128", " other.org , CLOUD.example.com", "https://cloud.example.com/", ""},
  };
  for (const auto& c : cases) {
    // The upper-case forms are removed so that the settings of the machine running the tests
    // cannot decide a row.
    unsetenv("HTTPS_PROXY");
    unsetenv("NO_PROXY");
    setenv("https_proxy", c.proxy, 1);
    setenv("no_proxy", c.noProxy, 1);
    EXPECT_EQ(systemProxyFor(c.url), c.expected) << c.proxy << " / " << c.noProxy << " / " << c.url;
  }
  unsetenv("https_proxy");
  unsetenv("no_proxy");
}

// An entry counts only when a semicolon ends it: "intranet" does not match, "intranet;" does. The
// "a*;" row matches although the host does not begin with that letter, so an entry need not match
// from the host's start.
TEST_F(HttpGateTransportTest, BypassListTable) {
  struct Case {
    const char* list;
    bool expected;
  } cases[] = {
      {"", false},           {"intranet", false},     {"intranet;", true},    {";", true},
      {"INTRANET;", true},   {"*.intranet;", true},   {"10.1.*;", true},      {"a*;", true},
      {"other;intranet;", true}, {"https://cloud.intranet.example.com/and-much-longer;", false},
      {"elsewhere;", false},
  };
  transport->setTenantURL("https://10.1.2.3.Intranet");
  for (const auto& c : cases) EXPECT_EQ(transport->IsUrlBypassed(c.list), c.expected) << c.list;
  transport->setTenantURL("https://public.example");
  EXPECT_FALSE(transport->IsUrlBypassed("intranet;"));
}

TEST_F(HttpGateTransportTest, LastErrorIsLoggedOnlyWhenSet) {
  // Clears whatever an earlier call left behind, which would otherwise be logged.
  errno = 0;
  transport->GetLastErrorAsString();
  EXPECT_FALSE(logged("Last Error ID : "));
  // Set directly before the call, since any library call in between may change errno. ENOENT is 2
  // on Linux, hence the text expected below.
  errno = ENOENT;
  transport->GetLastErrorAsString();
  EXPECT_TRUE(logged("Last Error ID : 2"));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
