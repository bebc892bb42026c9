#pragma once
// The UI adapter's TLS websocket endpoint: one listening socket, an event loop on a
// thread of its own, and every server event forwarded to the handler its owner set.
// Send, RequestHandled, CloseConnection and DoesConnectionHandleExist may be called from any
// thread.
// Slot order is part of the contract.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "UiBridge/WsTypes.h"

namespace talv_sdk::uibridge {

using ConnectionEventHandler = std::function<void(ConnectionHandle)>;
using TLSInitEventHandler = std::function<SslContextPtr(ConnectionHandle)>;
using MessageEventHandler = std::function<void(ConnectionHandle, MessagePtr)>;

class IWebSocketServer {
 public:
  virtual ~IWebSocketServer() = default;
  virtual bool StartListening(std::string& errorText) = 0;
  virtual void StopListening() = 0;
  virtual void Reset() = 0;
  virtual void OnHTTPS(const ConnectionHandle& hdl) = 0;
  virtual void OnOpen(const ConnectionHandle& hdl) = 0;
  virtual void OnClose(const ConnectionHandle& hdl) = 0;
  virtual void OnWSSMessage(const ConnectionHandle& hdl, MessagePtr message) = 0;
  virtual void OnFail(const ConnectionHandle& hdl) = 0;
  virtual void Send(const ConnectionHandle& hdl, const std::string& text) = 0;
  virtual SslContextPtr OnTLSInit(const ConnectionHandle& hdl) = 0;
  virtual bool DoesConnectionHandleExist(const ConnectionHandle& hdl) = 0;
  virtual void CloseConnection(const ConnectionHandle& hdl) = 0;
  virtual void SetOpenHandler(ConnectionEventHandler handler) = 0;
  virtual void SetCloseHandler(ConnectionEventHandler handler) = 0;
  virtual void SetFailHandler(ConnectionEventHandler handler) = 0;
  virtual void SetMessageHandler(MessageEventHandler handler) = 0;
  virtual void SetHttpHandler(ConnectionEventHandler handler) = 0;
  virtual void SetTLSInitHandler(TLSInitEventHandler handler) = 0;
  // Empty before the first start, after a stop and after the loop failed.
  virtual std::shared_ptr<WsServer> GetServer() = 0;
  // One of the connection's requests is taken to wait to be handled, told by its client from the
  // connection's message handler: while kMaxWaitingRequests wait, or while its answers wait
  // unsent, the server reads no more of the connection after this read (platform/wsclientbound).
  virtual void RequestRead(const ConnectionHandle& hdl) = 0;
  // One of them is handled (or dropped), from any thread: reading resumes when both fall back.
  virtual void RequestHandled(const ConnectionHandle& hdl) = 0;
};

}  // namespace talv_sdk::uibridge
