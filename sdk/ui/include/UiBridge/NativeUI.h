#pragma once
// Builds the core's notifications in the UI envelope and hands each to the connection
// handler, which sends it to the UI clients. Made once by the factory after the
// connection handler; every operation runs on its caller's thread.
#include <Poco/JSON/Object.h>

#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "UiSupport/INativeUI.h"
#include "UiBridge/IUIConnectionHandler.h"

namespace talv_sdk::uibridge {

// The notifications' event names, numbered.
enum UIEventType : int {
  MSG_CC_State_Changed = 0,
  MSG_CC_HS_Connection_Change = 1,
  MSG_CC_APP_Terminated = 2,
  MSG_CC_Default_SP_Changed = 3,
  MSG_CC_SF_List_Changed = 4,
  MSG_CC_SFStatus_Changed = 5,
  MSG_CC_SF_NEW_MESSAGE = 6,
  MSG_CC_SETTINGS_CHANGED = 7,
  MSG_CC_CALL_DETAILS = 8,
};

// The event's text; any other number gives "MSG_CC_None".
std::string GetEventTypeName(int eventType);
// The icon state's text; any other value gives "HSIconStateNone".
std::string GetIconStateName(int iconState);

class NativeUI : public INativeUI {
 public:
  // Takes the connection handler from the factory.
  explicit NativeUI(std::shared_ptr<loghub::ILogHub> logger);
  ~NativeUI() override;
  NativeUI(const NativeUI&) = delete;
  NativeUI& operator=(const NativeUI&) = delete;

  bool StartUIListener(std::string& errorText) override;
  void StopUIListener() override;
  void HSIconStateChanged(UiSupport::HSIconState state) override;
  void CCSettingsChanged(const std::string& settings) override;
  void QuelbSettingsChanged(const std::string& settings) override;
  void SoftphoneConnChanged(std::vector<UiSupport::UISoftphonepDetails> softphones) override;
  void HeadsetConnChanged(bool connected, const talv_sdk::HeadsetInfo& headset) override;
  void CallControlTerminated() override;
  void DefaultSoftphoneChanged(const std::string& softphoneName) override;
  void SendConnectedHSListToUI(const std::vector<talv_sdk::HeadsetInfo>& headsets) override;
  void SendAvailableSPListToUI(std::vector<UiSupport::UISoftphonepDetails> softphones) override;
  void SendApplicationStateToUI(int state) override;
  void SendSPPresenceStateToUI(const std::string& deviceInstanceId, const std::string& presence) override;
  void SendSFNewMessageDetailsToUI(const std::string& deviceInstanceId) override;
  void SendCallDetailsToUI(const std::string& softphoneName, const std::string& deviceName,
                           const std::string& deviceInstanceId, const std::string& callDirection,
                           const std::string& startTime, const std::string& endTime) override;

  // What the three keeping operations were last given ("" before).
  std::string ConnectedHeadsetsText() const;
  std::string AvailableSoftphonesText() const;
  std::string ApplicationStateText() const;

 private:
  void GetCommonFormatJson(Poco::JSON::Object& out, const std::string& eventType, Poco::JSON::Object& data) const;
  std::string GetBusylightState(const std::string& presence) const;
  // Wraps data in the envelope, writes it and hands it to the connection handler.
  void notify(UIEventType event, Poco::JSON::Object& data, const char* loggingMethod, int line) const;
  void log(int line, const char* method, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<IUIConnectionHandler> m_connectionHandler;
  mutable std::mutex m_keptMutex;
  std::string m_connectedHeadsets;
  std::string m_availableSoftphones;
  std::string m_applicationState;
};

}  // namespace talv_sdk::uibridge
