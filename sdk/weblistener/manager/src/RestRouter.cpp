/*
 * Takes the URI apart one segment at a time and acts on what follows the two fixed words: an id
 * alone is created by POST or ended by DELETE, and an id with a route goes to that softphone's
 * handler. The table holds what creation gave, and its lock is never held during a call to the
 * factory or a handler.
 */
#include "RestRouter.h"

#include "WcwStrings.h"
#include "WebCallWatcher/IWCWFactory.h"

namespace WebCallWatcher {

using detail::SplitAtFirst;
using detail::StripLeading;
using detail::ToLowerCopy;

std::shared_ptr<talv_sdk::restadapter::CRestHandler> RestRouter::_GetHandler(bool create, const std::string& id) {
  auto handler = _pFactory->GetRESTSFHandler(create, id);
  if (create && handler) {
    std::lock_guard lock(_mutex);
    // Creating an id again replaces its entry; a plain lookup leaves the table as it is.
    _mapRESTSoftPhones[id] = handler;
  }
  return handler;
}

void RestRouter::Route(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
  auto [path, query] = SplitAtFirst(request.getURI(), '?');
  path = StripLeading(path, '/');
  if (path.find('/') == std::string::npos) return;
  auto [brand, afterBrand] = SplitAtFirst(path, '/');
  if (ToLowerCopy(brand) != kRestBrandWord) {
    response.setStatus(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
    response.setContentLength(0);
    response.send().flush();
    return;
  }
  path = StripLeading(afterBrand, '/');
  if (path.find('/') == std::string::npos) return;
  auto [fixed, afterFixed] = SplitAtFirst(path, '/');
  if (ToLowerCopy(fixed) != kRestFixedWord) return;
  path = StripLeading(afterFixed, '/');

  const std::string& method = request.getMethod();
  if (path.find('/') == std::string::npos) {
    const std::string& id = path;
    if (method == "POST") {
      _GetHandler(true, id);
      response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
      response.setContentLength(0);
      response.send().flush();
    } else if (method == "DELETE") {
      std::shared_ptr<talv_sdk::restadapter::CRestHandler> handler;
      {
        std::lock_guard lock(_mutex);
        const auto found = _mapRESTSoftPhones.find(id);
        if (found == _mapRESTSoftPhones.end()) return;
        handler = found->second;
        // Taken out under the lock and ended after it: of two DELETEs at once only one gets the
        // handler, and a slow shutdown holds up no other request.
        _mapRESTSoftPhones.erase(found);
      }
      std::string scratch;
      handler->HandleMessage(WCW::EV_TERMINATE_CONNECTION, {}, scratch);
      handler->ShutdownHandler();
      response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
      response.setContentLength(0);
      response.send().flush();
    }
    return;
  }
  // The route path keeps its slash when nothing else follows the id.
  const auto slash = path.find('/');
  const std::string id = path.substr(0, slash);
  std::string route = StripLeading(path.substr(slash), '/');
  // Only this route may make a handler. For "/Drovane/CallController/Ab1/Login-Logout" the id is
  // "Ab1" and create is true; other routes reach only a handler the factory already has.
  const bool create = ToLowerCopy(route) == "login-logout";
  const auto handler = _GetHandler(create, id);
  if (handler) handler->HandleRequest(route, query, request, response);
}

}  // namespace WebCallWatcher
