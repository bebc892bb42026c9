#include "BroadSoftBridge/BroadSoftProtocol.h"

#include <Poco/JSON/Object.h>
#include <Poco/URI.h>

#include <sstream>

#include "BroadSoftBridge/BroadSoftSettings.h"

namespace talv_sdk::broadsoftbridge {
namespace {

// The add-in's identity towards the client.
constexpr const char* kAddInId = "9E7D05A2-3F61-4C8B-A27E-5D90B8E6F14C";
constexpr const char* kAddInVersion = "12.13.0.7441";
constexpr const char* kAddInName = "Talv Add-in";
constexpr const char* kAddInDescription = "Add-in for supporting Talv USB devices";
constexpr const char* kAddInVendor = "Talv";

}  // namespace

std::string HttpBase(int port) { return std::string("http://") + kClientHost + ":" + std::to_string(port); }

std::string WebSocketBase(int port) { return std::string("ws://") + kClientHost + ":" + std::to_string(port); }

std::string RegistrationBody() {
  Poco::JSON::Object::Ptr en = new Poco::JSON::Object();
  en->set("name", kAddInName);
  en->set("description", kAddInDescription);
  en->set("vendor", kAddInVendor);
  Poco::JSON::Object::Ptr strings = new Poco::JSON::Object();
  strings->set("en", en);
  Poco::JSON::Object body;  // keys kept in byte order
  body.set("uuid", kAddInId);
  body.set("version", kAddInVersion);
  body.set("localized_strings", strings);
  body.set("usb_headset", "true");
  std::ostringstream text;
  body.stringify(text, 0);
  return text.str();
}

QueryPairs CommandQuery(const std::string& command, const std::string& id, const std::string& value,
                        const std::string& sessionId) {
  QueryPairs pairs;
  if (command == "StartCommunication") {
    pairs = {{"contact_id", id}, {"addr", value}, {"type", "VoIPCall"}};
  } else {
    pairs = {{"id", id}};
  }
  pairs.emplace_back("session_id", sessionId);
  if (command == "CallHold") pairs.emplace_back("hold", value);
  if (command == "CallMute") pairs.emplace_back("mute", value);
  pairs.emplace_back("cmd", command);
  return pairs;
}

QueryPairs SubscriptionQuery(const std::string& sessionId) {
  return {{"events", kSubscribedEvents}, {"session_id", sessionId}, {"cmd", "SubscribeEvents"}};
}

std::string CommandUrl(int port, const QueryPairs& pairs) {
  Poco::URI uri(HttpBase(port) + kCommandPath);
  for (const auto& [name, value] : pairs) uri.addQueryParameter(name, value);
  return uri.toString();
}

std::string ChannelUrl(const std::string& webSocketBase, const std::string& sessionId) {
  return webSocketBase + kChannelPath + sessionId;
}

}  // namespace talv_sdk::broadsoftbridge
