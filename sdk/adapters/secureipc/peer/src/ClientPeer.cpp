#include "SecureIpcPeer/ClientPeer.h"

#include <thread>

#include "SecureIpc/SteadyClock.h"

namespace secureipc_test {
using namespace talv_sdk::internal::secure_ipc;

namespace {
constexpr auto kRetry = std::chrono::milliseconds(20);
constexpr auto kLockPatience = std::chrono::seconds(10);
}  // namespace

ClientPeer::ClientPeer(const SecureIpcSettings& settings, const sm::ClientId& id)
    : m_settings(settings), m_id(id), m_memory(settings.sharedMemoryName, settings.mutexName) {}

template <class F>
bool ClientPeer::underLock(F&& f) {
  const auto until = std::chrono::steady_clock::now() + kLockPatience;
  while (!m_memory.TryLock()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(kRetry);
  }
  const bool ok = f();
  m_memory.Unlock();
  return ok;
}

bool ClientPeer::RequestConnection(int version) {
  return RequestConnectionText("Connection Request V" + std::to_string(version) + ".0", version);
}

bool ClientPeer::RequestConnectionText(const std::string& text, int cryptorVersion) {
  const Bytes key = cryptorVersion == 1 ? Bytes{} : IdBytes(m_id);
  m_cryptor = std::make_unique<CCryptor>(key, cryptorVersion >= 3, m_logger, m_settings.keys);
  return underLock([&] {
    m_memory.ClaimEntry(m_id, SystemSteadyClock().NowMs());
    return m_memory.WriteToServer(m_id, TextBytes(text));
  });
}

bool ClientPeer::SendJson(const std::string& json) {
  if (!m_cryptor) return false;
  const Bytes encrypted = m_cryptor->Encrypt(TextBytes(json));
  return !encrypted.empty() && SendPlain(encrypted);
}

bool ClientPeer::SendPlain(const Bytes& payload) {
  return underLock([&] { return m_memory.WriteToServer(m_id, payload); });
}

bool ClientPeer::Disconnect() { return SendPlain(TextBytes(sm::kConnectionDisconnected)); }

std::vector<std::string> ClientPeer::Poll() {
  std::vector<Bytes> raw;
  underLock([&] {
    if (m_stamping) m_memory.StampAlive(m_id, SystemSteadyClock().NowMs());
    raw = m_memory.TakeForClient(m_id);
    return true;
  });
  std::vector<std::string> out;
  for (const auto& bytes : raw) {
    const std::string text = BytesText(bytes);
    if (text.rfind("Connection ", 0) == 0) {
      out.push_back(text);
    } else if (m_cryptor) {
      out.push_back(BytesText(m_cryptor->Decrypt(bytes)));
    }
  }
  m_received.insert(m_received.end(), out.begin(), out.end());
  return out;
}

std::optional<std::string> ClientPeer::WaitFor(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Poll();
    for (; m_scanned < m_received.size(); ++m_scanned) {
      if (m_received[m_scanned].find(needle) != std::string::npos) return m_received[m_scanned++];
    }
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace secureipc_test
