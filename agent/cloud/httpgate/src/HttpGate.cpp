#include "HttpGate/HttpGate.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <cpprest/astreambuf.h>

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

using web::http::http_request;
using web::http::http_response;
using byte_buffer = concurrency::streams::streambuf<uint8_t>;

web::http::client::http_client_config clientConfig(const std::string& url, std::chrono::milliseconds timeout) {
  auto config = CProxySetupImplFromCommandLineOrConfig(timeout).getProxySettings(url);
  if (config.proxy().is_disabled()) config = CProxySetupImplFromUI().getProxySettings(url);
  if (config.proxy().is_default()) {
    // The system's proxy settings: on Linux the environment's.
    const auto system = systemProxyFor(url);
    config.set_proxy(system.empty() ? web::web_proxy(web::web_proxy::disabled) : web::web_proxy(web::uri(system)));
  }
  config.set_timeout(timeout);
  config.set_max_redirects(0);
  return config;
}

bool isRedirect(web::http::status_code status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The body of one hop's answer on its way to the request's response stream: held back until
// the hop's head says whether it is the answer, whose bytes then go on, or a redirect, whose
// bytes are dropped. The HTTP library reads on only once a write has ended.
class HopBody : public concurrency::streams::details::streambuf_state_manager<uint8_t> {
 public:
  explicit HopBody(byte_buffer target)
      : streambuf_state_manager(std::ios_base::out), target_(std::move(target)), decision_(decided_) {}
  // Once only; later calls change nothing.
  void decide(bool answer) { decided_.set(answer); }

  bool can_seek() const override { return false; }
  bool has_size() const override { return false; }
  size_t buffer_size(std::ios_base::openmode) const override { return 0; }
  void set_buffer_size(size_t, std::ios_base::openmode) override {}
  size_t in_avail() const override { return 0; }
  pos_type getpos(std::ios_base::openmode) const override { return static_cast<pos_type>(traits::eof()); }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return static_cast<pos_type>(traits::eof()); }
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return static_cast<pos_type>(traits::eof());
  }
  bool acquire(uint8_t*& ptr, size_t& count) override {
    ptr = nullptr;
    count = 0;
    return false;
  }
  void release(uint8_t*, size_t) override {}

 protected:
  pplx::task<int_type> _putc(uint8_t ch) override {
    return _putn(&ch, 1).then([ch](size_t n) { return n == 1 ? static_cast<int_type>(ch) : traits::eof(); });
  }
  pplx::task<size_t> _putn(const uint8_t* ptr, size_t count) override {
    auto bytes = std::make_shared<std::vector<uint8_t>>(ptr, ptr + count);
    return decision_.then([bytes, target = target_](bool answer) mutable -> pplx::task<size_t> {
      if (!answer) return pplx::task_from_result(bytes->size());
      return target.putn_nocopy(bytes->data(), bytes->size()).then([bytes](size_t n) { return n; });
    });
  }
  pplx::task<bool> _sync() override {
    return decision_.then([target = target_](bool answer) mutable -> pplx::task<bool> {
      if (!answer) return pplx::task_from_result(true);
      return target.sync().then([] { return true; });
    });
  }
  pplx::task<int_type> _bumpc() override { return pplx::task_from_result(traits::eof()); }
  int_type _sbumpc() override { return traits::eof(); }
  pplx::task<int_type> _getc() override { return pplx::task_from_result(traits::eof()); }
  int_type _sgetc() override { return traits::eof(); }
  pplx::task<int_type> _nextc() override { return pplx::task_from_result(traits::eof()); }
  pplx::task<int_type> _ungetc() override { return pplx::task_from_result(traits::eof()); }
  pplx::task<size_t> _getn(uint8_t*, size_t) override { return pplx::task_from_result<size_t>(0); }
  size_t _scopy(uint8_t*, size_t) override { return 0; }
  uint8_t* _alloc(size_t) override { return nullptr; }
  void _commit(size_t) override {}

 private:
  byte_buffer target_;
  pplx::task_completion_event<bool> decided_;
  // The decision's one task, which every write waits on: held for the body's life, so that no
  // write's end is the last to let go of a task the event finalises on the library's thread.
  pplx::task<bool> decision_;
};

std::string originOf(const web::uri& uri) {
  return lowerAscii(uri.scheme()) + "://" + lowerAscii(uri.host()) + ":" + std::to_string(uri.port());
}

// What one request keeps for its hops: the first one's method, headers, body, progress
// handler and response stream, and the redirects followed so far.
struct Hops {
  web::http::method method;
  web::http::http_headers headers;
  std::optional<std::vector<unsigned char>> body;
  std::shared_ptr<web::http::progress_handler> progress;
  concurrency::streams::ostream responseStream;
  std::string origin;
  std::chrono::milliseconds timeout;
  std::shared_ptr<ILogHub> logger;
  const char* context;
  int followed = 0;

  bool keepsMethod() const { return method == web::http::methods::GET || method == web::http::methods::HEAD; }
  // A place for the log: a GET's URL without its query; of any other request, whose URL may
  // carry the token in its path, the scheme, host and port alone.
  std::string forLog(const web::uri& uri) const {
    return keepsMethod() ? cloud::withoutQuery(uri.to_string()) : originOf(uri);
  }

  // Where the answer sends the request on, if it is a redirect this request follows; none for
  // its answer. Throws RedirectRefused for a redirect it may not follow.
  std::optional<web::uri> next(const web::uri& from, const http_response& answer) {
    const auto status = answer.status_code();
    if (!isRedirect(status)) return std::nullopt;
    if (!keepsMethod() && status != 307 && status != 308) return std::nullopt;
    const auto location = answer.headers().find(web::http::header_names::location);
    if (location == answer.headers().end() || location->second.empty()) return std::nullopt;
    const auto named = "The answer " + std::to_string(status) + " to " + forLog(from);
    web::uri to;
    try {
      to = web::uri(from.resolve_uri(location->second));
    } catch (const web::uri_exception&) {
      throw RedirectRefused(status, named + " redirects to no URL; not followed");
    }
    if (lowerAscii(to.scheme()) != "https")
      throw RedirectRefused(status, named + " redirects to " + forLog(to) + ", which is not https; not followed");
    if (followed == kCloudRedirectLimit)
      throw RedirectRefused(status, named + " is redirect " + std::to_string(followed + 1) + " in a row, past the " +
                                        std::to_string(kCloudRedirectLimit) + " followed; not followed to " + forLog(to));
    ++followed;
    if (originOf(to) != origin) headers.remove("Token");
    cloud::log(logger, 2, context, "Redirected (" + std::to_string(status) + ") to " + forLog(to));
    return to;
  }
};

// One hop of the request: sent to uri, and on to where its answer redirects.
pplx::task<http_response> sendHop(const std::shared_ptr<Hops>& hops, const web::uri& uri) {
  auto config = clientConfig(uri.to_string(), hops->timeout);
  http_request request(hops->method);
  if (hops->body) request.set_body(*hops->body);
  request.headers() = hops->headers;
  if (hops->progress) request.set_progress_handler(*hops->progress);
  std::shared_ptr<HopBody> body;
  if (hops->responseStream.is_valid()) {
    body = std::make_shared<HopBody>(hops->responseStream.streambuf());
    request.set_response_stream(byte_buffer(body).create_ostream());
  }
  const HeadBound bound(config, request);
  web::http::client::http_client client(uri, config);
  return bound.checked(client.request(request))
      .then([hops, uri, body](const pplx::task<http_response>& pending) -> pplx::task<http_response> {
        http_response answer;
        std::optional<web::uri> next;
        try {
          answer = pending.get();
          next = hops->next(uri, answer);
        } catch (...) {
          if (body) body->decide(false);
          throw;
        }
        if (body) body->decide(!next);
        if (!next) return pplx::task_from_result(answer);
        return sendHop(hops, *next);
      });
}
}  // namespace

HttpGate::HttpGate() : HttpGate(std::chrono::duration_cast<std::chrono::milliseconds>(kCloudRequestTimeout)) {}

HttpGate::HttpGate(std::chrono::milliseconds timeout) : logger_(cloud::agentLogger()), timeout_(timeout) {}

web::http::client::http_client_config HttpGate::getHttpClientConfig(const std::string& url) {
  return clientConfig(url, timeout_);
}

pplx::task<web::http::http_response> HttpGate::send(const std::string& url, web::http::http_request request,
                                                    const web::http::method& method, const char* context) {
  const bool isPost = method == web::http::methods::POST;
  try {
    const web::uri uri(url);
    if (lowerAscii(uri.scheme()) != "https") throw RefusedUrl{};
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
    auto hops = std::make_shared<Hops>();
    hops->method = method;
    hops->headers = request.headers();
    if (request.body().is_valid()) hops->body = request._get_impl()->_extract_vector();
    hops->progress = request._get_impl()->_progress_handler();
    hops->responseStream = request._get_impl()->_response_stream();
    hops->origin = originOf(uri);
    hops->timeout = timeout_;
    hops->logger = logger_;
    hops->context = context;
    return sendHop(hops, uri);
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
