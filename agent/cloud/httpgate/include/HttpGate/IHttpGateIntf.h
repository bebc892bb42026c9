#pragma once
// The HTTPS transport to the tenant's cloud service as the endpoint methods see it.
// post and Get start a request and return the pending answer; they may run on several
// threads at once. Network failures surface when the caller waits on the task.
#include <cpprest/http_msg.h>
#include <pplx/pplxtasks.h>

#include <string>

namespace ulvor::ulvorlink {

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
