#pragma once
// The server side of the secure IPC channel's shared memory. One receive thread polls
// every 800 ms: when it takes the channel mutex (never waiting for it) it writes the
// queued messages into free slots, collects the slots addressed to the server, answers
// connection requests, hands every other message to the listener and drops clients
// whose alive stamp is more than 5000 ms old. Every listener call runs on that thread
// while the mutex is held. SendMessage and DisconnectClient only queue and may be
// called from any thread, the listener's calls included.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SecureIpc/CSecureIPCSharedMemLock.h"
#include "SecureIpc/ISecureIPCLogger.h"
#include "SecureIpc/SharedMemLayout.h"
#include "SecureIpc/SteadyClock.h"

namespace talv_sdk::internal::secure_ipc_server::shared_mem {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kClientAliveTimeoutMs = 5000;
inline constexpr int kPollIntervalMs = 800;

class ISharedMemIPCServer {
 public:
  virtual ~ISharedMemIPCServer() = default;
  // True when the message was queued.
  virtual bool SendMessage(const Bytes& clientId, const Bytes& data) = 0;
  virtual void DisconnectClient(const Bytes& clientId) = 0;
};

class ISharedMemIPCServerListener {
 public:
  virtual ~ISharedMemIPCServerListener() = default;
  virtual void OnClientConnectionStatusChanged(const Bytes& clientId, bool connected, int ipcVersion) = 0;
  virtual void OnMessageReceived(const Bytes& clientId, const Bytes& data) = 0;
};

struct SharedMemOptions {
  std::string sharedMemoryName;
  std::string mutexName;
  unsigned objectMode = 0600;
  const secure_ipc::ISteadyClock* clock = nullptr;  // the system's monotonic clock when null
  bool startThread = true;                          // tests drive RunPass themselves
};

// The 35-character text of a client id: four groups of eight lower-case hex digits.
std::string FormatClientId(const Bytes& clientId);

class CSharedMemIPCServer : public ISharedMemIPCServer {
 public:
  CSharedMemIPCServer(ISharedMemIPCServerListener& listener, secure_ipc::ISecureIPCLogger* logger,
                      SharedMemOptions options);
  ~CSharedMemIPCServer() override;
  CSharedMemIPCServer(const CSharedMemIPCServer&) = delete;
  CSharedMemIPCServer& operator=(const CSharedMemIPCServer&) = delete;

  bool SendMessage(const Bytes& clientId, const Bytes& data) override;
  void DisconnectClient(const Bytes& clientId) override;

  // One cycle of the receive thread after its wait (the thread's body calls this).
  void RunPass();
  bool IsMapped() const { return m_base != nullptr; }
  bool LegacyClientSeen() const { return m_legacyClient; }

 private:
  struct Holder;
  void OpenSharedMemory();
  void CreateSharedMemory();
  void MapSharedMemory(bool created);
  void ReceiveThread();
  void ProcessSharedMemory();
  void SendDataToClient(const SharedMemMessage& record);
  void ReadClientDataFromSharedMemory(std::vector<SharedMemMessage>& collected);
  void ProcessClientMessages(const std::vector<SharedMemMessage>& collected);
  void CheckClientsAlive();
  void RemoveClient(const Bytes& clientId);
  void ClearClientMessages(const Bytes& clientId);
  void stampLockTime();
  void log(int level, const std::string& text) const {
    if (m_logger) m_logger->WriteLog(level, text);
  }

  ISharedMemIPCServerListener& m_listener;
  secure_ipc::ISecureIPCLogger* m_logger;
  SharedMemOptions m_options;
  const secure_ipc::ISteadyClock& m_clock;
  std::unique_ptr<Holder> m_holder;
  SharedMemLayout* m_base = nullptr;
  bool m_stop = false;
  std::mutex m_waitMutex;
  std::condition_variable m_wait;
  secure_ipc::CSecureIPCSharedMemLock m_lock;
  std::mutex m_outboxMutex;
  std::deque<SharedMemMessage> m_outbox;
  std::atomic<bool> m_legacyClient{false};
  std::thread m_thread;  // last: started when everything else exists, joined first
};

}  // namespace talv_sdk::internal::secure_ipc_server::shared_mem
