/*
 * Holds the listener's port numbers and gives tests a lock object over all of them, plus a
 * blocking HTTP client. A test keeps a ListenerPortLocks alive while it uses the ports, builds an
 * address with restUrl and passes it to httpRequest, which returns the curl result, HTTP status
 * and body together.
 */
#pragma once
// What tests and benchmarks of the whole listener share: its ports and their machine-wide
// locks, the two notification texts, and HTTP(S) requests through libcurl.
#include <curl/curl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"

namespace weblistener_test {

// The order here is the order in which the locks are taken.
inline constexpr std::array<std::uint16_t, 8> kListenerPorts = {41081, 41082, 41083, 41084,
                                                                41085, 41086, 41087, 41088};
inline constexpr const char* kSocketConnected =
    R"({"Event":"SocketConnected","EventType":"Notification","ReturnCode":0})";
inline constexpr const char* kListenerClosed =
    R"({"Event":"ListenerClosed","EventType":"Notification","Reason":"Shutting down core"})";

// Every listener port, taken in one order by every suite.
class ListenerPortLocks {
 public:
  ListenerPortLocks() {
    for (const auto port : kListenerPorts) m_locks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
  }

 private:
  // Holding the pointers keeps the locks until this object is destroyed.
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> m_locks;
};

struct HttpAnswer {
  // Tells whether the transfer worked; status stays 0 if no response arrived, so check both.
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// One request; tls13Only limits an HTTPS client to TLS 1.3.
inline HttpAnswer httpRequest(const std::string& method, const std::string& url, const std::string& body = "",
                              bool tls13Only = false) {
  // Creates and frees a curl handle per call, so no connection or option carries over to the next
  // request.
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    answer.code = CURLE_FAILED_INIT;
    return answer;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
  // The listener under test uses a test certificate, which normal peer and host checks would
  // refuse.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  if (tls13Only) curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_3 | CURL_SSLVERSION_MAX_TLSv1_3);
  if (!body.empty()) {
    // curl keeps this pointer without copying, so body must live until curl_easy_perform returns.
    // The option implies POST, but CURLOPT_CUSTOMREQUEST still sets the verb sent.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // The unary plus turns the lambda into a function pointer, which a variadic call needs.
  // Returning less than size * count would make curl abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  answer.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(curl);
  return answer;
}

inline std::string restUrl(std::uint16_t port, const std::string& path) {
  // These two ports speak TLS: 41082 gives an https address, 41081 an http one.
  const bool secure = port == 41086 || port == 41082;
  return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) +
         "/drovane/callcontroller/" + path;
}

}  // namespace weblistener_test
