#include "WebCallWatcher/CCallEvents.h"

#include <sstream>

#include <Poco/JSON/Array.h>

namespace talv_sdk::restadapter {

CCallEvents::CCallEvents() : CRestAPI("callevents") {}

void CCallEvents::AddEvent(const Poco::JSON::Object& event) {
  std::lock_guard lock(_mtxEvents);
  _dqEvents.push_back(event);
}

bool CCallEvents::HandleGET(std::string&, Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) {
  Poco::JSON::Object answer;
  {
    Poco::JSON::Array::Ptr events = new Poco::JSON::Array();
    std::lock_guard lock(_mtxEvents);
    while (!_dqEvents.empty()) {
      events->add(_dqEvents.front());
      _dqEvents.pop_front();
    }
    answer.set("CallEvents", events);
  }
  std::ostringstream text;
  answer.stringify(text);
  const std::string body = text.str();
  response.setContentType("application/json");
  response.setContentLength(static_cast<std::streamsize>(body.size()));
  response.setKeepAlive(false);
  response.send() << body;
  return false;
}

}  // namespace talv_sdk::restadapter
