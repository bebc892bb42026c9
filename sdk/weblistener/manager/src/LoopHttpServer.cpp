#include "LoopHttpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <system_error>

#include <Poco/Net/NetException.h>
#include <Poco/Net/HTTPServerConnectionFactory.h>
#include <Poco/Net/StreamSocket.h>

namespace WebCallWatcher {
namespace {


// A connection's first bytes must all have come within this long of its accept, however
// they trickle in: every real client sends its request head (or its TLS hello) at once, and
// a few seconds leave room for a loaded machine while a client that drips one holds a
// descriptor, and no thread, for no longer.
constexpr std::chrono::seconds kFirstBytesDeadline{5};

std::string causeOf(const Poco::Exception& e) {
  return e.code() > 0 ? std::system_category().message(e.code()) : e.displayText();
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

struct LoopHttpServer::Waiting {
  // The descriptor watches the connection's own socket, which the connection keeps: it is
  // let go, never closed, when the wait ends.
  Waiting(asio::io_context& loop, const Poco::Net::StreamSocket& connection,
          std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> admitted)
      : socket(connection), descriptor(loop, connection.impl()->sockfd()), deadline(loop), slot(std::move(admitted)) {}
  ~Waiting() { letGo(); }
  Waiting(const Waiting&) = delete;
  Waiting& operator=(const Waiting&) = delete;
  void letGo() {
    ended = true;
    deadline.cancel();
    if (descriptor.is_open()) descriptor.release();
    if (slot) slot->release();
  }
  // Emptied when the connection goes to the pool: the pool's thread is then the only one
  // that holds it, and the loop's pending waits, which may end later, hold nothing of it.
  std::optional<Poco::Net::StreamSocket> socket;
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer deadline;
  std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> slot;
  bool ended = false;
};

struct LoopHttpServer::Watch {
  Watch(asio::io_context& context, int fd) : loop(context), descriptor(context, fd), retry(context) {}
  asio::io_context& loop;
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer retry;
  std::set<std::shared_ptr<Waiting>> waiting;
  bool ended = false;
};

LoopHttpServer::LoopHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, PoolSource pool,
                               const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                               FirstBytes first, Say say)
    : _factory(std::move(factory)),
      _pool(std::move(pool)),
      _socket(socket),
      _params(std::move(params)),
      _first(first),
      _say(std::move(say)),
      _gate(std::make_shared<ulvor::platform::acceptgate::AcceptGate>(
          "the REST listener on " + _socket.address().toString(), ulvor::platform::acceptgate::kMaxHeldConnections,
          [this](const std::string& line) {
            if (_say) _say(line);
          },
          ulvor::platform::acceptgate::AcceptGate::Descriptors::kLeaveReserve)) {
  // A connection that went away between the loop's look and the accept must not hold the
  // loop in accept.
  _socket.setBlocking(false);
}

LoopHttpServer::~LoopHttpServer() {
  unwatch();
  stop();
}

void LoopHttpServer::watch(asio::io_context& loop) {
  if (_watch) return;
  // The loop's descriptor is a copy: closing it leaves the listening socket to its owner.
  const int fd = ::dup(_socket.impl()->sockfd());
  if (fd < 0) throw Poco::Net::NetException("cannot watch the listening socket");
  _watch = std::make_shared<Watch>(loop, fd);
  // Connections that came before the watch are taken at once.
  takeConnections(_watch);
}

void LoopHttpServer::unwatch() {
  const auto watch = std::exchange(_watch, nullptr);
  if (!watch) return;
  watch->ended = true;
  asio::error_code ignored;
  watch->retry.cancel();
  watch->descriptor.close(ignored);
  for (const auto& waiting : std::exchange(watch->waiting, {})) {
    waiting->letGo();
    if (waiting->socket) waiting->socket->close();
    waiting->socket.reset();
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
    try {
      Poco::Net::StreamSocket connection = _socket.acceptConnection();
      _acceptProblemSaid = false;
      auto slot = _gate->admit(connection.impl()->sockfd());
      if (!slot) {
        connection.close();
        continue;
      }
      if (!_filter || _filter->accept(connection)) await(watch, connection, std::move(slot));
      continue;
    } catch (const Poco::Exception& e) {
      sayOnce(_acceptProblemSaid, "cannot accept connections: " + causeOf(e));
    } catch (const std::exception& e) {
      sayOnce(_acceptProblemSaid, std::string("cannot accept connections: ") + e.what());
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

void LoopHttpServer::sayOnce(bool& said, const std::string& what) {
  if (std::exchange(said, true) || !_say) return;
  _say("The REST listener on " + _socket.address().toString() + " " + what);
}

void LoopHttpServer::await(const std::shared_ptr<Watch>& watch, const Poco::Net::StreamSocket& connection,
                           std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> slot) {
  auto waiting = std::make_shared<Waiting>(watch->loop, connection, std::move(slot));
  watch->waiting.insert(waiting);
  waiting->deadline.expires_after(kFirstBytesDeadline);
  waiting->deadline.async_wait([this, watch, waiting](const asio::error_code& ec) {
    if (watch->ended || waiting->ended || ec == asio::error::operation_aborted) return;
    sayOnce(_headProblemSaid, "closes connections whose request head (or TLS hello) did not come whole within " +
                                  std::to_string(kFirstBytesDeadline.count()) + " s of their accept");
    end(watch, waiting);
  });
  look(watch, waiting);
}

void LoopHttpServer::look(const std::shared_ptr<Watch>& watch, const std::shared_ptr<Waiting>& waiting) {
  // The wait is armed before the look: bytes that come after the look wake the loop again,
  // those that came before it are seen by it (the loop's waits see a socket's new bytes,
  // not bytes left unread).
  waiting->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 [this, watch, waiting](const asio::error_code& ec) {
                                   if (watch->ended || waiting->ended || ec == asio::error::operation_aborted) return;
                                   look(watch, waiting);
                                 });
  if (_seen.size() < kMaxFirstBytes) _seen.resize(kMaxFirstBytes);
  const ssize_t got = ::recv(waiting->socket->impl()->sockfd(), _seen.data(), _seen.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    // Gone (closed or reset) before its first bytes were whole.
    end(watch, waiting);
    return;
  }
  switch (arrivalOf(_first, _seen.data(), static_cast<std::size_t>(got))) {
    case Arrival::kPartial:
      return;
    case Arrival::kRefused:
      sayOnce(_headProblemSaid, "closes connections whose request head (or TLS hello) is longer than " +
                                    std::to_string(kMaxFirstBytes) + " bytes");
      end(watch, waiting);
      return;
    case Arrival::kWhole: {
      _headProblemSaid = false;
      waiting->letGo();
      const Poco::Net::StreamSocket connection = *waiting->socket;
      waiting->socket.reset();
      watch->waiting.erase(waiting);
      serve(connection);
      return;
    }
  }
}

void LoopHttpServer::end(const std::shared_ptr<Watch>& watch, const std::shared_ptr<Waiting>& waiting) {
  waiting->letGo();
  waiting->socket->close();
  waiting->socket.reset();
  watch->waiting.erase(waiting);
}

void LoopHttpServer::serve(const Poco::Net::StreamSocket& connection) {
  if (!_dispatcher) {
    _dispatcher = new Poco::Net::TCPServerDispatcher(
        Poco::Net::TCPServerConnectionFactory::Ptr(
            new Poco::Net::HTTPServerConnectionFactory(_params, Poco::Net::HTTPRequestHandlerFactory::Ptr(_factory))),
        _pool(), _params);
  }
  Poco::Net::StreamSocket served(connection);
  served.setBlocking(true);
  served.setNoDelay(true);
  _dispatcher->enqueue(served);
}

void LoopHttpServer::stop() {
  if (_dispatcher) _dispatcher->stop();
}

void LoopHttpServer::stopAll(bool abortCurrent) {
  stop();
  _factory->announceServerStopped(abortCurrent);
}

}  // namespace WebCallWatcher
