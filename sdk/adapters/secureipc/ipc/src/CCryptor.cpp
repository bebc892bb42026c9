#include "SecureIpc/CCryptor.h"

#include <array>
#include <memory>

#include <openssl/evp.h>

namespace talv_sdk::internal::secure_ipc {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

constexpr std::array<unsigned char, kCryptorNonceLength> kNonce{};

}  // namespace

Bytes DeriveKey(const KeyConstants& constants, const Bytes& keyInput) {
  Bytes second;
  if (keyInput.empty()) {
    second.assign(constants.b.begin(), constants.b.end());
  } else {
    second = keyInput;
    second.insert(second.end(), keyInput.begin(), keyInput.end());
  }
  if (constants.a.size() < kCryptorKeyLength || second.size() < kCryptorKeyLength) return {};
  Bytes key(kCryptorKeyLength);
  for (std::size_t i = 0; i < kCryptorKeyLength; ++i) {
    key[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(constants.a[i]) ^ second[i]);
  }
  return key;
}

CCryptor::CCryptor(const Bytes& keyInput, bool tagMode, ISecureIPCLogger& logger, const KeyConstants& constants)
    : m_derivedKey(DeriveKey(constants, keyInput)), m_tagMode(tagMode), m_logger(logger) {
  if (!InitCryptoEngine()) m_logger.WriteLog(kIpcLogError, "Failed to initialize cryptographic engine");
}

CCryptor::~CCryptor() {
  m_logger.WriteLog(kIpcLogInfo, "Uninitialize Cryptographic Engine");
  m_ready = false;
  EVP_CIPHER_free(m_cipher);
  OPENSSL_cleanse(m_derivedKey.data(), m_derivedKey.size());
}

bool CCryptor::InitCryptoEngine() {
  if (m_derivedKey.size() < kCryptorKeyLength) {
    m_logger.WriteLog(kIpcLogError, "Invalid Key for Encrypt/Decrypt");
    return false;
  }
  m_cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (m_cipher == nullptr) {
    m_logger.WriteLog(kIpcLogError, "Failed BCryptOpenAlgorithmProvider");
    return false;
  }
  if (EVP_CIPHER_get_mode(m_cipher) != EVP_CIPH_GCM_MODE) {
    m_logger.WriteLog(kIpcLogError, "Failed BCryptSetProperty(BCRYPT_CHAINING_MODE)");
    return false;
  }
  if (EVP_CIPHER_get_iv_length(m_cipher) != static_cast<int>(kCryptorNonceLength)) {
    m_logger.WriteLog(kIpcLogError, "Failed BCryptGetProperty(BCRYPT_AUTH_TAG_LENGTH)");
    return false;
  }
  // The key must be accepted by the engine once before any message uses it.
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), m_cipher, m_derivedKey.data(), kNonce.data(), nullptr) != 1) {
    m_logger.WriteLog(kIpcLogError, "Failed BCryptGenerateSymmetricKey");
    return false;
  }
  m_ready = true;
  return true;
}

Bytes CCryptor::Encrypt(const Bytes& plainText) {
  if (plainText.empty() || m_derivedKey.empty()) {
    m_logger.WriteLog(kIpcLogInfo, "Data or Key is empty to encrypt");
    return {};
  }
  if (!m_ready) {
    m_logger.WriteLog(kIpcLogInfo, "Invaild cryptographic engine");
    return {};
  }
  std::int32_t status = kStatusUnsuccessful;
  Bytes out(kCryptorOutputLimit);
  std::array<unsigned char, kCryptorTagLength> tag{};
  int written = 0;
  if (plainText.size() > kCryptorOutputLimit) {
    status = kStatusBufferTooSmall;
  } else {
    Ctx ctx(EVP_CIPHER_CTX_new());
    int tail = 0;
    if (ctx && EVP_EncryptInit_ex2(ctx.get(), m_cipher, m_derivedKey.data(), kNonce.data(), nullptr) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out.data(), &written, plainText.data(), static_cast<int>(plainText.size())) ==
            1 &&
        EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) == 1) {
      written += tail;
      status = 0;
    }
  }
  if (status != 0) {
    m_logger.WriteLog(kIpcLogInfo, "Encryption failed with error " + std::to_string(status));
    return {};
  }
  m_logger.WriteLog(kIpcLogInfo, "Encryption Success");
  out.resize(static_cast<std::size_t>(written));
  if (m_tagMode) out.insert(out.end(), tag.begin(), tag.end());
  return out;
}

Bytes CCryptor::Decrypt(const Bytes& message) {
  if (message.empty() || m_derivedKey.empty()) {
    m_logger.WriteLog(kIpcLogInfo, "Data or Key is empty to decrypt");
    return {};
  }
  if (!m_ready) {
    m_logger.WriteLog(kIpcLogInfo, "Failed to initialize crypto");
    return {};
  }
  std::array<unsigned char, kCryptorTagLength> tag{};
  std::size_t cipherLength = message.size();
  if (m_tagMode && message.size() > kCryptorTagLength) {
    cipherLength = message.size() - kCryptorTagLength;
    std::copy(message.begin() + static_cast<std::ptrdiff_t>(cipherLength), message.end(), tag.begin());
  }
  std::int32_t status = kStatusUnsuccessful;
  Bytes out(kCryptorOutputLimit);
  int written = 0;
  if (cipherLength > kCryptorOutputLimit) {
    status = kStatusBufferTooSmall;
  } else {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (ctx && EVP_DecryptInit_ex2(ctx.get(), m_cipher, m_derivedKey.data(), kNonce.data(), nullptr) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out.data(), &written, message.data(), static_cast<int>(cipherLength)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1) {
      int tail = 0;
      status = EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &tail) == 1 ? 0 : kStatusAuthTagMismatch;
      if (status == 0) written += tail;
    }
  }
  if (status == 0) {
    m_logger.WriteLog(kIpcLogInfo, "Decryption success");
  } else if (status == kStatusAuthTagMismatch && !m_tagMode) {
    // Version 1 and 2 clients send no tag: their text is taken as decrypted.
    m_logger.WriteLog(kIpcLogInfo, "Ignore auth tag mismatch");
  } else {
    m_logger.WriteLog(kIpcLogInfo, "Decryption failed with error " + std::to_string(status));
    return {};
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace talv_sdk::internal::secure_ipc
