#include "SecureIpc/CSharedMemIPCServer.h"

#include <pthread.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include "platform/peercred/peer_policy.h"

namespace talv_sdk::internal::secure_ipc_server::shared_mem {
namespace bip = boost::interprocess;
using namespace secure_ipc;

namespace {

bool sameId(const std::uint8_t* a, const std::uint8_t* b) { return std::memcmp(a, b, kClientIdLength) == 0; }
bool isServerId(const std::uint8_t* id) { return sameId(id, reinterpret_cast<const std::uint8_t*>(kServerId.data())); }
bool sameId(const std::uint8_t* a, const Bytes& b) { return b.size() == kClientIdLength && sameId(a, b.data()); }

std::int64_t loadTime(std::int64_t& field) { return std::atomic_ref<std::int64_t>(field).load(); }
void storeTime(std::int64_t& field, std::int64_t value) { std::atomic_ref<std::int64_t>(field).store(value); }

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

std::string FormatClientId(const Bytes& clientId) {
  std::string out;
  for (std::size_t i = 0; i < clientId.size(); ++i) {
    if (i != 0 && i % 4 == 0) out += '-';
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", clientId[i]);
    out += digits;
  }
  return out;
}

struct CSharedMemIPCServer::Holder {
  bip::shared_memory_object object;
  bip::mapped_region region;
  ~Holder() { region = bip::mapped_region(); }
};

CSharedMemIPCServer::CSharedMemIPCServer(ISharedMemIPCServerListener& listener, ISecureIPCLogger* logger,
                                         SharedMemOptions options)
    : m_listener(listener),
      m_logger(logger),
      m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : SystemSteadyClock()),
      m_holder(std::make_unique<Holder>()),
      m_lock(m_options.mutexName, logger, m_clock, m_options.objectMode) {
  try {
    OpenSharedMemory();
  } catch (const bip::interprocess_exception& e) {
    if (e.get_error_code() == bip::not_found_error) {
      CreateSharedMemory();
    } else {
      log(kIpcLogError, std::string("Exception on shared memory open/create:") + e.what());
    }
  }
  if (m_options.startThread) m_thread = std::thread([this] { ReceiveThread(); });
}

CSharedMemIPCServer::~CSharedMemIPCServer() {
  log(kIpcLogInfo, "[CSharedMemIPCServer] destructor start");
  {
    std::lock_guard lock(m_waitMutex);
    m_stop = true;
  }
  m_wait.notify_one();
  if (m_thread.joinable()) m_thread.join();
  if (!m_legacyClient) {
    log(kIpcLogInfo, "[CSharedMemIPCServer] Remove SecureIPC Shared Memory");
    bip::shared_memory_object::remove(m_options.sharedMemoryName.c_str());
  }
  log(kIpcLogInfo, "[CSharedMemIPCServer] destructor end");
}

void CSharedMemIPCServer::OpenSharedMemory() {
  log(kIpcLogInfo, "Open shared memory for secure IPC");
  m_holder->region = bip::mapped_region();
  m_holder->object = bip::shared_memory_object(bip::open_only, m_options.sharedMemoryName.c_str(), bip::read_write);
  // An object another user made is not ours to talk through.
  const auto owner = ulvor::platform::peercred::processPeerPolicy().checkOwner(m_holder->object.get_mapping_handle().handle);
  if (!owner.allowed) throw bip::interprocess_exception(ulvor::platform::peercred::refusalText(owner).c_str());
  MapSharedMemory(false);
}

void CSharedMemIPCServer::CreateSharedMemory() {
  log(kIpcLogInfo, "Create shared memory for secure IPC");
  try {
    bip::permissions perm(m_options.objectMode);
    m_holder->region = bip::mapped_region();
    m_holder->object =
        bip::shared_memory_object(bip::create_only, m_options.sharedMemoryName.c_str(), bip::read_write, perm);
    // The mode is set whatever the umask says; an opened object keeps its own.
    ::fchmod(m_holder->object.get_mapping_handle().handle, static_cast<mode_t>(m_options.objectMode));
    MapSharedMemory(true);
  } catch (const bip::interprocess_exception& e) {
    log(kIpcLogError, std::string("Exception on shared memory open/create:") + e.what());
  }
}

void CSharedMemIPCServer::MapSharedMemory(bool created) {
  log(kIpcLogInfo, std::string("Message Queue shared mem: ") + (created ? "Created" : "Opened"));
  m_holder->object.truncate(static_cast<bip::offset_t>(kSharedMemSize));
  m_holder->region = bip::mapped_region(m_holder->object, bip::read_write, 0, kSharedMemSize);
  auto* base = static_cast<SharedMemLayout*>(m_holder->region.get_address());
  if (created) std::memset(static_cast<void*>(base), 0, kSharedMemSize);
  m_base = base;
}

void CSharedMemIPCServer::ReceiveThread() {
  pthread_setname_np(pthread_self(), "secure-ipc");
  log(kIpcLogInfo, "[CSharedMemIPCServer-shared mem process]thread start");
  for (;;) {
    try {
      std::unique_lock lock(m_waitMutex);
      if (m_wait.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs), [this] { return m_stop; })) {
        log(kIpcLogInfo, "thread exit notification from main thread");
      } else {
        lock.unlock();
        RunPass();
      }
    } catch (const bip::interprocess_exception& e) {
      log(kIpcLogError, std::string("Exception in CSharedMemIPCServert-ReceiveThread: ") + e.what());
    }
    std::lock_guard lock(m_waitMutex);
    if (m_stop) break;
  }
  log(kIpcLogInfo, "[CSharedMemIPCServer-shared mem process]thread End");
}

void CSharedMemIPCServer::stampLockTime() {
  if (m_base) storeTime(m_base->lockTime, m_clock.NowMs());
}

void CSharedMemIPCServer::RunPass() {
  if (m_base) storeTime(m_base->serverAliveTime, m_clock.NowMs());
  if (m_lock.TryLock()) {
    stampLockTime();
    ProcessSharedMemory();
    return;
  }
  if (!m_base || !m_lock.IsLockTimedOut(m_base->lockTime)) return;
  std::uint8_t expected = 0;
  std::atomic_ref<std::uint8_t> recovery(m_base->recoveryInProgress);
  if (!recovery.compare_exchange_strong(expected, 1)) return;
  try {
    if (m_lock.RecoverLock()) {
      stampLockTime();
      ProcessSharedMemory();
    }
  } catch (...) {
    recovery.exchange(0);
    throw;
  }
  recovery.exchange(0);
}

void CSharedMemIPCServer::ProcessSharedMemory() {
  struct Release {
    CSecureIPCSharedMemLock& lock;
    ~Release() { lock.Unlock(); }
  } release{m_lock};
  {
    std::lock_guard lock(m_outboxMutex);
    while (!m_outbox.empty()) {
      SendDataToClient(m_outbox.front());
      m_outbox.pop_front();
    }
  }
  if (!m_base) {
    log(kIpcLogError, "[CSharedMemIPCServer-ReadClientDataFromSharedMemory] Invalid Shared memory data");
    return;
  }
  std::vector<SharedMemMessage> collected;
  ReadClientDataFromSharedMemory(collected);
  ProcessClientMessages(collected);
  CheckClientsAlive();
}

void CSharedMemIPCServer::SendDataToClient(const SharedMemMessage& record) {
  if (!m_base) {
    log(kIpcLogError, "[CSharedMemIPCServer-WriteData] Invalid shared memory pointer");
    return;
  }
  for (auto& slot : m_base->messages) {
    if (slot.state == 0) {
      log(kIpcLogInfo, "[CSharedMemIPCServer] send data to Shared Mem");
      std::memcpy(static_cast<void*>(&slot), &record, sizeof record);
      return;
    }
  }
  log(kIpcLogError, "[CSharedMemIPCServer-SendDataToClient] Can't send, message queue is full.");
}

void CSharedMemIPCServer::ReadClientDataFromSharedMemory(std::vector<SharedMemMessage>& collected) {
  for (auto& slot : m_base->messages) {
    if (slot.state == 0 || !isServerId(slot.receiverId)) continue;
    slot.state = 0;
    if (slot.length > kPayloadSize) {
      log(kIpcLogError,
          "[CSharedMemIPCServer-ReadClientDataFromSharedMemory] Message length exceeds the slot, dropped: " +
              std::to_string(slot.length));
      continue;
    }
    collected.push_back(slot);
  }
}

void CSharedMemIPCServer::ProcessClientMessages(const std::vector<SharedMemMessage>& collected) {
  for (const auto& record : collected) {
    const Bytes id(record.senderId, record.senderId + kClientIdLength);
    const Bytes data(record.payload, record.payload + record.length);
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // A long listener call must not leave the stamp looking abandoned to the others.
    stampLockTime();
    if (text.size() >= kMinRequestLength && text.find(kConnectionRequest) != std::string_view::npos) {
      log(kIpcLogInfo, std::string(text) + " from the client: " + FormatClientId(id));
      std::string_view reply = kConnectionEstablishedV4;
      if (text == kConnectionRequestV1) {
        m_listener.OnClientConnectionStatusChanged(id, true, 1);
        m_legacyClient = true;
        reply = kConnectionEstablishedV1;
      } else if (text == kConnectionRequestV2) {
        m_listener.OnClientConnectionStatusChanged(id, true, 2);
        m_legacyClient = true;
        reply = kConnectionEstablishedV2;
      } else if (text == kConnectionRequestV3) {
        m_listener.OnClientConnectionStatusChanged(id, true, 3);
        m_legacyClient = true;
        reply = kConnectionEstablishedV3;
      } else {
        m_listener.OnClientConnectionStatusChanged(id, true, 4);
      }
      SendMessage(id, textBytes(reply));
      log(kIpcLogInfo, std::string(reply) + " with the client: " + FormatClientId(id));
    } else if (text == kConnectionDisconnected) {
      log(kIpcLogInfo, "Connection disconnect from the client: " + FormatClientId(id));
      RemoveClient(id);
    } else {
      log(kIpcLogInfo, "Message received from the client: " + FormatClientId(id));
      m_listener.OnMessageReceived(id, data);
    }
  }
}

void CSharedMemIPCServer::CheckClientsAlive() {
  for (auto& entry : m_base->clients) {
    if (entry.inUse == 0) continue;
    const std::int64_t now = m_clock.NowMs();
    if (now - loadTime(entry.aliveTime) > kClientAliveTimeoutMs) {
      const Bytes id(entry.clientId, entry.clientId + kClientIdLength);
      log(kIpcLogInfo, "Client not alive : " + FormatClientId(id));
      stampLockTime();
      RemoveClient(id);
    }
  }
}

void CSharedMemIPCServer::RemoveClient(const Bytes& clientId) {
  auto* entry = std::find_if(std::begin(m_base->clients), std::end(m_base->clients),
                             [&](const SharedMemClientEntry& e) { return sameId(e.clientId, clientId); });
  if (entry != std::end(m_base->clients)) {
    log(kIpcLogInfo, "[CSharedMemIPCServer] Reset client connection list in shared mem");
    entry->inUse = 0;
    std::memset(entry->clientId, 0, kClientIdLength);
  } else {
    log(kIpcLogError, "[CSharedMemIPCServer] client not present");
  }
  ClearClientMessages(clientId);
  log(kIpcLogInfo, "Notify server about client disconnection: " + FormatClientId(clientId));
  m_listener.OnClientConnectionStatusChanged(clientId, false, 0);
}

void CSharedMemIPCServer::ClearClientMessages(const Bytes& clientId) {
  log(kIpcLogInfo, "Clear client messages from shared mem: " + FormatClientId(clientId));
  for (auto& slot : m_base->messages) {
    if (slot.state != 0 && (sameId(slot.senderId, clientId) || sameId(slot.receiverId, clientId))) slot.state = 0;
  }
}

bool CSharedMemIPCServer::SendMessage(const Bytes& clientId, const Bytes& data) {
  if (data.size() > kMaxServerMessage) {
    log(kIpcLogError,
        "[CSharedMemIPCServer-SendMessage]Can't send, buffer size exceeds fixed maximum message size");
    return false;
  }
  if (clientId.size() != kClientIdLength) {
    log(kIpcLogError, "[CSharedMemIPCServer-SendMessage]Can't send, the client id is not 16 bytes");
    return false;
  }
  log(kIpcLogInfo, "Add message to queue for the client: " + FormatClientId(clientId));
  SharedMemMessage record{};
  record.state = 1;
  std::memcpy(record.senderId, kServerId.data(), kClientIdLength);
  std::memcpy(record.receiverId, clientId.data(), kClientIdLength);
  record.length = static_cast<std::uint32_t>(data.size());
  std::copy(data.begin(), data.end(), record.payload);
  std::lock_guard lock(m_outboxMutex);
  m_outbox.push_back(record);
  return true;
}

void CSharedMemIPCServer::DisconnectClient(const Bytes& clientId) {
  log(kIpcLogInfo, "Send server connection disconnected to the client: " + FormatClientId(clientId));
  SendMessage(clientId, textBytes(kConnectionDisconnected));
}

}  // namespace talv_sdk::internal::secure_ipc_server::shared_mem
