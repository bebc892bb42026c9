#pragma once
// A REST request read whole on the listener's loop and the answer written to it, both in
// memory, as the request handlers see them: serving a request (on the connection pool, and
// the SDK's executor it waits for) reads and writes no socket; the loop sends the answer's
// bytes. Made, served and read on one thread.
#include <sstream>
#include <string>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>

namespace WebCallWatcher {

// The answer as the handlers write it; what they send is kept, to go out whole.
class HeldResponse : public Poco::Net::HTTPServerResponse {
 public:
  // `headRequest`: the answer to a HEAD request, which has no body.
  explicit HeldResponse(bool headRequest) : _headRequest(headRequest) {}

  // The listener's loop asks the body of a client that waits for it, before the request is
  // served.
  void sendContinue() override {}
  std::ostream& send() override;
  void sendFile(const std::string& path, const std::string& mediaType) override;
  void sendBuffer(const void* buffer, std::size_t length) override;
  void redirect(const std::string& uri, HTTPStatus status) override;
  void requireAuthentication(const std::string& realm) override;
  bool sent() const override { return _sent; }

  // What goes out: the head as it was when sent, and the body as that head frames it (its
  // Content-Length, or in chunks); nothing when nothing was sent.
  std::string bytes() const;

 private:
  bool _headRequest;
  bool _sent = false;
  std::string _head;
  std::ostringstream _body;
};

class HeldRequest : public Poco::Net::HTTPServerRequest {
 public:
  HeldRequest(const Poco::Net::HTTPRequest& head, const std::string& body, const Poco::Net::SocketAddress& client,
              const Poco::Net::SocketAddress& server, const Poco::Net::HTTPServerParams& params, bool secure,
              HeldResponse& response);

  std::istream& stream() override { return _body; }
  const Poco::Net::SocketAddress& clientAddress() const override { return _client; }
  const Poco::Net::SocketAddress& serverAddress() const override { return _server; }
  const Poco::Net::HTTPServerParams& serverParams() const override { return _params; }
  Poco::Net::HTTPServerResponse& response() const override { return _response; }
  bool secure() const override { return _secure; }

 private:
  std::istringstream _body;
  Poco::Net::SocketAddress _client;
  Poco::Net::SocketAddress _server;
  const Poco::Net::HTTPServerParams& _params;
  bool _secure;
  HeldResponse& _response;
};

// A plain answer with no body, as the listener gives a head it cannot take.
std::string bareAnswer(Poco::Net::HTTPResponse::HTTPStatus status);

}  // namespace WebCallWatcher
