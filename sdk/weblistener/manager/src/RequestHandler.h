#pragma once
// HTTP(S) request dispatch: each request, read whole before it comes here, moves from the
// connection pool's thread to the SDK core's executor while the pool's thread waits for it; a
// softphone's event poll is served on the pool's thread at once. Neither reads or writes a
// socket: the request and its answer are in memory.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include "LoopHttpServer.h"
#include "LogHub/ILogHub.h"

namespace WebCallWatcher {

// Within this time the executor must start a request's work, or the request is given up
// unanswered; a running one is waited for in slices of it.
inline constexpr int kRequestWaitSliceMs = 3000;
// After this much waiting on running work, the request is logged once as stuck.
inline constexpr int kRequestCeilingMs = 120000;

struct RequestSync {
  enum State { Pending = 0, Running = 1, Done = 2, Cancelled = 3 };
  std::mutex mtx;
  std::condition_variable cv;
  int state = Pending;
};

class RequestHandler : public Poco::Net::HTTPRequestHandler {
 public:
  // `router` answers the request; it outlives every request.
  RequestHandler(Poco::Net::HTTPRequestHandler* router, std::shared_ptr<talv_sdk::loghub::ILogHub> logHub,
                 int timeoutMs = kRequestWaitSliceMs, int ceilingMs = kRequestCeilingMs);
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

 private:
  void handleRequestExec(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                         std::shared_ptr<RequestSync> sync);

  Poco::Net::HTTPRequestHandler* _pManager;
  std::shared_ptr<talv_sdk::loghub::ILogHub> _pLogHub;
  int _iTimeoutMs;
  int _iCeilingMs;
};

class RequestHandlerFactory : public StoppableHandlerFactory {
 public:
  RequestHandlerFactory(Poco::Net::HTTPRequestHandler* router, std::shared_ptr<talv_sdk::loghub::ILogHub> logHub);
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

 private:
  Poco::Net::HTTPRequestHandler* _pManager;
  std::shared_ptr<talv_sdk::loghub::ILogHub> _pLogHub;
};

}  // namespace WebCallWatcher
