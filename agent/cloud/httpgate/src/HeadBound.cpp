#include "HeadBound.h"

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "HttpGate/AnswerLimit.h"

namespace ulvor::ulvorlink {

namespace {

// What the HTTP library may take of an answer before it hands the body's first piece on (of an
// answer read through an AnswerLimit, in all): the head and that piece (a chunked answer's
// first chunk), or the whole body, each at its bound.
constexpr std::uint64_t kHeldLimit = kCloudHeadLimit + kCloudAnswerLimit;

std::string headTooLong() {
  return "The answer's head is longer than " + std::to_string(kCloudHeadLimit) +
         " bytes, the bound on an answer's head; reading stopped";
}

// The head's size as the cloud sends it: the status line ("HTTP/1.1 200 OK"), each header
// line ("Name: value"), each ended by CR LF, and the empty line that ends them.
std::uint64_t headSize(const web::http::http_response& response) {
  std::uint64_t size = std::string_view("HTTP/1.1 200 ").size() + response.reason_phrase().size() + 2 + 2;
  for (const auto& [name, value] : response.headers()) size += name.size() + 2 + value.size() + 2;
  return size;
}

// One connection a client of the request made, counted as its records come.
struct Connection {
  HeadBound::State* state = nullptr;
  // The application data read since the handshake, as its records' headers give it (their
  // payloads with the cipher's overhead), and the records.
  std::atomic<std::uint64_t> taken{0};
  std::atomic<std::uint64_t> records{0};
  // The body's first piece has been handed on: a download's body is not counted.
  std::atomic<bool> bodyBegun{false};
  // The connection reads nothing more.
  std::atomic<bool> stopped{false};
};

}  // namespace

struct HeadBound::State {
  // The mark of the AnswerLimit an answer is read through, whose whole answer is counted;
  // null for a download.
  std::shared_ptr<std::atomic<bool>> answerRefused;
  // A connection was stopped at the bound.
  std::atomic<bool> cut{false};
  std::mutex mutex;
  // Every connection the request's clients made (on to another address, after a redirect);
  // the last is the one in use. Each lives as long as the clients, which outlive their
  // connections.
  std::vector<std::unique_ptr<Connection>> connections;

  Connection* add() {
    std::lock_guard lock(mutex);
    connections.push_back(std::make_unique<Connection>());
    connections.back()->state = this;
    return connections.back().get();
  }
  Connection* current() {
    std::lock_guard lock(mutex);
    return connections.empty() ? nullptr : connections.back().get();
  }
  void stop(Connection& connection) {
    connection.stopped = true;
    cut = true;
    if (answerRefused) answerRefused->store(true);
  }
};

namespace {

// OpenSSL calls this for every record and alert a connection reads or writes. A connection
// past the bound reads as one its peer has closed: the record is dropped and the read fails.
void countRecord(int written, int, int contentType, const void* bytes, std::size_t length, SSL* ssl, void* arg) {
  if (written != 0 || contentType != SSL3_RT_HEADER || length < SSL3_RT_HEADER_LENGTH || arg == nullptr) return;
  auto& connection = *static_cast<Connection*>(arg);
  const auto* header = static_cast<const unsigned char*>(bytes);
  const bool counted = connection.state->answerRefused || !connection.bodyBegun;
  if (header[0] == SSL3_RT_APPLICATION_DATA && SSL_is_init_finished(ssl) && counted && !connection.stopped) {
    const std::uint64_t size = (static_cast<std::uint64_t>(header[3]) << 8) | header[4];
    const auto taken = connection.taken += size;
    const auto records = ++connection.records;
    if (taken > kHeldLimit + records * SSL3_RT_MAX_ENCRYPTED_OVERHEAD) connection.state->stop(connection);
  }
  if (connection.stopped) SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
}

}  // namespace

HeadBound::HeadBound(web::http::client::http_client_config& config, web::http::http_request& request)
    : state_(std::make_shared<State>()) {
  state_->answerRefused = AnswerLimit::refusalOf(request);
  if (!state_->answerRefused) {
    // The body's first piece handed on ends a download's count.
    const auto prior = request._get_impl()->_progress_handler();
    request.set_progress_handler(
        [state = state_, prior](web::http::message_direction::direction direction, utility::size64_t bytes) {
          if (direction == web::http::message_direction::download) {
            if (auto* connection = state->current()) connection->bodyBegun = true;
          }
          if (prior) (*prior)(direction, bytes);
        });
  }
  // Each connection's context is made just before its TLS stream; the stream takes the
  // callback and its argument from it.
  config.set_ssl_context_callback([state = state_](boost::asio::ssl::context& context) {
    SSL_CTX_set_msg_callback(context.native_handle(), &countRecord);
    SSL_CTX_set_msg_callback_arg(context.native_handle(), state->add());
  });
}

pplx::task<web::http::http_response> HeadBound::checked(const pplx::task<web::http::http_response>& pending) const {
  return pending.then([state = state_](const pplx::task<web::http::http_response>& answer) {
    web::http::http_response response;
    try {
      response = answer.get();
    } catch (const web::http::http_exception&) {
      // Cut off before it came whole: a head past the head's bound and the body's.
      if (state->cut) throw web::http::http_exception(headTooLong());
      throw;
    }
    if (headSize(response) > kCloudHeadLimit) {
      if (auto* connection = state->current()) state->stop(*connection);
      throw web::http::http_exception(headTooLong());
    }
    return response;
  });
}

}  // namespace ulvor::ulvorlink
