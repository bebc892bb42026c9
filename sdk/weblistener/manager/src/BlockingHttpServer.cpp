#include "BlockingHttpServer.h"

#include <sys/socket.h>

#include <chrono>

#include <Poco/ErrorHandler.h>
#include <Poco/Net/HTTPServerConnectionFactory.h>
#include <Poco/Net/StreamSocket.h>

namespace WebCallWatcher {
namespace {

// After an accept that failed for another reason than the stop (no descriptors left, a
// connection reset before it was taken), the next try waits this long.
constexpr std::chrono::milliseconds kAcceptRetryPause{100};

}  // namespace

BlockingHttpServer::BlockingHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, Poco::ThreadPool& pool,
                                       const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params)
    : _factory(factory),
      _socket(socket),
      _dispatcher(new Poco::Net::TCPServerDispatcher(
          Poco::Net::TCPServerConnectionFactory::Ptr(new Poco::Net::HTTPServerConnectionFactory(
              params, Poco::Net::HTTPRequestHandlerFactory::Ptr(_factory))),
          pool, params)) {}

BlockingHttpServer::~BlockingHttpServer() { stop(); }

void BlockingHttpServer::start() {
  if (_acceptor.joinable()) return;
  _stopped = false;
  _acceptor = std::thread([this] { acceptLoop(); });
}

void BlockingHttpServer::stop() {
  if (!_acceptor.joinable()) return;
  _stopped = true;
  // Ends the accept the acceptor sleeps in; the socket stays open until the server goes.
  ::shutdown(_socket.impl()->sockfd(), SHUT_RDWR);
  _acceptor.join();
  _dispatcher->stop();
}

void BlockingHttpServer::stopAll(bool abortCurrent) {
  stop();
  _factory->announceServerStopped(abortCurrent);
}

void BlockingHttpServer::acceptLoop() {
  while (!_stopped) {
    try {
      Poco::Net::StreamSocket connection = _socket.acceptConnection();
      if (_stopped) break;
      if (!_filter || _filter->accept(connection)) {
        connection.setNoDelay(true);
        _dispatcher->enqueue(connection);
      }
      continue;
    } catch (const Poco::Exception& e) {
      if (_stopped) break;
      Poco::ErrorHandler::handle(e);
    } catch (const std::exception& e) {
      if (_stopped) break;
      Poco::ErrorHandler::handle(e);
    }
    std::this_thread::sleep_for(kAcceptRetryPause);
  }
}

}  // namespace WebCallWatcher
