#pragma once
// An HTTP server on Poco's connection handling whose listening socket is watched by an
// asio loop that other listeners share: no thread of its own waits for connections (Poco's
// own acceptor is a thread that wakes four times a second to look for its stop). When the
// socket is readable the loop takes every waiting connection; each waits on the loop, read
// by nobody, until its first bytes (FirstBytes) have all come, and only then goes to Poco's
// dispatcher, which serves it on the thread pool the pool source gives: a client that
// drips its head holds no thread, and one whose head is not whole within one deadline is
// closed. At most the local servers' bound of connections wait so at once (those served are
// bounded by the pool and the dispatcher's queue), and none takes the descriptors kept for
// the UI servers and the program's files: past either, a connection is closed as it is
// accepted. The source is first asked when the first head is whole, so that an idle listener
// holds no pool.
//
// Threads: watch and unwatch run on the loop's thread, or on any one thread while no
// thread runs the loop; stop, stopAll and the destructor run on the owner's thread after
// unwatch.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <Poco/AutoPtr.h>
#include <Poco/SharedPtr.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerDispatcher.h>
#include <Poco/ThreadPool.h>

#include "FirstBytes.h"
#include "platform/acceptgate/accept_gate.h"

namespace WebCallWatcher {

// After an accept that failed (no descriptors left, a connection reset before it was
// taken), a listener's socket is looked at again after the local servers' one pause: the cause
// lasts a while, and the connections wait meanwhile in the socket's queue.
inline constexpr std::chrono::milliseconds kAcceptRetryPause = ulvor::platform::acceptgate::kAcceptRetry;

// The request handler factory of a LoopHttpServer: it can tell its connections that the
// server stopped (aborting the requests being served when asked).
class StoppableHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  void announceServerStopped(bool abortCurrent) { serverStopped(this, abortCurrent); }
};

class LoopHttpServer {
 public:
  using PoolSource = std::function<Poco::ThreadPool&()>;
  // Takes the server's own lines (an accept that fails, a head that did not come whole).
  using Say = std::function<void(const std::string&)>;

  LoopHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, PoolSource pool,
                 const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params, FirstBytes first,
                 Say say);
  ~LoopHttpServer();
  LoopHttpServer(const LoopHttpServer&) = delete;
  LoopHttpServer& operator=(const LoopHttpServer&) = delete;

  // Before watch: connections the filter refuses are closed at once.
  void setConnectionFilter(const Poco::Net::TCPServerConnectionFilter::Ptr& filter) { _filter = filter; }
  // Starts taking connections on `loop`; a second call while watching does nothing.
  void watch(asio::io_context& loop);
  // Stops taking connections and closes those whose first bytes are still coming; those
  // already handed to the pool are served on.
  void unwatch();
  // Ends the dispatcher: connections waiting for a thread are dropped.
  void stop();
  // stop, then tells the connections being served.
  void stopAll(bool abortCurrent);

 private:
  // The watcher's state, shared with its pending waits so that a wait that completes after
  // unwatch touches nothing of the server.
  struct Watch;
  // A connection whose first bytes are still coming.
  struct Waiting;
  void takeConnections(const std::shared_ptr<Watch>& watch);
  void arm(const std::shared_ptr<Watch>& watch);
  void await(const std::shared_ptr<Watch>& watch, const Poco::Net::StreamSocket& connection,
             std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> slot);
  void look(const std::shared_ptr<Watch>& watch, const std::shared_ptr<Waiting>& waiting);
  void end(const std::shared_ptr<Watch>& watch, const std::shared_ptr<Waiting>& waiting);
  void serve(const Poco::Net::StreamSocket& connection);
  // Says `what` of this server unless `said`, which it then sets.
  void sayOnce(bool& said, const std::string& what);

  Poco::SharedPtr<StoppableHandlerFactory> _factory;
  PoolSource _pool;
  Poco::Net::ServerSocket _socket;
  Poco::Net::HTTPServerParams::Ptr _params;
  Poco::AutoPtr<Poco::Net::TCPServerDispatcher> _dispatcher;
  Poco::Net::TCPServerConnectionFilter::Ptr _filter;
  FirstBytes _first;
  Say _say;
  // What the server lets in at its accept: a slot a connection whose first bytes are coming.
  std::shared_ptr<ulvor::platform::acceptgate::AcceptGate> _gate;
  std::shared_ptr<Watch> _watch;
  // What a waiting connection has sent so far, looked at on the loop's thread.
  std::vector<char> _seen;
  // Whether the accept's failure, or a head that did not come whole, was said since the last
  // accept, or the last head, that did: a cause that lasts is said once.
  bool _acceptProblemSaid = false;
  bool _headProblemSaid = false;
};

}  // namespace WebCallWatcher
