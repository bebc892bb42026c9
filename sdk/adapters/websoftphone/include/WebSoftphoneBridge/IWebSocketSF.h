#pragma once
// What a websocket softphone's call-control listener asks of its adapter.
namespace talv_sdk::websocketsfadapter {

class IWebSocketSF {
 public:
  virtual ~IWebSocketSF() = default;
  // Advances the connection's request id and returns the new value, for a request that
  // the softphone answers with that id.
  virtual int GetNextResponseID() = 0;
  // Whether the hub marked this softphone as the user's preferred one.
  virtual bool GetPreferredSPStatus() = 0;
};

}  // namespace talv_sdk::websocketsfadapter
