#pragma once
// The transport's bound on what the HTTP library holds of an answer: it reads an answer's head
// whole before it hands anything on, and a chunk whole before it hands that on, so that a cloud
// sending a head without end, or a chunk declared larger than it ever sends, would have the
// agent hold all it sends. Each connection's TLS records are counted as they are read: once
// more than the head's and the body's bounds together (kCloudHeadLimit + kCloudAnswerLimit)
// have come before the body's first piece is handed on (for an answer read through an
// AnswerLimit, in the whole answer), the connection reads nothing more and the request fails
// as a broken transfer does. A head that came whole but is longer than its bound fails the
// request the same way, and its connection reads nothing more. One object per request; the
// client's threads call it.
#include <cpprest/http_client.h>
#include <pplx/pplxtasks.h>

#include <memory>

namespace ulvor::ulvorlink {

class HeadBound {
 public:
  // Bounds the answer to request, sent by a client made with config; before it is sent.
  HeadBound(web::http::client::http_client_config& config, web::http::http_request& request);

  // The answer once its head has come whole. Its task fails with web::http::http_exception
  // naming the bound for a head past it, cut off or whole.
  pplx::task<web::http::http_response> checked(const pplx::task<web::http::http_response>& pending) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace ulvor::ulvorlink
