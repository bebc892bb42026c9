#pragma once
// The agent's UI server: a TLS websocket that serves one UI connection at a time and
// hands its JSON messages to a message handler on the server's own thread. Created by
// CIPCFactory; the creator's shared pointer keeps the object (and the sending interface
// it hands out) alive.
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>

namespace ulvor::ulvorlink {

class IIPCMessageHandler;
class IIPCServerCommIntf;

enum eIPCServerType : std::int32_t {
  IPC_SERVER_TYPE_NONE = 0,
  IPC_SERVER_TYPE_UI = 1,  // the only type that yields a server
};

class IIPCServerInterface {
 public:
  virtual ~IIPCServerInterface() = default;
  // Keeps the handler and starts serving on the server's thread; returns 0 at once.
  // Called once; the server is not restarted after it stopped or failed.
  virtual int start(std::shared_ptr<IIPCMessageHandler> handler) = 0;
  // Stops the server's I/O loop; 0 on success, 1 when stopping failed.
  virtual int stopServer() = 0;
  // A pointer into this object, valid while it lives.
  virtual IIPCServerCommIntf* getCommInterface() = 0;
  // True once the server thread has ended because it could not serve (bad address or
  // port, the port taken, the I/O loop failing): the supervisor should make a new one.
  virtual bool hasFailed() const = 0;
  // Calls `notice` once the server has failed (on the server's thread; at once when it
  // already has), so a supervisor can sleep until then. Replaces an earlier notice.
  virtual void setFailureNotice(std::function<void()> notice) = 0;
  // Waits until the server listens (true) or has failed or stopped (false).
  virtual bool waitListening(std::chrono::milliseconds timeout) const = 0;
  // "address:port" the server listens on; empty until it listens.
  virtual std::string listeningEndpoint() const = 0;
};

}  // namespace ulvor::ulvorlink
