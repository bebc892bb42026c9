#include "EquinoxBridge/CJsonHelper.h"

#include <Poco/Dynamic/Var.h>
#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CJsonHelper::";
constexpr const char* kNamespace = "talv_sdk::equinoxbridge::";

struct NamedState {
  std::string_view text;
  int state;
};

constexpr std::array kCallStates = {
    NamedState{"idle", kCallIdle},
    NamedState{"alerting", kCallAlerting},
    NamedState{"being_transferred", kCallBeingTransferred},
    NamedState{"ended", kCallEnded},
    NamedState{"ending", kCallEnding},
    NamedState{"established", kCallEstablished},
    NamedState{"failed", kCallFailed},
    NamedState{"held", kCallHeld},
    NamedState{"holding", kCallHolding},
    NamedState{"ignored", kCallIgnored},
    NamedState{"remote alerting", kCallRemoteAlerting},
    NamedState{"initiating", kCallInitiating},
    NamedState{"renegotiating", kCallRenegotiating},
    NamedState{"transferring", kCallTransferring},
    NamedState{"unholding", kCallUnholding},
};

// The type keys in the order in which the first present one decides.
constexpr std::array<std::pair<const char*, int>, 4> kTypeKeys = {{
    {kRegisterResponseKey, kMessageRegisterResponse},
    {kDisconnectKey, kMessageDisconnect},
    {kErrorKey, kMessageError},
    {kUpdatedEventKey, kMessageCallEvents},
}};

void logWith(const std::shared_ptr<loghub::ILogHub>& logger, const char* function, int line, const std::string& text) {
  if (logger) logger->writeLog(loghub::LOG_INFO, std::string(kNamespace) + function, line, text);
}

// The fields of a call, given as a text per key (a missing key gives no call). Reads in
// the fixed order; a conversion that fails throws.
template <class Text>
bool readCallFields(EquinoxMessage& message, Text text) {
  bool read = false;
  if (auto id = text("callId")) {
    message.callId = std::stoi(*id);
    read = true;
  }
  if (auto state = text("callState")) message.callState = CallStateOf(*state);
  if (auto remote = text("remote")) message.remote = *remote == "true";
  if (auto muted = text("muted")) message.muted = *muted == "true";
  if (auto name = text("remotePartyName")) message.remotePartyName = *name;
  if (auto number = text("remotePartyNumber")) message.remotePartyNumber = *number;
  return read;
}

// A value of nlohmann's tree as text: strings as they are, numbers and booleans in
// their JSON spelling; anything else does not convert.
std::string textOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number() || value.is_boolean()) return value.dump();
  throw std::invalid_argument("not a text value");
}

}  // namespace

int CallStateOf(const std::string& text) {
  for (const auto& row : kCallStates) {
    if (row.text == text) return row.state;
  }
  throw std::invalid_argument("unknown call state: " + text);
}

void CJsonHelper::SetLogger(std::shared_ptr<loghub::ILogHub> logger) { m_logger = std::move(logger); }

void CJsonHelper::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

std::int32_t CJsonHelper::GenerateTransactionId() {
  std::lock_guard lock(m_idMutex);
  std::int32_t id;
  do {
    std::random_device source;
    std::mt19937 generator(source());
    id = static_cast<std::int32_t>(generator());
  } while (id == m_lastTransactionId);
  m_lastTransactionId = id;
  return id;
}

std::string CJsonHelper::request(const char* type, Poco::JSON::Object::Ptr fields) {
  fields->set("transactionId", std::to_string(GenerateTransactionId()));
  Poco::JSON::Object outer;
  outer.set(type, fields);
  std::ostringstream text;
  outer.stringify(text);
  return text.str();
}

namespace {

Poco::JSON::Object::Ptr withCallId(std::string_view callId) {
  Poco::JSON::Object::Ptr fields = new Poco::JSON::Object;
  fields->set("callId", std::string(callId));
  return fields;
}

}  // namespace

std::string CJsonHelper::GetRegisterRequest() {
  Poco::JSON::Object::Ptr fields = new Poco::JSON::Object;
  fields->set("applicationId", std::string(kApplicationId));
  return request("vnd.avaya.clientresources.RegisterRequest.v1", fields);
}

std::string CJsonHelper::GetAcceptRequest(std::string_view callId) {
  return request("vnd.avaya.clientresources.call.AcceptRequest.v1", withCallId(callId));
}

std::string CJsonHelper::GetTerminateRequest(std::string_view callId) {
  return request("vnd.avaya.clientresources.call.TerminateRequest.v1", withCallId(callId));
}

std::string CJsonHelper::GetHoldRequest(std::string_view callId, bool held) {
  auto fields = withCallId(callId);
  fields->set("held", std::string(held ? "true" : "false"));
  return request("vnd.avaya.clientresources.call.HoldRequest.v1", fields);
}

std::string CJsonHelper::GetMuteRequest(std::string_view callId, bool muted) {
  auto fields = withCallId(callId);
  fields->set("muted", std::string(muted ? "true" : "false"));
  return request("vnd.avaya.clientresources.call.MuteRequest.v1", fields);
}

std::string CJsonHelper::GetCreateRequest(std::string_view remotePartyNumber) {
  Poco::JSON::Object::Ptr fields = new Poco::JSON::Object;
  fields->set("remotePartyNumber", std::string(remotePartyNumber));
  return request("vnd.avaya.clientresources.call.CreateRequest.v1", fields);
}

std::string CJsonHelper::GetIgnoreCallRequest(std::string_view callId) {
  return request("vnd.avaya.clientresources.call.IgnoreCall.v1", withCallId(callId));
}

bool CJsonHelper::GetEquinoxMessage(const std::string& text, EquinoxMessage& message) const {
  try {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var parsed = parser.parse(text);
    if (parsed.isEmpty()) return false;
    const auto top = parsed.extract<Poco::JSON::Object::Ptr>();
    if (top.isNull()) return false;
    for (const auto& [key, kind] : kTypeKeys) {
      if (!top->has(key)) continue;
      message.messageType = kind;
      switch (kind) {
        case kMessageError: return PareseEquinoxErrorMsg(top, m_logger, message);
        case kMessageCallEvents: return PareseEquinoxCallEventMsg(top->getObject(key), m_logger, message);
        default: return true;
      }
    }
    message.messageType = kMessageNone;
    return false;
  } catch (const Poco::Exception& e) {
    log("GetEquinoxMessage", __LINE__, "Parsing failed with exception : " + e.displayText());
  } catch (const std::exception& e) {
    log("GetEquinoxMessage", __LINE__, "Parsing failed with exception : " + std::string(e.what()));
  }
  return parseSecond(text, message);
}

bool CJsonHelper::parseSecond(const std::string& text, EquinoxMessage& message) const {
  nlohmann::json top;
  try {
    // Comments are read, as by the second parser of the web listener.
    top = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const std::exception& e) {
    log("GetEquinoxMessage", __LINE__, "Parsing failed with exception " + std::string(e.what()));
    return false;
  }
  if (!top.is_object()) return false;
  for (const auto& [key, kind] : kTypeKeys) {
    if (!top.contains(key)) continue;
    message.messageType = kind;
    if (kind == kMessageError) return false;
    if (kind != kMessageCallEvents) return true;
    const auto& event = top[key];
    if (!event.is_object() || !event.contains(kCallKey) || !event[kCallKey].is_object()) return false;
    const auto& call = event[kCallKey];
    try {
      return readCallFields(message, [&](const char* field) -> std::optional<std::string> {
        if (!call.contains(field)) return std::nullopt;
        return textOf(call[field]);
      });
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

bool PareseEquinoxCallEventMsg(const Poco::JSON::Object::Ptr& object, const std::shared_ptr<loghub::ILogHub>& logger,
                               EquinoxMessage& message) {
  if (object.isNull()) {
    logWith(logger, "PareseEquinoxCallEventMsg", __LINE__, "Poco Message object is null");
    return false;
  }
  const auto call = object->getObject(kCallKey);
  if (call.isNull()) return false;
  try {
    return readCallFields(message, [&](const char* field) -> std::optional<std::string> {
      if (!call->has(field)) return std::nullopt;
      return call->get(field).convert<std::string>();
    });
  } catch (const Poco::Exception& e) {
    logWith(logger, "PareseEquinoxCallEventMsg", __LINE__, "Recieved exception : " + e.displayText());
  } catch (const std::exception& e) {
    logWith(logger, "PareseEquinoxCallEventMsg", __LINE__, "Recieved exception : " + std::string(e.what()));
  }
  return false;
}

bool PareseEquinoxErrorMsg(const Poco::JSON::Object::Ptr& object, const std::shared_ptr<loghub::ILogHub>& logger,
                           EquinoxMessage& message) {
  if (object.isNull()) {
    logWith(logger, "PareseEquinoxErrorMsg", __LINE__, "Poco Message object is null");
    return false;
  }
  const auto error = object->getObject(kErrorKey);
  if (error.isNull()) return false;
  bool read = false;
  try {
    if (error->has("errorCode")) {
      message.errorCode = std::stoi(error->get("errorCode").convert<std::string>());
      read = true;
    }
    if (error->has("errorMessage")) {
      message.errorMessage = error->get("errorMessage").convert<std::string>();
      read = true;
    }
    if (error->has("displayMessage")) {
      message.displayMessage = error->get("displayMessage").convert<std::string>();
      read = true;
    }
  } catch (const Poco::Exception& e) {
    logWith(logger, "PareseEquinoxErrorMsg", __LINE__, "Recieved exception : " + e.displayText());
    return false;
  } catch (const std::exception& e) {
    logWith(logger, "PareseEquinoxErrorMsg", __LINE__, "Recieved exception : " + std::string(e.what()));
    return false;
  }
  return read;
}

}  // namespace talv_sdk::equinoxbridge
