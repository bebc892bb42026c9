#pragma once
// An HTTP(S) server whose listening socket and connections are watched by an asio loop that
// other listeners share: no thread of its own waits for connections, and no thread waits on a
// connection. When the socket is readable the loop takes every waiting connection; on the loop,
// without blocking, each completes its TLS handshake (on a secure server) and sends its whole
// request, head and body (IncomingRequest), all within one deadline of its accept, before the
// request goes to the connection pool (RequestQueue), which serves it from memory; the loop then
// sends the answer and ends the connection (reading and dropping, for a bounded while, what the
// client still sends, so that the answer is not lost to a reset): a client that drips any part
// of its request, or never reads its answer, holds a descriptor, and no thread, for no longer. At most the local
// servers' bound of connections wait so for their request at once (those served are bounded by
// the pool's queue), and none takes the descriptors kept for the UI servers and the program's
// files: past either, a connection is closed as it is accepted.
//
// Threads: watch and unwatch run on the loop's thread, or on any one thread while no
// thread runs the loop; stop, stopAll and the destructor run on the owner's thread after
// unwatch. The pool serves a request on its own thread and hands its answer to the loop. The
// servers of one port, each on a loop of its own, share only what any thread may use: the
// listening socket, the gate, the filter and what they have said.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/SharedPtr.h>

#include "RequestQueue.h"
#include "platform/acceptgate/accept_gate.h"

namespace WebCallWatcher {

// After an accept that failed (no descriptors left, a connection reset before it was
// taken), a listener's socket is looked at again after the local servers' one pause: the cause
// lasts a while, and the connections wait meanwhile in the socket's queue.
inline constexpr std::chrono::milliseconds kAcceptRetryPause = ulvor::platform::acceptgate::kAcceptRetry;

// A connection's whole request (its TLS handshake, its head and its body) must have come
// within this long of its accept, however it trickles in, and its answer must have been taken
// within as long of its being ready: every real client sends its request at once and reads its
// answer, and a few seconds leave room for a loaded machine while a client that drips one
// holds a descriptor, and no thread, for no longer.
inline constexpr std::chrono::seconds kRequestDeadline{5};

// After its answer, a connection reads and drops what its client still sends (the rest of a
// body it was answered without) for at most this long and this many bytes before it closes:
// enough for a client that sends its whole request before it reads, as every real client
// does, while one that goes on sending holds its descriptor no longer.
inline constexpr std::chrono::seconds kLingerTime{2};
inline constexpr std::size_t kLingerBytes = 1024 * 1024;

// The request handler factory of a LoopHttpServer: it can tell its connections that the
// server stopped (aborting the requests being served when asked).
class StoppableHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  void announceServerStopped(bool abortCurrent) { serverStopped(this, abortCurrent); }
};

class LoopHttpServer {
 public:
  // Takes the server's own lines (an accept that fails, a request that did not come whole).
  using Say = std::function<void(const std::string&)>;

  // `tls`: a secure server's TLS context, null for a plain server. The queue outlives the
  // server and every request it hands the queue.
  LoopHttpServer(Poco::SharedPtr<StoppableHandlerFactory> factory, RequestQueue& requests,
                 const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                 Poco::Net::Context::Ptr tls, Say say);
  // Another server of `first`'s port, for a loop of its own: it takes connections from the same
  // listening socket, through the same gate and filter, and says the same lines once for both,
  // so that the port's connections, their handshakes among them, are served on several threads.
  explicit LoopHttpServer(const LoopHttpServer& first);
  ~LoopHttpServer();
  LoopHttpServer& operator=(const LoopHttpServer&) = delete;

  // Before watch: connections the filter refuses are closed at once.
  void setConnectionFilter(const Poco::Net::TCPServerConnectionFilter::Ptr& filter) { _filter = filter; }
  // Starts taking connections on `loop`; a second call while watching does nothing.
  void watch(asio::io_context& loop);
  // Stops taking connections and closes every connection the loop holds (its request still
  // coming, or its answer going out); a request the pool serves is served on, and its
  // connection closed unanswered.
  void unwatch();
  // Requests of this server that wait for a thread of the pool are dropped, their connections
  // closed unanswered.
  void stop();
  // stop, then tells the request handlers.
  void stopAll(bool abortCurrent);

 private:
  // The watcher's state, shared with its pending waits and its requests in the pool, so that
  // one that completes after unwatch touches nothing of the server.
  struct Watch;
  // One connection and its one request.
  struct Exchange;
  using ExchangePtr = std::shared_ptr<Exchange>;
  void takeConnections(const std::shared_ptr<Watch>& watch);
  void arm(const std::shared_ptr<Watch>& watch);
  void await(const std::shared_ptr<Watch>& watch, const Poco::Net::StreamSocket& connection,
             std::shared_ptr<ulvor::platform::acceptgate::AcceptGate::Slot> slot);
  void read(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  void hand(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  // Sends `bytes` after what is going out already; `last`: the connection ends once they are out.
  static void send(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange, std::string bytes, bool last);
  static void write(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  static void finish(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  // After the answer: ends our side, then reads and drops what the client sends until its end
  // or a bound.
  static void linger(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  static void drop(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  static void end(const std::shared_ptr<Watch>& watch, const ExchangePtr& exchange);
  // Says `what` of this server unless `said`, which it then sets.
  void sayOnce(std::atomic<bool>& said, const std::string& what);

  Poco::SharedPtr<StoppableHandlerFactory> _factory;
  RequestQueue& _requests;
  Poco::Net::ServerSocket _socket;
  Poco::Net::HTTPServerParams::Ptr _params;
  Poco::Net::Context::Ptr _tls;
  Poco::Net::TCPServerConnectionFilter::Ptr _filter;
  Say _say;
  // What the server lets in at its accept: a slot a connection whose request is coming; it says
  // what it turns away and an accept that failed, the first at once and the rest counted.
  std::shared_ptr<ulvor::platform::acceptgate::AcceptGate> _gate;
  std::shared_ptr<Watch> _watch;
  // Set by stop: requests of this server that come to a thread of the pool are dropped.
  std::shared_ptr<std::atomic<bool>> _dropping = std::make_shared<std::atomic<bool>>(false);
  // What the servers of one port share, each on its own loop.
  struct Said {
    // Whether a request that did not come whole, or a full queue, was said since the last whole
    // request, or the last request queued: a cause that lasts is said once.
    std::atomic<bool> requestProblem{false};
    std::atomic<bool> queueProblem{false};
  };
  std::shared_ptr<Said> _said = std::make_shared<Said>();
};

}  // namespace WebCallWatcher
