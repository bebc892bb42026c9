#include "LoopHttpServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Timestamp.h>

#include "HeldExchange.h"
#include "IncomingRequest.h"

namespace WebCallWatcher {
namespace {

// What one read of a request takes at most: a few pieces hold a real request, and a client
// that drips holds a piece's room.
constexpr std::size_t kReadPiece = 4096;

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string causeOf(const Poco::Exception& e) {
  return e.code() > 0 ? std::system_category().message(e.code()) : e.displayText();
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

// Serves a whole request from memory on a thread of the pool: the answer's bytes, empty when
// the handlers sent none.
std::string serveHeld(StoppableHandlerFactory& factory, const Poco::Net::HTTPServerParams& params,
                      const Poco::Net::HTTPRequest& head, const std::string& body,
                      const Poco::Net::SocketAddress& client, const Poco::Net::SocketAddress& server, bool secure) {
  HeldResponse response(head.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD);
  response.setDate(Poco::Timestamp());
  response.setVersion(head.getVersion());
  // One request a connection.
  response.setKeepAlive(false);
  try {
    HeldRequest request(head, body, client, server, params, secure, response);
    const std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(request));
    if (!handler) return bareAnswer(Poco::Net::HTTPResponse::HTTP_NOT_IMPLEMENTED);
    handler->handleRequest(request, response);
  } catch (...) {
    if (!response.sent()) return bareAnswer(Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
  }
  return response.bytes();
}

}  // namespace

struct LoopHttpServer::Exchange {
  // The descriptor watches the connection's own socket, which the connection keeps: it is
  // let go, never closed, when the exchange ends.
  Exchange(asio::io_context& loop, const Poco::Net::StreamSocket& connection,
           std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> admitted)
      : socket(connection), descriptor(loop, connection.impl()->sockfd()), deadline(loop), slot(std::move(admitted)) {}
  ~Exchange() { letGo(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  void letGo() {
    ended = true;
    deadline.cancel();
    if (descriptor.is_open()) descriptor.release();
    admitted();
  }
  // The request has come whole, or the connection ended: its slot is free.
  void admitted() {
    if (slot) slot->release();
    slot.reset();
  }

  Poco::Net::StreamSocket socket;
  asio::posix::stream_descriptor descriptor;
  // On a secure server: the connection's TLS, over the descriptor.
  std::optional<asio::ssl::stream<asio::posix::stream_descriptor&>> tls;
  asio::steady_timer deadline;
  std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> slot;
  IncomingRequest request;
  // Once the request is whole: its answer is on its way.
  bool answering = false;
  // What waits to go out, and what is going out.
  std::string out;
  std::string going;
  bool writing = false;
  // The connection ends once what waits has gone out.
  bool last = false;
  // What the client sent after its answer, read and dropped.
  std::size_t dropped = 0;
  bool ended = false;
};

struct LoopHttpServer::Watch {
  // The descriptor watches the listening socket, which the server keeps (and the port's other
  // servers watch from their loops): it is let go, never closed.
  Watch(asio::io_context& context, int fd) : loop(context), descriptor(context, fd), retry(context) {}
  ~Watch() {
    if (descriptor.is_open()) descriptor.release();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  asio::io_context& loop;
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer retry;
  // The connections the loop holds: those whose request is coming and those whose answer
  // is going out.
  std::set<ExchangePtr> waiting;
  bool ended = false;
};

LoopHttpServer::LoopHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, RequestQueue& requests,
                               const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                               Poco::Net::Context::Ptr tls, Say say)
    : _factory(std::move(factory)),
      _requests(requests),
      _socket(socket),
      _params(std::move(params)),
      _tls(std::move(tls)),
      _say(say),
      // The gate's counts may come from its own thread as it goes, which a connection still
      // holding it may make after this server: it holds its own copy of `say`.
      _gate(std::make_shared<ulvor::platform::acceptgate::AcceptGate>(
          "the REST listener on " + _socket.address().toString(), ulvor::platform::acceptgate::kMaxHeldConnections,
          [say](const std::string& line) {
            if (say) say(line);
          },
          ulvor::platform::acceptgate::AcceptGate::Descriptors::kLeaveReserve)) {
  // A connection that went away between the loop's look and the accept must not hold the
  // loop in accept.
  _socket.setBlocking(false);
}

LoopHttpServer::LoopHttpServer(const LoopHttpServer& first)
    : _factory(first._factory),
      _requests(first._requests),
      _socket(first._socket),
      _params(first._params),
      _tls(first._tls),
      _filter(first._filter),
      _say(first._say),
      _gate(first._gate),
      _said(first._said) {}

LoopHttpServer::~LoopHttpServer() {
  unwatch();
  stop();
}

void LoopHttpServer::watch(asio::io_context& loop) {
  if (_watch) return;
  _watch = std::make_shared<Watch>(loop, _socket.impl()->sockfd());
  _dropping = std::make_shared<std::atomic<bool>>(false);
  // Connections that came before the watch are taken at once.
  takeConnections(_watch);
}

void LoopHttpServer::unwatch() {
  const auto watch = std::exchange(_watch, nullptr);
  if (!watch) return;
  watch->ended = true;
  watch->retry.cancel();
  if (watch->descriptor.is_open()) watch->descriptor.release();
  for (const auto& exchange : std::exchange(watch->waiting, {})) {
    exchange->letGo();
    exchange->socket.close();
  }
}

void LoopHttpServer::arm(const std::shared_ptr<Watch>& watch) {
  watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read, [this, watch](const asio::error_code& ec) {
    if (watch->ended || ec == asio::error::operation_aborted) return;
    takeConnections(watch);
  });
}

void LoopHttpServer::takeConnections(const std::shared_ptr<Watch>& watch) {
  // Every waiting connection is taken in one turn of the loop.
  const int fd = _socket.impl()->sockfd();
  while (readable(fd)) {
    const int taken = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (taken < 0) {
      // The port's other servers watch the same socket: one of them took it first.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      _gate->acceptFailed(std::system_category().message(errno));
    } else {
      try {
        Poco::Net::StreamSocket connection(new Poco::Net::StreamSocketImpl(taken));
        auto slot = _gate->admit(connection.impl()->sockfd());
        if (!slot) {
          connection.close();
          continue;
        }
        if (!_filter || _filter->accept(connection)) await(watch, connection, std::move(slot));
        continue;
      } catch (const Poco::Exception& e) {
        _gate->acceptFailed(causeOf(e));
      } catch (const std::exception& e) {
        _gate->acceptFailed(std::string(e.what()));
      }
    }
    watch->retry.expires_after(kAcceptRetryPause);
    watch->retry.async_wait([this, watch](const asio::error_code& ec) {
      if (watch->ended || ec == asio::error::operation_aborted) return;
      takeConnections(watch);
    });
    return;
  }
  arm(watch);
}

void LoopHttpServer::sayOnce(std::atomic<bool>& said, const std::string& what) {
  if (said.exchange(true) || !_say) return;
  _say("The REST listener on " + _socket.address().toString() + " " + what);
}

void LoopHttpServer::await(const std::shared_ptr<Watch>& watch, const Poco::Net::StreamSocket& connection,
                           std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> slot) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(nullptr, &SSL_free);
  if (_tls) {
    ssl.reset(SSL_new(_tls->sslContext()));
    if (!ssl) throw Poco::Net::NetException("cannot make a TLS connection");
  }
  const auto exchange = std::make_shared<Exchange>(watch->loop, connection, std::move(slot));
  if (ssl) exchange->tls.emplace(exchange->descriptor, ssl.release());
  watch->waiting.insert(exchange);
  exchange->deadline.expires_after(kRequestDeadline);
  exchange->deadline.async_wait([this, watch, exchange](const asio::error_code& ec) {
    if (watch->ended || exchange->ended || ec == asio::error::operation_aborted) return;
    if (!exchange->answering)
      sayOnce(_said->requestProblem, "closes connections whose request did not come whole within " +
                                         std::to_string(kRequestDeadline.count()) + " s of their accept");
    end(watch, exchange);
  });
  if (!exchange->tls) {
    read(watch, exchange);
    return;
  }
  exchange->tls->async_handshake(asio::ssl::stream_base::server, [this, watch, exchange](const asio::error_code& ec) {
    if (watch->ended || exchange->ended) return;
    // Not TLS, or a handshake OpenSSL refused.
    if (ec) {
      end(watch, exchange);
      return;
    }
    read(watch, exchange);
  });
}

void LoopHttpServer::read(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  char* room = exchange->request.prepare(kReadPiece);
  const auto buffer = asio::buffer(room, exchange->request.prepared());
  auto taken = [this, watch, exchange](const asio::error_code& ec, std::size_t got) {
    if (watch->ended || exchange->ended) return;
    using State = IncomingRequest::State;
    const State state = exchange->request.commit(got);
    // Gone (closed or reset) before its request was whole.
    if (ec && state != State::kWhole) {
      end(watch, exchange);
      return;
    }
    switch (state) {
      case State::kPartial:
        if (exchange->request.takeContinueWanted()) send(watch, exchange, kContinue, false);
        read(watch, exchange);
        return;
      case State::kHeadTooLong:
        sayOnce(_said->requestProblem,
                "closes connections whose request head is longer than " + std::to_string(kMaxHeadBytes) + " bytes");
        end(watch, exchange);
        return;
      case State::kBadHead:
        exchange->answering = true;
        send(watch, exchange, bareAnswer(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST), true);
        return;
      case State::kWhole:
        _said->requestProblem = false;
        hand(watch, exchange);
        return;
    }
  };
  if (exchange->tls) {
    exchange->tls->async_read_some(buffer, std::move(taken));
  } else {
    exchange->descriptor.async_read_some(buffer, std::move(taken));
  }
}

void LoopHttpServer::hand(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  // The pool holds the connection alone until its answer comes back to the loop.
  exchange->answering = true;
  exchange->deadline.cancel();
  exchange->admitted();
  watch->waiting.erase(exchange);
  Poco::Net::SocketAddress client;
  Poco::Net::SocketAddress server;
  try {
    client = exchange->socket.peerAddress();
    server = exchange->socket.address();
  } catch (const Poco::Exception&) {
    // Gone meanwhile: its answer fails as it goes out.
  }
  auto work = [factory = _factory, params = _params, dropping = _dropping, watch, exchange,
               head = exchange->request.head(), body = exchange->request.body(), client, server,
               secure = exchange->tls.has_value()]() mutable {
    std::string answer;
    if (!dropping->load()) answer = serveHeld(*factory, *params, head, body, client, server, secure);
    // The loop alone holds the connection from here on, so that it ends there.
    auto& loop = watch->loop;
    asio::post(loop, [watch = std::move(watch), exchange = std::move(exchange), answer = std::move(answer)]() mutable {
      if (watch->ended || exchange->ended) return;
      watch->waiting.insert(exchange);
      // The answer, however large, must have been taken within the deadline.
      exchange->deadline.expires_after(kRequestDeadline);
      exchange->deadline.async_wait([watch, exchange](const asio::error_code& ec) {
        if (watch->ended || exchange->ended || ec == asio::error::operation_aborted) return;
        end(watch, exchange);
      });
      send(watch, exchange, std::move(answer), true);
    });
  };
  if (_requests.add(std::move(work))) {
    _said->queueProblem = false;
    return;
  }
  sayOnce(_said->queueProblem, "closes requests that find " + std::to_string(kMaxWaitingRequests) +
                                   " others waiting for a thread of its pool");
  end(watch, exchange);
}

void LoopHttpServer::send(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange, std::string bytes,
                          bool last) {
  exchange->out += bytes;
  exchange->last = exchange->last || last;
  if (!exchange->writing) write(watch, exchange);
}

void LoopHttpServer::write(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  if (exchange->out.empty()) {
    if (exchange->last) finish(watch, exchange);
    return;
  }
  exchange->writing = true;
  exchange->going = std::exchange(exchange->out, {});
  auto written = [watch, exchange](const asio::error_code& ec, std::size_t) {
    if (watch->ended || exchange->ended) return;
    exchange->writing = false;
    if (ec) {
      end(watch, exchange);
      return;
    }
    write(watch, exchange);
  };
  if (exchange->tls) {
    asio::async_write(*exchange->tls, asio::buffer(exchange->going), std::move(written));
  } else {
    asio::async_write(exchange->descriptor, asio::buffer(exchange->going), std::move(written));
  }
}

void LoopHttpServer::finish(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  if (!exchange->tls) {
    linger(watch, exchange);
    return;
  }
  // The TLS close sends our close_notify and ends without waiting for the peer's.
  exchange->tls->async_shutdown([watch, exchange](const asio::error_code& ec) {
    if (watch->ended || exchange->ended) return;
    if (ec && ec != asio::error::eof && ec != asio::ssl::error::stream_truncated) {
      end(watch, exchange);
      return;
    }
    linger(watch, exchange);
  });
}

void LoopHttpServer::linger(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  // Our side ends after the answer (the client reads its end), and what the client still sends
  // is read and dropped: a socket closed with unread bytes queued is reset, and the reset takes
  // the answer the client has not read yet with it.
  ::shutdown(exchange->descriptor.native_handle(), SHUT_WR);
  exchange->deadline.expires_after(kLingerTime);
  exchange->deadline.async_wait([watch, exchange](const asio::error_code& ec) {
    if (watch->ended || exchange->ended || ec == asio::error::operation_aborted) return;
    end(watch, exchange);
  });
  drop(watch, exchange);
}

void LoopHttpServer::drop(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  // The answer has gone out: its room takes what is dropped.
  exchange->going.resize(kReadPiece);
  exchange->descriptor.async_read_some(
      asio::buffer(exchange->going), [watch, exchange](const asio::error_code& ec, std::size_t got) {
        if (watch->ended || exchange->ended) return;
        exchange->dropped += got;
        // The client's end, or more than any request of ours is.
        if (ec || exchange->dropped > kLingerBytes) {
          end(watch, exchange);
          return;
        }
        drop(watch, exchange);
      });
}

void LoopHttpServer::end(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange) {
  exchange->letGo();
  exchange->socket.close();
  watch->waiting.erase(exchange);
}

void LoopHttpServer::stop() { _dropping->store(true); }

void LoopHttpServer::stopAll(bool abortCurrent) {
  stop();
  _factory->announceServerStopped(abortCurrent);
}

}  // namespace WebCallWatcher
