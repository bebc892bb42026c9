#pragma once
// An HTTP server on Poco's connection handling whose acceptor sleeps in accept until a
// connection comes (Poco's own acceptor wakes four times a second to look for its stop).
// stop() wakes the accept by shutting the listening socket down, then joins the acceptor
// and ends the dispatcher. Connections are served on the given thread pool; start, stop
// and stopAll are called by the owner's thread.
#include <atomic>
#include <thread>

#include <Poco/AutoPtr.h>
#include <Poco/SharedPtr.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerDispatcher.h>
#include <Poco/ThreadPool.h>

namespace WebCallWatcher {

// The request handler factory of a BlockingHttpServer: it can tell its connections that
// the server stopped (aborting the requests being served when asked).
class StoppableHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  void announceServerStopped(bool abortCurrent) { serverStopped(this, abortCurrent); }
};

class BlockingHttpServer {
 public:
  BlockingHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, Poco::ThreadPool& pool,
                     const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params);
  ~BlockingHttpServer();
  BlockingHttpServer(const BlockingHttpServer&) = delete;
  BlockingHttpServer& operator=(const BlockingHttpServer&) = delete;

  // Before start: connections the filter refuses are closed at once.
  void setConnectionFilter(const Poco::Net::TCPServerConnectionFilter::Ptr& filter) { _filter = filter; }
  void start();
  void stop();
  // stop, then tells the connections being served.
  void stopAll(bool abortCurrent);

 private:
  void acceptLoop();

  Poco::SharedPtr<StoppableHandlerFactory> _factory;
  Poco::Net::ServerSocket _socket;
  Poco::AutoPtr<Poco::Net::TCPServerDispatcher> _dispatcher;
  Poco::Net::TCPServerConnectionFilter::Ptr _filter;
  std::atomic<bool> _stopped{false};
  std::thread _acceptor;
};

}  // namespace WebCallWatcher
