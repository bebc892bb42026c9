#pragma once
// One message of a websocket softphone, parsed, and the acknowledgement that answers a
// request. Both own their texts; a message is built per frame and lives for that frame.
#include <map>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <nlohmann/json.hpp>

namespace talv_sdk::wsadapter {

// "Event" names to request numbers, and the protocol versions a connection may ask for.
extern const std::map<std::string, int> s_mapWSEvents;
extern const std::vector<std::string> s_vecSupportedProtocolVersions;

inline constexpr const char* kUnnamedSoftphone = "Unnamed WS Softphone";

class WebSFMessage {
 public:
  // From either parser's object. A key that is missing keeps its field's default; a value
  // that cannot be converted ends the reading there (reported on standard output).
  explicit WebSFMessage(const Poco::JSON::Object::Ptr& json);
  explicit WebSFMessage(const nlohmann::json& json);

  const std::string& GetEvent() const { return _strEvent; }
  int GetEventID() const { return _iEventID; }
  const std::string& GetEventType() const { return _strEventType; }
  const std::string& GetSPName() const { return _strSPName; }
  const std::string& GetSPBrandName() const { return _strSPBrandName; }
  const std::string& GetSPVersion() const { return _strSPVersion; }
  const std::string& GetSPIconImage() const { return _strSPIconImage; }
  const std::string& GetRedialSupport() const { return _strRedialSupport; }
  const std::string& GetOffHookSupport() const { return _strOffHookSupport; }
  const std::string& GetMuteSupport() const { return _strMuteSupport; }
  const std::string& GetDNDOption() const { return _strDNDOption; }
  const std::string& GetCallPlacedTo() const { return _strCallPlacedTo; }
  const std::string& GetLogFileName() const { return _strLogFileName; }
  const std::string& GetHeadsetPath() const { return _strHeadsetPath; }
  const std::string& GetCallID() const { return _strCallID; }
  int GetIDForResponse() const { return _iIDForResponse; }
  int GetReturnCode() const { return _iReturnCode; }
  const std::string& GetConfID() const { return _strConfID; }
  int GetHSStatus() const { return _iHSStatus; }
  const std::string& GetProtocolVersion() const { return _strProtocolVersion; }
  const std::string& GetProductVersion() const { return _strProductVersion; }
  const std::string& GetProductName() const { return _strProductName; }
  void SetProductVersion(const std::string& version) { _strProductVersion = version; }
  void SetProductName(const std::string& name) { _strProductName = name; }
  const std::string& GetPresenceState() const { return _strPresenceState; }
  bool GetDNDStatus() const { return _bDNDStatus; }
  bool IsPresenting() const { return _strPresentingStatus == "true"; }

 private:
  template <class Reader>
  void Read(Reader& reader, bool secondOrder);

  std::string _strEvent;
  int _iEventID = -1;
  std::string _strEventType;
  std::string _strSPName = kUnnamedSoftphone;
  std::string _strSPBrandName;
  std::string _strSPVersion;
  std::string _strSPIconImage;
  std::string _strRedialSupport;
  std::string _strOffHookSupport;
  std::string _strMuteSupport;
  std::string _strDNDOption;
  std::string _strCallPlacedTo;
  std::string _strLogFileName;
  std::string _strHeadsetPath;
  std::string _strCallID;
  int _iIDForResponse = 0;
  int _iReturnCode = 1;
  std::string _strConfID;
  int _iHSStatus = -1;
  std::string _strProtocolVersion = "1.0";
  std::string _strProductVersion;
  std::string _strProductName;
  std::string _strPresenceState;
  bool _bDNDStatus = false;
  std::string _strPresentingStatus;
};

class WebSFAcknowledgement {
 public:
  // Empty texts are ignored by every text setter.
  void SetEvent(const std::string& event);
  void SetCallID(const std::string& id);
  void SetConfID(const std::string& id);
  void SetHeadsetPath(const std::string& path);
  void SetProductVersion(const std::string& version);
  void SetProductName(const std::string& name);
  // After SetEvent: an accepted call never carries a headset status.
  void SetHSStatus(int status);
  void SetReturnCode(int code) { _iReturnCode = code; }
  // One compact JSON object, keys in byte order.
  std::string ToJSON() const;

 private:
  std::string _strEvent;
  std::string _strEventType = "Acknowledgement";
  std::string _strHeadsetPath;
  std::string _strCallID;
  int _iReturnCode = 0;
  std::string _strConfID;
  int _iHSStatus = -1;
  std::string _strProductVersion;
  std::string _strProductName;
};

}  // namespace talv_sdk::wsadapter
