#pragma once
// Serves one UI client: its connection's frames become requests that wait in its own
// queue and run, one at a time and one task of the SDK executor each, on the executor's
// thread, and each is answered on the connection. A client has one task in the executor's
// queue at a time, so every client's next request comes in turn, and at most
// kMaxWaitingRequests (platform/wsclientbound) wait before the server stops reading it. Made by
// the factory for each accepted connection; held by the connection handler's list and by
// its queued task.
#include <Poco/JSON/Object.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "UiBridge/IUIClientHandler.h"
#include "UiBridge/IUIInterface.h"
#include "UiBridge/IWebSocketServer.h"
#include "UiBridge/UICCSettingsDetails.h"
#include "UiBridge/UIMessage.h"

namespace talv_sdk::uibridge {

template <typename Config>
class CULClientHandler : public IUIClientHandler<Config>,
                         public std::enable_shared_from_this<CULClientHandler<Config>> {
 public:
  using message_ptr = typename IUIClientHandler<Config>::message_ptr;

  // Takes the UI interface and the websocket server from the factory; the handle is
  // kept only while its connection is alive.
  CULClientHandler(websocketpp::connection_hdl hdl, const std::string& clientName,
                   std::shared_ptr<loghub::ILogHub> logger);
  ~CULClientHandler() override;
  CULClientHandler(const CULClientHandler&) = delete;
  CULClientHandler& operator=(const CULClientHandler&) = delete;

  // Makes the connection's frames reach this client. Called once, by whoever made the
  // client, right after making it.
  void AttachToConnection();

  std::string getClientName() override;
  void setClientName(const std::string& name);
  websocketpp::connection_hdl GetConnectionHandle() override;
  bool getAgentFlag() override;
  void setAgentFlag(bool agent);
  // On the event loop, from the connection's message handler.
  void OnWSMessage(websocketpp::connection_hdl hdl, message_ptr message) override;
  void DropRequests() override;

  // Runs one request to its end; the executor's tasks call it.
  void HandleJsonMessage(const std::string& text);

 private:
  using Message = UiBridgeMessage::UIMessage;
  using Handler = UiBridge::UIErrorCodes (CULClientHandler::*)(Message&, std::string&);
  struct CommandHandler {
    std::int32_t code;
    Handler handler;
    bool needsUiInterface;
  };
  static constexpr std::size_t kCommandCount = 13;
  static const CommandHandler kHandlers[kCommandCount];

  // The executor's task: handles the oldest waiting request, then queues itself again while
  // more wait.
  void HandleNextRequest();
  UiBridge::UIErrorCodes HandleULMessage(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes SendErrorMessage(const Message& message, const std::string& errorText, std::string& sendError);
  void GetCommonResponseFormatJson(Poco::JSON::Object& out, const Message& message) const;
  void GetCommonFormatJson(Poco::JSON::Object& out, const Message& message, const Poco::JSON::Object& data) const;
  void GetCommonFormatJson(Poco::JSON::Object& out, const Message& message, const Poco::JSON::Object::Ptr& data) const;
  // Wraps data in the response envelope and sends it to this client.
  void respond(const Message& message, const Poco::JSON::Object& data);
  // Responds with the core's JSON text parsed (an object), or {} for an empty text.
  void respondWithText(const Message& message, const std::string& text);
  void log(loghub::LogTypes type, int line, const char* method, const std::string& text) const;

  UiBridge::UIErrorCodes HandleGetNamesOfConnectedHSRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleGetDefaultSPPresenceRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleGetDefaultDeviceSettingRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleGetAvailableSPDetailsRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleSetCCSettingRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleSetDeviceStateRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleGetAppStateRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleSetQuelbSettingRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleGetQuelbSettingRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleSetDeviceUpdateRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleGetAppVersionRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleHeartBeatRequest(Message& message, std::string& errorText);
  UiBridge::UIErrorCodes HandleAgentRegisterRequest(Message& message, std::string& errorText);
  void HandleSetCCDefaultSP(const std::shared_ptr<UICCSettingsDetails>& settings,
                            const Poco::JSON::Object::Ptr& data) const;
  void HandleSetCCAudioMode(const std::shared_ptr<UICCSettingsDetails>& settings,
                            const Poco::JSON::Object::Ptr& data) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  websocketpp::connection_hdl m_connection;
  std::shared_ptr<IUIInterface> m_uiInterface;
  std::shared_ptr<IWebSocketServer> m_webSocketServer;
  // Guards the name and the agent flag, read by the notifying thread.
  mutable std::mutex m_stateMutex;
  bool m_agentFlag = false;
  std::string m_clientName;
  // Held while one request is dispatched.
  std::mutex m_requestMutex;
  // The requests read and not yet handled, oldest first: the event loop adds, the executor's
  // thread takes.
  std::mutex m_waitingMutex;
  std::deque<message_ptr> m_waiting;
  bool m_taskQueued = false;
  bool m_dropped = false;
};

extern template class CULClientHandler<websocketpp::config::asio_tls>;

}  // namespace talv_sdk::uibridge
