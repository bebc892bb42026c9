#pragma once
// The agent's end of the UI protocol: each received UI message becomes one call of an
// agent entry point and its immediate reply; each agent UI callback becomes a frame.
// ResolveMessage runs on the IPC server's thread; uiCallback on whichever agent thread
// raises it, also while ResolveMessage runs. The only shared state is the sending
// interface (not owned; the service keeps the server alive while it is set), the
// shutdown hook and the device-list refresh, which runs on a thread of its own. One instance per process, a container single instance; building it
// starts the agent.
#include <cpprest/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "CoreUtil/ILogHub.h"
#include "IpcHub/IIPCMessageHandler.h"
#include "IpcHub/IIPCServerCommIntf.h"

namespace ulvor::ulvorlink {

class CAppMessageHandler : public IIPCMessageHandler {
 public:
  CAppMessageHandler();
  ~CAppMessageHandler() override;
  CAppMessageHandler(const CAppMessageHandler&) = delete;
  CAppMessageHandler& operator=(const CAppMessageHandler&) = delete;

  bool ResolveMessage(web::json::value message) override;
  bool setCallbackInterface(IIPCServerCommIntf* sender) const override;

  // The one sending operation: {"MessageID", "MessageType"} plus "Data" parsed from the
  // text when it is not empty. Without a sending interface the frame is dropped.
  static void FormJsonMessageAndSend(int messageId, int messageType, const std::string& dataText);
  // The same frame with "Data" already built: what the router makes itself goes out without
  // a trip through text.
  static void sendFrame(int messageId, int messageType, web::json::value data);

  // The UI callback the agent core raises. Callback 2002 (the device list changed) sends
  // its frame at once when none went out within the last window, else once at the end of
  // that window for all that come within it; every other callback sends its frame at once.
  static void uiCallback(int id, int value1, int value2, const std::string& data);
  // The first change goes at once, so the window only bounds how often the list goes while
  // changes keep coming (at most about 170 lists a second). A burst's complete list goes at
  // the first window's end after its last device, up to a window late: short enough that
  // this stays within the time the device library takes to read fifty devices, long enough
  // that those fifty, whose details come one after another over about 10 ms, give three
  // lists, not one per device.
  static constexpr std::chrono::milliseconds kDeviceListRefreshWindow{6};

  // Run on callback MSG_IPC_UI_CB_SHUTDOWN_DONE (the agent has shut down), after sending has stopped: the
  // program ends itself in order from there (the service sets it at its start, to stop as
  // on STOP, and clears it at its end). Without a hook the callback only stops sending.
  static void setShutdownDoneHandler(std::function<void()> handler);

  static void SendDeviceDetails();
  static std::string GetForceUpdateDetails(int messageId, int messageType);
  static void SendToggleStatus(int messageId, int messageType, int status);
  static void sendUIElementStatus(int messageId, int messageType, std::string_view deviceIds, int status);
  web::json::value SendDeviceEnumerationStatus();
  void StartupStatus(int messageId, int messageType);

 private:
  void AutoUpadteAck(int messageId, int messageType, const web::json::value& data);
  void WaitforPostponeAck(int messageId, int messageType, const web::json::value& data);
  void ExportAttachmentAck(int messageId, int messageType, const web::json::value& data);
  void ApplyConfigAck(int messageId, int messageType, const web::json::value& data);
  void ResetUserConfigAck(int messageId, int messageType, const web::json::value& data);
  void SendNewFWversion(int messageId, int messageType, const web::json::value& data);
  void ConfigVPupdateAck(int messageId, int messageType, const web::json::value& data);
  void SendConfigAck(int messageId, int messageType, const web::json::value& data);
  void ProceedWithUpdate(int messageId, int messageType, const web::json::value& data);
  void VideoDeviceResetConfigAck(int messageId, int messageType, const web::json::value& data);
  void ApplyPanTiltVideoConfig(int messageId, int messageType, const web::json::value& data);
  void CheckForUpdatesAck(int messageId, int messageType);
  void UpdateFromFileAck(int messageId, int messageType);
  void SendAboutDetails(int messageId, int messageType);
  void SendNewAgentInfo(int messageId, int messageType);
  void ConnectToServiceAck(int messageId, int messageType);
  void UpdateUserAndProxyDetails(const web::json::value& data);

  // Runs a handler body, logging what it lets escape under the handler's own context:
  // system and bad-exception errors always, JSON errors when jsonToo.
  template <typename Body>
  void guarded(const char* name, bool jsonToo, Body body);

  std::shared_ptr<ILogHub> m_logHub;
};

}  // namespace ulvor::ulvorlink
