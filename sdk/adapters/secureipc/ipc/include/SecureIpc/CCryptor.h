#pragma once
// AES-256-GCM for one client of the secure IPC channel (OpenSSL 3 EVP), in the
// channel's fixed form: a key derived from the two shared key constants and the
// client's key input, an all-zero 12-byte nonce, a 12-byte tag appended in tag mode,
// no additional data, at most 512 bytes of output. Every call builds its own cipher
// context, so Encrypt and Decrypt may run on two threads at once. Failures give an
// empty result and a log line, never an exception.
#include <cstdint>
#include <string>
#include <vector>

#include "SecureIpc/ISecureIPCLogger.h"
#include "SecureIpc/SecureIpcSettings.h"

typedef struct evp_cipher_st EVP_CIPHER;

namespace talv_sdk::internal::secure_ipc {

using Bytes = std::vector<std::uint8_t>;

class ICryptor {
 public:
  virtual ~ICryptor() = default;
  virtual Bytes Encrypt(const Bytes& plainText) = 0;
  virtual Bytes Decrypt(const Bytes& message) = 0;
};

// Statuses as the channel's peers log them.
inline constexpr std::int32_t kStatusBufferTooSmall = -1073741789;
inline constexpr std::int32_t kStatusAuthTagMismatch = -1073700862;
inline constexpr std::int32_t kStatusUnsuccessful = -1073741823;

inline constexpr std::size_t kCryptorKeyLength = 32;
inline constexpr std::size_t kCryptorNonceLength = 12;
inline constexpr std::size_t kCryptorTagLength = 12;
inline constexpr std::size_t kCryptorOutputLimit = 512;

// Byte i of key constant A XOR byte i of the second operand: key constant B for an
// empty key input, else the key input twice. Empty when either operand is short.
Bytes DeriveKey(const KeyConstants& constants, const Bytes& keyInput);

class CCryptor : public ICryptor {
 public:
  CCryptor(const Bytes& keyInput, bool tagMode, ISecureIPCLogger& logger, const KeyConstants& constants);
  ~CCryptor() override;
  CCryptor(const CCryptor&) = delete;
  CCryptor& operator=(const CCryptor&) = delete;

  Bytes Encrypt(const Bytes& plainText) override;
  Bytes Decrypt(const Bytes& message) override;

 private:
  bool InitCryptoEngine();

  Bytes m_derivedKey;
  EVP_CIPHER* m_cipher = nullptr;  // the algorithm; "key handle" is m_ready
  bool m_ready = false;
  bool m_tagMode;
  ISecureIPCLogger& m_logger;
};

}  // namespace talv_sdk::internal::secure_ipc
