#pragma once
// The agent's one HTTPS client of the tenant's cloud service. Every request gets a new
// HTTP client with the configuration the proxy selection chooses; requests to URLs that
// are not https are refused, so the agent token never travels in clear text. No thread
// of its own; post and Get may run on several threads at once. One instance is shared
// through the container.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <cpprest/http_client.h>

#include "CoreUtil/ILogHub.h"
#include "HttpGate/IHttpGateIntf.h"
#include "HttpGate/ProxySetup.h"

namespace ulvor::ulvorlink {

class HttpGate : public IHttpGateIntf {
 public:
  HttpGate();
  // A transport with another time-out (tests use short ones).
  explicit HttpGate(std::chrono::milliseconds timeout);

  pplx::task<web::http::http_response> post(const std::string& url, web::http::http_request request) override;
  pplx::task<web::http::http_response> Get(const std::string& url, web::http::http_request request) override;
  bool IsUrlBypassed(const std::string& bypassList) override;
  void setTenantURL(const std::string& url) override;
  void GetLastErrorAsString() override;

  // The configuration of a request to url: "proxy_setting", else the UI's proxy, else
  // the system proxy of the environment.
  web::http::client::http_client_config getHttpClientConfig(const std::string& url);

 private:
  pplx::task<web::http::http_response> send(const std::string& url, web::http::http_request request,
                                            const web::http::method& method, const char* context);

  std::shared_ptr<ILogHub> logger_;
  std::chrono::milliseconds timeout_;
  std::mutex tenantMutex_;
  std::string tenantURL_;
};

}  // namespace ulvor::ulvorlink
