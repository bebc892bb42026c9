#pragma once
// The REST router: /drovane/callcontroller/<softphone id>[/<route path>][?query]. The brand
// and fixed words match in any case, the id keeps its case. Finds or makes the softphone's
// REST handler through the factory and hands it the route path. Runs on the SDK core's
// executor and, for event polls, on connection threads; the handler table is guarded.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include "WebCallWatcher/CRestHandler.h"

namespace WebCallWatcher {

class IWCWFactory;

inline constexpr const char* kRestBrandWord = "drovane";
inline constexpr const char* kRestFixedWord = "callcontroller";

class RestRouter {
 public:
  explicit RestRouter(IWCWFactory* factory) : _pFactory(factory) {}
  void Route(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

 private:
  std::shared_ptr<talv_sdk::restadapter::CRestHandler> _GetHandler(bool create, const std::string& id);

  IWCWFactory* _pFactory;
  std::mutex _mutex;
  // Every handler the factory gave with creation allowed, so that a DELETE can end it.
  std::map<std::string, std::shared_ptr<talv_sdk::restadapter::CRestHandler>> _mapRESTSoftPhones;
};

}  // namespace WebCallWatcher
