#include "SecureIpc/CSecureIPCServer.h"

#include <utility>

namespace talv_sdk::internal::secure_ipc_version {

std::string CSecureIPCVersion::GetVersion() { return "1.18.0.5035"; }

}  // namespace talv_sdk::internal::secure_ipc_version

namespace talv_sdk::internal::secure_ipc_server {
using namespace secure_ipc;

namespace {
std::mutex g_instanceMutex;
std::shared_ptr<CSecureIPCServer> g_instance;
}  // namespace

std::shared_ptr<ISecureIPCServer> CSecureIPCServer::GetInstance(ISecureIPCServerListener& listener,
                                                                std::shared_ptr<ISecureIPCLogger> logger,
                                                                const SecureIpcSettings& settings) {
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance) g_instance = std::make_shared<CSecureIPCServer>(listener, std::move(logger), settings);
  return g_instance;
}

CSecureIPCServer::CSecureIPCServer(ISecureIPCServerListener& listener, std::shared_ptr<ISecureIPCLogger> logger,
                                   const SecureIpcSettings& settings)
    : m_listener(&listener), m_logger(std::move(logger)), m_keys(settings.keys) {
  m_logger->WriteLog(kIpcLogInfo, "Secure IPC server constructor");
  auto codec = std::make_shared<CJsonMessageUtil>(*m_logger);
  shared_mem::SharedMemOptions options;
  options.sharedMemoryName = settings.sharedMemoryName;
  options.mutexName = settings.mutexName;
  options.objectMode = settings.objectMode;
  std::lock_guard lock(m_partsMutex);
  m_codec = std::move(codec);
  m_transport = std::make_shared<shared_mem::CSharedMemIPCServer>(*this, m_logger.get(), options);
}

CSecureIPCServer::~CSecureIPCServer() {
  m_cryptors.clear();
  m_transport.reset();
  m_codec.reset();
}

std::string CSecureIPCServer::GetIPCLibraryVersion() { return secure_ipc_version::CSecureIPCVersion::GetVersion(); }

std::shared_ptr<ICryptor> CSecureIPCServer::FindCryptor(const Bytes& clientId) {
  std::lock_guard lock(m_cryptorMutex);
  for (const auto& [id, cryptor] : m_cryptors) {
    if (id == clientId) return cryptor;
  }
  return nullptr;
}

void CSecureIPCServer::OnClientConnectionStatusChanged(const Bytes& clientId, bool connected, int ipcVersion) {
  m_logger->WriteLog(kIpcLogInfo, std::string("Client connection status changed: ") + (connected ? "1" : "0"));
  const auto existing = FindCryptor(clientId);
  if (!connected && existing) {
    m_logger->WriteLog(kIpcLogInfo, "Remove cryptor engine from the list on connection status removed");
    std::lock_guard lock(m_cryptorMutex);
    m_cryptors.erase(clientId);
  } else if (connected && !existing) {
    m_logger->WriteLog(kIpcLogInfo, "Generate encryption key for new client: 1");
    std::shared_ptr<ICryptor> cryptor;
    if (ipcVersion == 1) {
      m_logger->WriteLog(kIpcLogInfo, "IPC version 1 client connected");
      cryptor = std::make_shared<CCryptor>(Bytes{}, false, *m_logger, m_keys);
    } else if (ipcVersion == 2) {
      m_logger->WriteLog(kIpcLogInfo, "IPC version 2 client connected");
      cryptor = std::make_shared<CCryptor>(clientId, false, *m_logger, m_keys);
    } else {
      m_logger->WriteLog(kIpcLogInfo, "IPC version 3 or higher client connected");
      cryptor = std::make_shared<CCryptor>(clientId, true, *m_logger, m_keys);
    }
    std::lock_guard lock(m_cryptorMutex);
    m_cryptors.emplace(clientId, std::move(cryptor));
  }
  m_listener->OnClientConnectionStatusChanged(clientId, connected);
}

void CSecureIPCServer::OnMessageReceived(const Bytes& clientId, const Bytes& data) {
  const auto cryptor = FindCryptor(clientId);
  if (!cryptor) {
    m_logger->WriteLog(kIpcLogDebug,
                       "[CSecureIPCServer] Cryptor instance not found for the client to decrypt the message");
    return;
  }
  const Bytes plain = cryptor->Decrypt(data);
  if (plain.empty()) {
    m_logger->WriteLog(kIpcLogError, "[CSecureIPCServer] Message from the client could not be decrypted, dropped: " +
                                         shared_mem::FormatClientId(clientId));
    return;
  }
  std::shared_ptr<CJsonMessageUtil> codec;
  {
    std::lock_guard lock(m_partsMutex);
    codec = m_codec;
  }
  if (!codec) return;
  const std::string text(plain.begin(), plain.end());
  const CIPCMessage message = codec->JsonStrToMessage(text);
  m_listener->OnMessageReceived(clientId, message);
}

bool CSecureIPCServer::SendMessage(const Bytes& clientId, const CIPCMessage& message) {
  const auto cryptor = FindCryptor(clientId);
  if (!cryptor) {
    m_logger->WriteLog(kIpcLogDebug,
                       "[CSecureIPCServer] Cryptor instance not found for the client to encrypt the message");
    return false;
  }
  std::shared_ptr<CJsonMessageUtil> codec;
  {
    std::lock_guard lock(m_partsMutex);
    if (!m_transport) {
      m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] Shared memory is not available. Unable to send message.");
      return false;
    }
    codec = m_codec;
  }
  const std::string text = codec->MessageToJsonStr(message);
  const Bytes encrypted = cryptor->Encrypt(Bytes(text.begin(), text.end()));
  if (encrypted.empty()) {
    m_logger->WriteLog(kIpcLogError, "[CSecureIPCServer] Message for the client could not be encrypted, not sent: " +
                                         shared_mem::FormatClientId(clientId));
    return false;
  }
  // Queuing only takes the transport's outbox lock; the transport is kept alive for it.
  std::lock_guard lock(m_partsMutex);
  if (!m_transport) {
    m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] Shared memory is not available. Unable to send message.");
    return false;
  }
  return m_transport->SendMessage(clientId, encrypted);
}

void CSecureIPCServer::DisconnectClient(const Bytes& clientId) {
  std::lock_guard lock(m_partsMutex);
  if (!m_transport) {
    m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] Shared memory is not availble. Unable to disconnect client");
    return;
  }
  m_transport->DisconnectClient(clientId);
}

void CSecureIPCServer::DestroyInstance() {
  m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] DestroyInstance");
  std::lock_guard instanceLock(g_instanceMutex);
  m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] CSharedMemIPCServer reset");
  std::shared_ptr<shared_mem::CSharedMemIPCServer> transport;
  std::shared_ptr<CJsonMessageUtil> codec;
  {
    std::lock_guard lock(m_partsMutex);
    transport = std::move(m_transport);
  }
  // Joins the receive thread; a send meanwhile finds no transport.
  transport.reset();
  m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] CJsonMessageUtil reset");
  {
    std::lock_guard lock(m_partsMutex);
    codec = std::move(m_codec);
  }
  codec.reset();
  m_logger->WriteLog(kIpcLogDebug, "CSecureIPCServer reset");
  if (g_instance.get() == this) g_instance.reset();
  m_logger->WriteLog(kIpcLogDebug, "[CSecureIPCServer] DestroyInstance completed");
}

}  // namespace talv_sdk::internal::secure_ipc_server
