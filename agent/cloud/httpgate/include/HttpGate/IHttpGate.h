#pragma once
// The agent's cloud API: one call per cloud request, named by a request type, with the
// request's JSON text in and a result text out, plus the package download and the
// package-store queries. Calls block their thread until the answer has arrived or the
// transport's time-out expired. Any thread may call; every request works on one
// consistent copy of the token and tenant details.
#include <cpprest/json.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ulvor::ulvorlink {

class IHttpGate {
 public:
  virtual ~IHttpGate() = default;
  virtual void setToken(const std::string& token) = 0;
  virtual void setTenantDetails(const std::string& tenantURL, const std::string& tenantID) = 0;
  // The result text of the request type's endpoint; "Unknown request type " for a type
  // without one. web::http::http_exception (network failure, time-out, TLS, an answer longer
  // than kCloudAnswerLimit, a redirect not followed) passes on, but for a download (type 13),
  // whose result for a redirect not followed is its status and the "Reason" naming it.
  virtual std::string PostRequest(unsigned int requestType, const char* text, std::size_t length) = 0;
  // Writes the body kept by this thread's last download (request type 13) to path, has
  // the configuration store validate it and unzips it. True only when all three worked;
  // a written package that is refused is deleted again. reason receives the validator's
  // reason for a refusal.
  virtual bool DownloadFile(const std::string& downloadResult, const std::string& path, std::string& reason,
                            const web::json::value& packageUrls, const std::string& product) = 0;
  virtual std::string GetFileName(const std::string& text) = 0;
  virtual std::string GetfileBuffer(const std::string& node, const std::string& child, const std::string& package,
                                    int& length) = 0;
  virtual std::string GetfileBufferFromFileName(const std::string& package, int& length) = 0;
  virtual bool CheckXMLNodeExist(std::string_view node, const std::string& child, const std::string& package) = 0;
  virtual std::string GetVersionNumber(const std::string& node, const std::string& vpSuffix,
                                       const std::string& package) = 0;
  virtual void deleteFWMemory() = 0;
  virtual std::string GetFWUpdateFileName(const std::string& node, const std::string& child,
                                          const std::string& package) = 0;
  // The proxy the UI chose (URI text); empty returns to the default handling.
  virtual void setProxyFromUI(const std::string& proxy) = 0;
  // The body of a GET of the absolute URL when it answers 200; otherwise empty.
  virtual std::string getDwnldFileResponse(const std::string& url) = 0;
};

}  // namespace ulvor::ulvorlink
