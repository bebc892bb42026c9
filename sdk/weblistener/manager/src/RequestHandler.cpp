/*
 * Runs each request's work on the executor while the pool's thread stays in handleRequest, since
 * the task uses that thread's request and response by reference. The two sides meet in one
 * RequestSync, held by shared pointer so that it outlives whichever leaves first. Under its mutex
 * the state goes from Pending to Running to Done, or from Pending to Cancelled: whoever moves it
 * out of Pending first decides whether the work runs at all.
 */
#include "RequestHandler.h"

#include <chrono>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include "TaskPost.h"
#include "WebCallWatcher/CRestAPI.h"
#include "WcwStrings.h"

namespace WebCallWatcher {

using talv_sdk::loghub::LOG_ERROR;
using talv_sdk::loghub::LOG_FATAL;

RequestHandler::RequestHandler(Poco::Net::HTTPRequestHandler* router,
                               std::shared_ptr<talv_sdk::loghub::ILogHub> logHub, int timeoutMs, int ceilingMs)
    : _pManager(router), _pLogHub(std::move(logHub)), _iTimeoutMs(timeoutMs), _iCeilingMs(ceilingMs) {}

void RequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
  constexpr const char* kContext = "WebCallWatcher::RequestHandler::handleRequest";
  // A body larger than any request takes is refused unread, and its connection with it:
  // what follows on the socket is the rest of that body.
  if (request.hasContentLength() && request.getContentLength64() > CRestAPI::kMaxBodyBytes) {
    _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__,
                       "Refused a body of " + std::to_string(request.getContentLength64()) + " bytes");
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
    response.setKeepAlive(false);
    response.setContentLength(0);
    response.send().flush();
    return;
  }
  // The whole URI is searched, query included and in any case. A matching GET runs right here, so
  // none of the time limits below apply to it.
  const std::string uri = detail::ToLowerCopy(request.getURI());
  if (request.getMethod() == "GET" && uri.find("callevents") != std::string::npos) {
    try {
      _pManager->handleRequest(request, response);
    } catch (const std::exception& e) {
      _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__, std::string("CallEvents direct handler exception: ") + e.what());
    } catch (...) {
      _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__, "CallEvents direct handler exception: unknown");
    }
    return;
  }

  auto sync = std::make_shared<RequestSync>();
  detail::PostTask([this, &request, &response, sync] { handleRequestExec(request, response, sync); });

  const std::string what = ", method: " + request.getMethod() + ", uri: " + request.getURI();
  std::unique_lock lock(sync->mtx);
  bool reportedRunning = false;
  bool reportedStuck = false;
  std::int64_t waited = 0;
  // Each pass waits one slice. With the defaults, work that started in time is logged as running
  // after 3000 ms, and as stuck once 40 slices add up to 120000 ms; the wait itself goes on until
  // Done.
  while (sync->state != RequestSync::Done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_iTimeoutMs);
    if (sync->cv.wait_until(lock, deadline, [&] { return sync->state == RequestSync::Done; })) break;
    if (sync->state == RequestSync::Pending) {
      // Set with the mutex held, so the task cannot start between the check and this change;
      // should it run later, it sees Cancelled and leaves the references alone. This also ends the
      // wait for a task the executor dropped.
      sync->state = RequestSync::Cancelled;
      _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__,
                         "Request handler cancelled: not scheduled within timeout(ms): " + std::to_string(_iTimeoutMs) +
                             what);
      break;
    }
    if (!reportedRunning) {
      reportedRunning = true;
      _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__,
                         "Request handler still running after timeout(ms): " + std::to_string(_iTimeoutMs) + what);
    }
    waited += _iTimeoutMs;
    if (!reportedStuck && waited >= _iCeilingMs) {
      reportedStuck = true;
      // The work holds the request and the response: leaving would free them under it.
      _pLogHub->writeLog(LOG_FATAL, kContext, __LINE__,
                         "Request handler stuck beyond ceiling(ms): " + std::to_string(_iCeilingMs) +
                             " - still waiting to avoid use-after-free" + what);
    }
  }
}

void RequestHandler::handleRequestExec(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
                                       std::shared_ptr<RequestSync> sync) {
  {
    std::lock_guard lock(sync->mtx);
    // The connection thread has left: the request, the response and this handler are gone.
    if (sync->state == RequestSync::Cancelled) return;
    // The lock covers only this claim: held during the work, it would keep the waiting thread from
    // waking to log.
    sync->state = RequestSync::Running;
  }
  constexpr const char* kContext = "WebCallWatcher::RequestHandler::handleRequestExec";
  // Nothing may escape from here: without Done below, the pool's thread would wait forever.
  try {
    _pManager->handleRequest(request, response);
  } catch (const std::exception& e) {
    _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__, std::string("handleRequest exception: ") + e.what());
  } catch (...) {
    _pLogHub->writeLog(LOG_ERROR, kContext, __LINE__, "handleRequest exception: unknown");
  }
  std::lock_guard lock(sync->mtx);
  // From here the waiting thread may return and the request, the response and this handler may go,
  // so only sync, which this call holds itself, is touched afterwards.
  sync->state = RequestSync::Done;
  sync->cv.notify_all();
}

RequestHandlerFactory::RequestHandlerFactory(Poco::Net::HTTPRequestHandler* router,
                                             std::shared_ptr<talv_sdk::loghub::ILogHub> logHub)
    : _pManager(router), _pLogHub(std::move(logHub)) {}

Poco::Net::HTTPRequestHandler* RequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&) {
  // The caller owns the new handler; the router is shared by them all.
  return new RequestHandler(_pManager, _pLogHub);
}

}  // namespace WebCallWatcher
