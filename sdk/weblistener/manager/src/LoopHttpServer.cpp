#include "LoopHttpServer.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include <Poco/ErrorHandler.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/HTTPServerConnectionFactory.h>
#include <Poco/Net/StreamSocket.h>

namespace WebCallWatcher {
namespace {

// After an accept that failed (no descriptors left, a connection reset before it was
// taken), the socket is looked at again after this long.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

struct LoopHttpServer::Watch {
  Watch(asio::io_context& loop, int fd) : descriptor(loop, fd), retry(loop) {}
  asio::posix::stream_descriptor descriptor;
  asio::steady_timer retry;
  bool ended = false;
};

LoopHttpServer::LoopHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, PoolSource pool,
                               const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params)
    : _factory(std::move(factory)), _pool(std::move(pool)), _socket(socket), _params(std::move(params)) {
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
      if (!_filter || _filter->accept(connection)) serve(connection);
      continue;
    } catch (const Poco::Exception& e) {
      Poco::ErrorHandler::handle(e);
    } catch (const std::exception& e) {
      Poco::ErrorHandler::handle(e);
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
