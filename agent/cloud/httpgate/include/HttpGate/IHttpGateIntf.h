#pragma once
// The HTTPS transport to the tenant's cloud service as the endpoint methods see it.
// post and Get start a request and return the pending answer; they may run on several
// threads at once. Network failures surface when the caller waits on the task.
//
// Redirects are followed by the transport itself, each hop a new request with the first
// one's method, headers and body and its response stream (only the answer's body reaches
// that stream, never a redirect's): a GET through 301, 302, 303, 307 and 308, any other
// method through 307 and 308 only (another status is its answer). At most
// kCloudRedirectLimit in a row, and only to https; the agent token ("Token") goes on only
// while a hop stays at the first URL's scheme, host and port.
#include <cpprest/http_msg.h>
#include <pplx/pplxtasks.h>

#include <string>

namespace ulvor::ulvorlink {

inline constexpr int kCloudRedirectLimit = 10;

// The answer's task fails with this for a redirect the transport does not follow (past
// kCloudRedirectLimit, or to a URL that is not https); its text names the redirect and why.
class RedirectRefused : public web::http::http_exception {
 public:
  RedirectRefused(web::http::status_code status, const std::string& why) : http_exception(why), status_(status) {}
  web::http::status_code status() const { return status_; }

 private:
  web::http::status_code status_;
};

class IHttpGateIntf {
 public:
  virtual ~IHttpGateIntf() = default;
  virtual pplx::task<web::http::http_response> post(const std::string& url, web::http::http_request request) = 0;
  virtual pplx::task<web::http::http_response> Get(const std::string& url, web::http::http_request request) = 0;
  // Whether the stored tenant URL matches an entry of the ';'-terminated bypass list.
  virtual bool IsUrlBypassed(const std::string& bypassList) = 0;
  virtual void setTenantURL(const std::string& url) = 0;
  // Logs the calling thread's last operating-system error (errno), if any.
  virtual void GetLastErrorAsString() = 0;
};

}  // namespace ulvor::ulvorlink
