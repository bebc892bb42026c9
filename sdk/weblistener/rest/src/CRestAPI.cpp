#include "WebCallWatcher/CRestAPI.h"

#include <algorithm>
#include <iostream>
#include <istream>
#include <sstream>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include "SecondJsonParser.h"
#include "WcwStrings.h"

namespace {

using WebCallWatcher::detail::IntegerForm;
using WebCallWatcher::detail::TextForm;

enum class CopyAs { Text, Integer, Direction };

struct CopiedKey {
  const char* key;
  CopyAs as;
};

// The keys a body taken only by the second parser keeps, in the order they are copied.
constexpr CopiedKey kCopiedKeys[] = {
    {"Event", CopyAs::Text},
    {"EventType", CopyAs::Text},
    {"SPName", CopyAs::Text},
    {"CallDirection", CopyAs::Direction},
    {"SPIconImage", CopyAs::Text},
    {"RedialSupport", CopyAs::Text},
    {"OffHookSupport", CopyAs::Text},
    {"MuteSupport", CopyAs::Text},
    {"AudioDeviceChangesSupport", CopyAs::Text},
    {"DNDOption", CopyAs::Text},
    {"CallPlacedTo", CopyAs::Text},
    {"CallID", CopyAs::Integer},
    {"IDForResponse", CopyAs::Integer},
    {"ReturnCode", CopyAs::Integer},
    {"Mute", CopyAs::Text},
    {"LogFileName", CopyAs::Text},
    {"HeadsetPath", CopyAs::Text},
    {"HSSTATUS", CopyAs::Integer},
    {"ConfID", CopyAs::Integer},
};

// Copies the listed keys present in `value`; a value that is no integer where one is
// wanted throws and ends the copy with what was copied so far.
bool _CopyJsonFields(Poco::SharedPtr<Poco::JSON::Object> object, const nlohmann::json& value) {
  try {
    if (!value.is_object()) return true;
    for (const auto& entry : kCopiedKeys) {
      const auto found = value.find(entry.key);
      if (found == value.end()) continue;
      switch (entry.as) {
        case CopyAs::Text:
          object->set(entry.key, TextForm(*found));
          break;
        case CopyAs::Integer:
          object->set(entry.key, IntegerForm(*found));
          break;
        case CopyAs::Direction: {
          const auto text = TextForm(*found);
          if (text == "Incoming" || text == "Outgoing") object->set(entry.key, text);
          break;
        }
      }
    }
    return true;
  } catch (const Poco::Exception& e) {
    std::cout << e.name() << std::endl;
    return false;
  }
}

}  // namespace

CRestAPI::CRestAPI(const std::string& word) : _strRestAPI(word) { _CalculateRestAPIValue(); }

CRestAPI::~CRestAPI() = default;

void CRestAPI::AddChildAPI(std::shared_ptr<CRestAPI> child) {
  if (std::find(_vecChildAPIs.begin(), _vecChildAPIs.end(), child) != _vecChildAPIs.end()) return;
  _vecChildAPIs.push_back(std::move(child));
}

void CRestAPI::RemoveChildAPI(std::shared_ptr<CRestAPI> child) {
  const auto found = std::find(_vecChildAPIs.begin(), _vecChildAPIs.end(), child);
  if (found != _vecChildAPIs.end()) _vecChildAPIs.erase(found);
}

const std::string& CRestAPI::GetRestAPI() const { return _strRestAPI; }

std::string CRestAPI::GetRestAPIL() { return WebCallWatcher::detail::ToLowerCopy(_strRestAPI); }

int CRestAPI::GetRestAPIValue() const { return _iRestAPIValue; }

int CRestAPI::GetLoweStringValue(const std::string& word) {
  int value = 0;
  for (const char c : WebCallWatcher::detail::ToLowerCopy(word)) value += static_cast<signed char>(c);
  return value;
}

void CRestAPI::_CalculateRestAPIValue() { _iRestAPIValue = GetLoweStringValue(_strRestAPI); }

void CRestAPI::HandleRequest(std::string& path, std::string& query, Poco::Net::HTTPServerRequest& request,
                             Poco::Net::HTTPServerResponse& response) {
  if (!path.empty()) {
    const auto slash = path.find('/');
    std::string segment;
    if (slash != std::string::npos) {
      if (slash == 0) return;
      // A segment in front of a slash is compared as written, so only lower case matches.
      segment = path.substr(0, slash);
      path = path.substr(slash + 1);
    } else {
      segment = WebCallWatcher::detail::ToLowerCopy(path);
      path.clear();
    }
    const int value = GetLoweStringValue(segment);
    for (const auto& child : _vecChildAPIs) {
      if (child->GetRestAPIValue() == value && child->GetRestAPIL() == segment) {
        child->HandleRequest(path, query, request, response);
        return;
      }
    }
    return;
  }
  const std::string& method = request.getMethod();
  if (method == "GET") HandleGET(query, request, response);
  else if (method == "POST") HandlePOST(query, request, response);
  else if (method == "PUT") HandlePUT(query, request, response);
  else if (method == "DELETE") HandleDELETE(query, request, response);
}

bool CRestAPI::HandlePOST(std::string&, Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&) { return false; }
bool CRestAPI::HandlePUT(std::string&, Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&) { return false; }
bool CRestAPI::HandleDELETE(std::string&, Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&) {
  return false;
}
bool CRestAPI::HandleGET(std::string&, Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&) { return false; }

bool CRestAPI::SendResponse(Poco::Net::HTTPServerResponse& response, const Poco::Net::HTTPResponse::HTTPStatus status,
                            const WCW::WCWErrorCodes code, const std::string& errorText) const {
  response.setStatusAndReason(status, errorText);
  if (status == Poco::Net::HTTPResponse::HTTP_OK) {
    response.setContentLength(0);
    response.send().flush();
    return true;
  }
  response.setContentType("application/json");
  std::ostringstream body;
  try {
    Poco::JSON::Object object;
    object.set("ErrorID", static_cast<int>(code));
    object.set("ErrorString", errorText);
    object.stringify(body);
  } catch (const Poco::Exception& e) {
    std::cout << e.name() << std::endl;
  }
  const std::string text = body.str();
  response.setContentLength(static_cast<std::streamsize>(text.size()));
  std::ostream& out = response.send();
  out << text;
  out.flush();
  return true;
}

Poco::SharedPtr<Poco::JSON::Object> CRestAPI::_GetRequestJsonData(Poco::Net::HTTPServerRequest& request) {
  Poco::SharedPtr<Poco::JSON::Object> result;
  std::string text;
  try {
    if (!request.hasContentLength()) return result;
    const std::int64_t length = request.getContentLength64();
    if (length <= 0 || length > kMaxBodyBytes) return result;
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    request.stream().read(buffer.data(), static_cast<std::streamsize>(length));
    text = buffer.data();

    try {
      Poco::JSON::Parser parser;
      const Poco::Dynamic::Var parsed = parser.parse(text);
      if (parsed.isEmpty()) return result;
      if (parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
        const auto object = parsed.extract<Poco::JSON::Object::Ptr>();
        return Poco::SharedPtr<Poco::JSON::Object>(new Poco::JSON::Object(*object));
      }
      throw Poco::JSON::JSONException("top-level value is not an object");
    } catch (const Poco::Exception&) {
      // The second parser takes what the first refused.
    }

    try {
      const nlohmann::json parsed = WebCallWatcher::detail::ParseSecond(text);
      result = new Poco::JSON::Object();
      _CopyJsonFields(result, parsed);
    } catch (const std::exception& e) {
      std::cout << e.what() << std::endl;
    }
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  }
  return result;
}
