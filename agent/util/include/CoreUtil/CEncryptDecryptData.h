#pragma once
// Stored-text encryption. Records are Base64 of "Salted__", 8 salt bytes, then
// AES-256-GCM ciphertext, its 16-byte tag and its 12-byte IV (key: PBKDF2-HMAC-SHA256,
// 1008 iterations). decrypt also reads the older layout: "Salted__", salt, AES-128-CBC
// (key and IV from EVP_BytesToKey with MD5); those records carry no tag, so a legacy
// result is accepted only when it is a JSON object or array.
//
// The passphrase is the decimal text of the exclusive-or of two decimal constants kept
// in the installation's settings file (see kStoredTextKeyFileName); installations that
// share records share the constants. encrypt may run on any thread at any time; decrypt
// calls are serialised by the instance.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreUtil/IEncryptDecrypt.h"
#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink {

// The settings file beside config.txt (<ALLUSERSPROFILE>/Ulvor/Ulvorlink/Config) that
// may hold the two passphrase constants as key=value lines.
inline constexpr const char* kStoredTextKeyFileName = "storedtext_key.txt";
inline constexpr const char* kStoredTextKeyA = "stored_text_key_a";  // 16 digits
inline constexpr const char* kStoredTextKeyB = "stored_text_key_b";  // 15 digits
// Used when the settings file or a key in it is missing or malformed.
inline constexpr const char* kDefaultStoredTextKeyA = "7305419862713054";
inline constexpr const char* kDefaultStoredTextKeyB = "482951736048215";

class CEncryptDecryptData : public IEncryptDecrypt {
 public:
  // Takes the log hub from the current container and the constants from the settings
  // file (the defaults above when it is absent or not read; one that is there and not read,
  // damaged or not the agent's to read, is told to the kept files' board).
  CEncryptDecryptData();
  // Explicit constants, for tools and tests; malformed ones fall back to the defaults.
  CEncryptDecryptData(std::string keyA, std::string keyB);

  std::string encrypt(const std::string& text) override;
  std::string decrypt(const std::string& record) override;

  // The standard Base64 alphabet with "=" padding and no line breaks. Decoding stops at
  // the first "=" or character outside the alphabet; a single leftover character is
  // dropped.
  static std::string base64Encode(const std::string& bytes);
  static std::string base64Decode(const std::string& text);

 private:
  bool setSalt(const std::string& record);
  // One attempt: blockSize 32 reads the current layout, 16 the legacy one. nullopt when
  // the record does not fit the layout or fails its tag or padding check.
  std::optional<std::string> decryptData(const std::string& record, const std::string& passphrase,
                                         int blockSize);
  std::string buildPassphrase() const;
  // Takes both constants when they are well formed; otherwise the defaults (logged when
  // any was given).
  void setKeys(const std::string& keyA, const std::string& keyB);
  void log(int level, const char* context, const std::string& text) const;

  std::string salt_;
  std::mutex lock_;
  std::shared_ptr<ILogHub> log_;
  std::uint64_t keyA_ = 0;
  std::uint64_t keyB_ = 0;
};

}  // namespace ulvor::ulvorlink
