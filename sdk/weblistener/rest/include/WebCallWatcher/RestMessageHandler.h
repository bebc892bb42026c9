#pragma once
// What a REST route node hands a softphone's request to: the softphone's REST handler.
// Called on whatever thread serves the request; the handler serialises its own state.
#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "WebCallWatcher/WCWDefs.h"

namespace talv_sdk::restadapter {

class RestMessageHandler {
 public:
  RestMessageHandler() = default;
  // The json pointer may be empty (no body, or one no parser took). A failing handler
  // writes a human-readable text into errorText.
  virtual WCW::WCWErrorCodes HandleMessage(WCW::WCWEvents event, Poco::SharedPtr<Poco::JSON::Object> json,
                                           std::string& errorText) = 0;
  virtual ~RestMessageHandler() = default;

 protected:
  RestMessageHandler(const RestMessageHandler&) = default;
  RestMessageHandler& operator=(const RestMessageHandler&) = default;
};

}  // namespace talv_sdk::restadapter
