#include "HeldExchange.h"

#include <cstdio>

#include <Poco/Exception.h>

namespace WebCallWatcher {

std::ostream& HeldResponse::send() {
  if (_sent) throw Poco::IllegalStateException("the answer was sent already");
  _sent = true;
  std::ostringstream head;
  write(head);
  _head = head.str();
  return _body;
}

void HeldResponse::sendFile(const std::string&, const std::string&) {
  throw Poco::NotImplementedException("the listener sends no files");
}

void HeldResponse::sendBuffer(const void* buffer, std::size_t length) {
  setContentLength64(static_cast<Poco::Int64>(length));
  setChunkedTransferEncoding(false);
  send().write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
}

void HeldResponse::redirect(const std::string& uri, HTTPStatus status) {
  setContentLength(0);
  setChunkedTransferEncoding(false);
  setStatusAndReason(status);
  set("Location", uri);
  send();
}

void HeldResponse::requireAuthentication(const std::string& realm) {
  setStatusAndReason(HTTP_UNAUTHORIZED);
  set("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
  setContentLength(0);
  setChunkedTransferEncoding(false);
  send();
}

std::string HeldResponse::bytes() const {
  if (!_sent) return {};
  // An answer that has no body by its status or its request's method.
  if (_headRequest || getStatus() < 200 || getStatus() == HTTP_NO_CONTENT || getStatus() == HTTP_NOT_MODIFIED)
    return _head;
  std::string body = _body.str();
  if (getChunkedTransferEncoding()) {
    std::string chunked;
    if (!body.empty()) {
      char size[24];
      std::snprintf(size, sizeof size, "%zX\r\n", body.size());
      chunked = size + body + "\r\n";
    }
    return _head + chunked + "0\r\n\r\n";
  }
  if (hasContentLength() && getContentLength64() >= 0 &&
      body.size() > static_cast<std::size_t>(getContentLength64()))
    body.resize(static_cast<std::size_t>(getContentLength64()));
  return _head + body;
}

HeldRequest::HeldRequest(const Poco::Net::HTTPRequest& head, const std::string& body,
                         const Poco::Net::SocketAddress& client, const Poco::Net::SocketAddress& server,
                         const Poco::Net::HTTPServerParams& params, bool secure, HeldResponse& response)
    : _body(body), _client(client), _server(server), _params(params), _secure(secure), _response(response) {
  Poco::Net::HTTPRequest::operator=(head);
}

std::string bareAnswer(Poco::Net::HTTPResponse::HTTPStatus status) {
  Poco::Net::HTTPResponse answer(Poco::Net::HTTPMessage::HTTP_1_1, status);
  answer.setKeepAlive(false);
  answer.setContentLength(0);
  std::ostringstream bytes;
  answer.write(bytes);
  return bytes.str();
}

}  // namespace WebCallWatcher
