#pragma once
// An HTTP request and response in memory, for handing a route tree a request without a
// socket: the response keeps what was sent (status, reason, headers, body).
#include <memory>
#include <sstream>
#include <string>

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>

namespace weblistener_test {

class FakeResponse : public Poco::Net::HTTPServerResponse {
 public:
  void sendContinue() override {}
  std::ostream& send() override {
    ++m_sends;
    return m_body;
  }
  void sendFile(const std::string&, const std::string&) override {}
  void sendBuffer(const void* buffer, std::size_t length) override {
    ++m_sends;
    m_body.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
  }
  void redirect(const std::string&, HTTPStatus) override {}
  void requireAuthentication(const std::string&) override {}
  bool sent() const override { return m_sends > 0; }

  std::string body() const { return m_body.str(); }
  int sends() const { return m_sends; }

 private:
  std::ostringstream m_body;
  int m_sends = 0;
};

class FakeRequest : public Poco::Net::HTTPServerRequest {
 public:
  // A body given sets its Content-Length unless `withLength` is false.
  FakeRequest(const std::string& method, const std::string& body = "", bool withLength = true)
      : m_body(body), m_params(new Poco::Net::HTTPServerParams) {
    setMethod(method);
    if (!body.empty() && withLength) setContentLength64(static_cast<Poco::Int64>(body.size()));
  }
  std::istream& stream() override { return m_body; }
  const Poco::Net::SocketAddress& clientAddress() const override { return m_address; }
  const Poco::Net::SocketAddress& serverAddress() const override { return m_address; }
  const Poco::Net::HTTPServerParams& serverParams() const override { return *m_params; }
  Poco::Net::HTTPServerResponse& response() const override { return m_response; }
  bool secure() const override { return false; }

  // How many body bytes were taken out of the stream.
  std::streamoff consumed() {
    m_body.clear();
    return m_body.tellg();
  }

  FakeResponse& fakeResponse() { return m_response; }

 private:
  std::istringstream m_body;
  Poco::Net::SocketAddress m_address{"127.0.0.1", 0};
  Poco::Net::HTTPServerParams::Ptr m_params;
  mutable FakeResponse m_response;
};

}  // namespace weblistener_test
