#pragma once
// A scripted softphone of the secure IPC channel: it asks for a connection with any
// handshake text, keeps its alive stamp fresh, sends messages encrypted as the client
// library does and decrypts what the server sends it. Test-only; one thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SecureIpc/CCryptor.h"
#include "SecureIpc/SecureIpcSettings.h"
#include "SecureIpcPeer/SharedMemClient.h"
#include "SecureIpcPeer/TestDoubles.h"

namespace secureipc_test {

class ClientPeer {
 public:
  ClientPeer(const talv_sdk::internal::secure_ipc::SecureIpcSettings& settings, const sm::ClientId& id);

  const sm::ClientId& Id() const { return m_id; }
  // Sends "Connection Request V<version>.0" (or `text` as it stands) and makes the
  // cryptor of that version; version 4 for any other text.
  bool RequestConnection(int version);
  bool RequestConnectionText(const std::string& text, int cryptorVersion);
  bool SendJson(const std::string& json);
  bool SendPlain(const Bytes& payload);
  bool Disconnect();
  void StopStamping() { m_stamping = false; }

  // One visit: stamps, takes what the server wrote. Plain texts (handshake answers,
  // the disconnect notice) come back as they are; the rest decrypted.
  std::vector<std::string> Poll();
  // Polls until a text containing `needle` arrives; everything received is kept.
  std::optional<std::string> WaitFor(const std::string& needle, std::chrono::milliseconds timeout);
  const std::vector<std::string>& Received() const { return m_received; }

 private:
  template <class F>
  bool underLock(F&& f);

  talv_sdk::internal::secure_ipc::SecureIpcSettings m_settings;
  sm::ClientId m_id;
  SharedMemClient m_memory;
  RecordingIpcLogger m_logger;
  std::unique_ptr<talv_sdk::internal::secure_ipc::CCryptor> m_cryptor;
  bool m_stamping = true;
  std::vector<std::string> m_received;
  std::size_t m_scanned = 0;  // where the next WaitFor looks first
};

}  // namespace secureipc_test
