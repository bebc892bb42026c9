#include "HttpGate/HttpGate.h"

#include <algorithm>
#include <cerrno>

#include "CloudLog.h"
#include "HeadBound.h"

namespace ulvor::ulvorlink {

namespace {
std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The request's text form for the log, one line: line feeds removed, no "Token" header.
std::string requestText(const web::http::http_request& request) {
  std::string text = cloud::withoutTokenHeader(request.to_string());
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

// Thrown for a request the transport refuses to send.
struct RefusedUrl {};
}  // namespace

HttpGate::HttpGate() : HttpGate(std::chrono::duration_cast<std::chrono::milliseconds>(kCloudRequestTimeout)) {}

HttpGate::HttpGate(std::chrono::milliseconds timeout) : logger_(cloud::agentLogger()), timeout_(timeout) {}

web::http::client::http_client_config HttpGate::getHttpClientConfig(const std::string& url) {
  auto config = CProxySetupImplFromCommandLineOrConfig(timeout_).getProxySettings(url);
  if (config.proxy().is_disabled()) config = CProxySetupImplFromUI().getProxySettings(url);
  if (config.proxy().is_default()) {
    // The system's proxy settings: on Linux the environment's.
    const auto system = systemProxyFor(url);
    config.set_proxy(system.empty() ? web::web_proxy(web::web_proxy::disabled) : web::web_proxy(web::uri(system)));
  }
  config.set_timeout(timeout_);
  return config;
}

pplx::task<web::http::http_response> HttpGate::send(const std::string& url, web::http::http_request request,
                                                    const web::http::method& method, const char* context) {
  const bool isPost = method == web::http::methods::POST;
  try {
    const web::uri uri(url);
    if (lowerAscii(uri.scheme()) != "https") throw RefusedUrl{};
    auto config = getHttpClientConfig(url);
    const HeadBound bound(config, request);
    web::http::client::http_client client(uri, config);
    request.set_method(method);
    const auto text = requestText(request);
    if (isPost) {
      const char* command = text.find("APP_AGT_REGN_REQ") != std::string::npos   ? "APP_AGT_REGN_REQ"
                            : text.find("APP_AGT_UPDT_REQ") != std::string::npos ? "APP_AGT_UPDT_REQ"
                                                                                 : nullptr;
      if (!command) {
        cloud::log(logger_, 2, context, "Request:" + text);
      } else {
        // These bodies carry the user's and the machine's details: the full text only at
        // debug level, and there with the personal members masked.
        cloud::log(logger_, 2, context, std::string("Request: Command \"") + command + "\" ");
        cloud::log(logger_, 1, context, "Request:" + cloud::maskPersonalDetails(text));
      }
    } else {
      cloud::log(logger_, 2, context, "Request:" + text + " URL " + cloud::withoutQuery(url));
    }
    return bound.checked(client.request(request));
  } catch (const RefusedUrl&) {
    cloud::log(logger_, 4, context, "Refused to send a request to a URL that is not https: " + cloud::withoutQuery(url));
    throw std::bad_exception();
  } catch (const web::http::http_exception& e) {
    cloud::log(logger_, 5, context, e.what());
    throw;
  } catch (...) {
    cloud::log(logger_, 2, context, isPost ? "rest client post unknown exception" : "rest client get unknown exception");
    if (isPost) throw std::bad_exception();
    throw;
  }
}

pplx::task<web::http::http_response> HttpGate::post(const std::string& url, web::http::http_request request) {
  return send(url, std::move(request), web::http::methods::POST, "ulvor::ulvorlink::HttpGate::post");
}

pplx::task<web::http::http_response> HttpGate::Get(const std::string& url, web::http::http_request request) {
  return send(url, std::move(request), web::http::methods::GET, "ulvor::ulvorlink::HttpGate::Get");
}

void HttpGate::setTenantURL(const std::string& url) {
  std::lock_guard lock(tenantMutex_);
  tenantURL_ = url;
}

bool HttpGate::IsUrlBypassed(const std::string& bypassList) {
  std::string url;
  {
    std::lock_guard lock(tenantMutex_);
    url = lowerAscii(tenantURL_);
  }
  std::string rest = bypassList;
  while (true) {
    const auto semicolon = rest.find(';');
    if (rest.empty() || semicolon == std::string::npos) return false;
    std::string entry = rest.substr(0, semicolon);
    rest = rest.substr(semicolon + 1);
    while (!entry.empty() && entry.find('*') != std::string::npos) {
      const auto star = entry.find('*');
      if (star == 0) {
        if (entry.size() < 2) break;  // a lone '*' gives no result of its own
        entry.erase(0, 2);
      } else {
        entry.erase(star - 1, 42);
      }
    }
    entry = lowerAscii(entry);
    if (entry.size() > url.size()) continue;
    if (entry.empty()) return true;
    if (url.find(entry) != std::string::npos) return true;
  }
}

void HttpGate::GetLastErrorAsString() {
  try {
    const int code = errno;
    if (code != 0)
      cloud::log(logger_, 3, "ulvor::ulvorlink::HttpGate::GetLastErrorAsString", "Last Error ID : " + std::to_string(code));
  } catch (const std::system_error& e) {
    cloud::log(logger_, 5, "ulvor::ulvorlink::HttpGate::GetLastErrorAsString", e.what());
  }
}

}  // namespace ulvor::ulvorlink
