#pragma once
// A TLS websocket client of the IPC transport for other programs. It connects to the
// endpoint the settings "TALV_IP" and "TALV_PORT" name, checks the server's certificate
// against the CA or pinned certificate "TALV_CA_PEM" (its text) or "TALV_CA_FILE" (its
// file), read anew at each attempt, and passes each received text
// frame to its listener. Each connection attempt runs on a thread of the client's own,
// which also runs the listener's calls; destroying the client stops and joins it.
#include <cstdint>
#include <string>

namespace ulvor::ulvorlink {

enum eIPCClientType : std::int32_t {
  IPC_CLIENT_TYPE_WS = 0,  // the only client type
};

// Implemented by the client's creator; called on the client's connection thread.
class IIPCClientListener {
 public:
  virtual ~IIPCClientListener() = default;
  virtual void OnMessageReceived(const std::string& payload) = 0;
  virtual void OnConnectionClosed() = 0;
};

class IIPCClientInterface {
 public:
  virtual ~IIPCClientInterface() = default;
  // Starts a connection attempt on a new thread; returns 0.
  virtual int start() = 0;
  // Closes the connection with code 1000 and reason "done"; 0 on success, 1 when there
  // is no connection to close.
  virtual int close() = 0;
  // Sends the text as one text frame; 0 when sent, 1 when refused (also when not open).
  virtual int sendDataToServer(const std::string& text) = 0;
  virtual bool IsConnectionReady() = 0;
  // Ends the current attempt and starts a new one on a new thread.
  virtual void ReInitalizeWebSocket() = 0;
};

}  // namespace ulvor::ulvorlink
