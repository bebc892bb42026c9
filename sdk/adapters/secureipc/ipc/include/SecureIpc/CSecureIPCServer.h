#pragma once
// The secure IPC server: between the shared-memory transport and its listener (the
// adapter factory). It keeps one cryptor per connected client, decrypts and decodes
// what the clients send, and encodes, encrypts and queues what the adapters send.
// One per process, made by GetInstance and torn down by DestroyInstance. Listener
// calls arrive on the transport's receive thread; SendMessage may be called from any
// thread. No lock of the server is held while it calls out.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SecureIpc/CCryptor.h"
#include "SecureIpc/CIPCMessage.h"
#include "SecureIpc/CJsonMessageUtil.h"
#include "SecureIpc/CSharedMemIPCServer.h"
#include "SecureIpc/ISecureIPCLogger.h"
#include "SecureIpc/SecureIpcSettings.h"

namespace talv_sdk::internal::secure_ipc_version {

class CSecureIPCVersion {
 public:
  virtual ~CSecureIPCVersion() = default;
  static std::string GetVersion();
};

}  // namespace talv_sdk::internal::secure_ipc_version

namespace talv_sdk::internal::secure_ipc_server {

using Bytes = std::vector<std::uint8_t>;

class ISecureIPCServerListener {
 public:
  virtual ~ISecureIPCServerListener() = default;
  virtual void OnClientConnectionStatusChanged(const Bytes& clientId, bool connected) = 0;
  virtual void OnMessageReceived(const Bytes& clientId, const secure_ipc::CIPCMessage& message) = 0;
};

class ISecureIPCServer {
 public:
  virtual ~ISecureIPCServer() = default;
  virtual std::string GetIPCLibraryVersion() = 0;
  // True when the message was encoded, encrypted and queued for the client.
  virtual bool SendMessage(const Bytes& clientId, const secure_ipc::CIPCMessage& message) = 0;
  virtual void DisconnectClient(const Bytes& clientId) = 0;
  virtual void DestroyInstance() = 0;
};

class CSecureIPCServer : public ISecureIPCServer, public shared_mem::ISharedMemIPCServerListener {
 public:
  // The process's server, made with these arguments on first use; later calls ignore
  // theirs. The transport's clock is the system's monotonic clock.
  // The server shares the logger, so its parts may log for as long as any holder
  // keeps it.
  static std::shared_ptr<ISecureIPCServer> GetInstance(ISecureIPCServerListener& listener,
                                                       std::shared_ptr<secure_ipc::ISecureIPCLogger> logger,
                                                       const secure_ipc::SecureIpcSettings& settings);

  CSecureIPCServer(ISecureIPCServerListener& listener, std::shared_ptr<secure_ipc::ISecureIPCLogger> logger,
                   const secure_ipc::SecureIpcSettings& settings);
  ~CSecureIPCServer() override;

  std::string GetIPCLibraryVersion() override;
  bool SendMessage(const Bytes& clientId, const secure_ipc::CIPCMessage& message) override;
  void DisconnectClient(const Bytes& clientId) override;
  void DestroyInstance() override;

  void OnClientConnectionStatusChanged(const Bytes& clientId, bool connected, int ipcVersion) override;
  void OnMessageReceived(const Bytes& clientId, const Bytes& data) override;

 private:
  std::shared_ptr<secure_ipc::ICryptor> FindCryptor(const Bytes& clientId);

  ISecureIPCServerListener* m_listener;
  std::shared_ptr<secure_ipc::ISecureIPCLogger> m_logger;  // first: every part below borrows it
  secure_ipc::KeyConstants m_keys;
  std::mutex m_partsMutex;  // guards the two pointers below, never held across a call out
  std::shared_ptr<secure_ipc::CJsonMessageUtil> m_codec;
  std::shared_ptr<shared_mem::CSharedMemIPCServer> m_transport;
  std::mutex m_cryptorMutex;  // guards the list only
  std::map<Bytes, std::shared_ptr<secure_ipc::ICryptor>> m_cryptors;
};

}  // namespace talv_sdk::internal::secure_ipc_server
