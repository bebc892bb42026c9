#include "CoreUtil/CEncryptDecryptData.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "CoreUtil/CommonUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "CoreUtil/StringUtil.h"
#include "platform/folders/known_folders.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/read_file.h"
#include "platform/unicode/unicode.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kEncryptContext = "ulvor::ulvorlink::CEncryptDecryptData::encrypt";
constexpr const char* kDecryptContext = "ulvor::ulvorlink::CEncryptDecryptData::decrypt";
constexpr const char* kDecryptDataContext = "ulvor::ulvorlink::CEncryptDecryptData::decryptData";
constexpr const char* kSetSaltContext = "ulvor::ulvorlink::CEncryptDecryptData::setSalt";
constexpr const char* kConstructContext = "ulvor::ulvorlink::CEncryptDecryptData::CEncryptDecryptData";

constexpr std::string_view kMagic = "Salted__";
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kHeaderSize = kMagic.size() + kSaltSize;  // 16
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kIvSize = 12;
constexpr std::size_t kGcmKeySize = 32;
constexpr int kPbkdf2Iterations = 1008;
constexpr std::size_t kLegacyKeyDataSize = 16;
constexpr std::size_t kMinPassphraseSize = 15;
// EVP update calls take an int length; larger texts go through in pieces.
constexpr std::size_t kChunk = 1 << 20;
// The bound of the settings file of the passphrase's constants, which holds two lines.
constexpr std::size_t kStoredTextKeyFileLimit = 4 * 1024;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Key material that is wiped when it goes out of scope.
template <std::size_t N>
struct Secret {
  std::array<unsigned char, N> bytes{};
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

[[noreturn]] void fail(const char* step) {
  std::string text = std::string(step) + " failed";
  if (const unsigned long code = ERR_get_error(); code != 0) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    text += ": ";
    text += buffer.data();
  }
  ERR_clear_error();
  throw std::runtime_error(text);
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Secret<kGcmKeySize> deriveGcmKey(const std::string& passphrase, const std::string& salt) {
  Secret<kGcmKeySize> key;
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), bytesOf(salt),
                        static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
                        static_cast<int>(key.bytes.size()), key.bytes.data()) != 1) {
    fail("PBKDF2");
  }
  return key;
}

// Runs the text through an initialised context in int-sized pieces.
void update(EVP_CIPHER_CTX* ctx, const std::string& in, std::string& out, bool encrypting) {
  std::size_t offset = out.size();
  out.resize(offset + in.size() + EVP_MAX_BLOCK_LENGTH);
  for (std::size_t done = 0; done < in.size(); done += kChunk) {
    const int piece = static_cast<int>(std::min(kChunk, in.size() - done));
    int written = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + offset;
    const int ok = encrypting ? EVP_EncryptUpdate(ctx, dst, &written, bytesOf(in) + done, piece)
                              : EVP_DecryptUpdate(ctx, dst, &written, bytesOf(in) + done, piece);
    if (ok != 1) fail("cipher update");
    offset += static_cast<std::size_t>(written);
  }
  out.resize(offset);
}

bool isValidUtf8(const std::string& text) { return platform::unicode::is_valid_utf8(text); }

// A decimal constant of the passphrase: 1 to 20 digits that fit 64 bits.
std::optional<std::uint64_t> parseKeyPart(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::shared_ptr<ILogHub> currentLogHub() {
  try {
    return IOCCManager::Resolve<ILogHub>();
  } catch (const ioc::ResolutionException&) {
    return nullptr;  // no hub registered: the lines are dropped, as before configure()
  }
}

// The two constants from the installation's settings file; "" for each one missing. A
// file that is there and not read is told in `problem`.
std::pair<std::string, std::string> readKeySettings(std::string& problem) {
  namespace sf = platform::savefile;
  const auto file = platform::folders::agentDataFolder() / "Config" /
                    kStoredTextKeyFileName;
  std::pair<std::string, std::string> parts;
  const auto kept = sf::readKeptFile(file, kStoredTextKeyFileLimit);
  problem = sf::whyNotRead(file, kept);
  if (!problem.empty()) problem += "; the installation's default keys hold";
  std::istringstream in(kept.content);
  std::string line;
  while (std::getline(in, line)) {
    std::string key, value;
    StringUtil::readConfigFileData(line, key, value);
    if (key == kStoredTextKeyA) parts.first = value;
    if (key == kStoredTextKeyB) parts.second = value;
  }
  return parts;
}

}  // namespace

CEncryptDecryptData::CEncryptDecryptData() : log_(currentLogHub()) {
  std::string problem;
  const auto [a, b] = readKeySettings(problem);
  if (!problem.empty()) platform::savefile::tellKeptFileNotice(problem);
  setKeys(a, b);
}

CEncryptDecryptData::CEncryptDecryptData(std::string keyA, std::string keyB) : log_(currentLogHub()) {
  setKeys(keyA, keyB);
}

void CEncryptDecryptData::setKeys(const std::string& keyA, const std::string& keyB) {
  const auto a = parseKeyPart(keyA);
  const auto b = parseKeyPart(keyB);
  const bool given = !keyA.empty() || !keyB.empty();
  if (a && b && std::to_string(*a ^ *b).size() >= kMinPassphraseSize) {
    keyA_ = *a;
    keyB_ = *b;
    return;
  }
  if (given) log(kLogError, kConstructContext, "stored-text key setting is malformed; using the default");
  keyA_ = *parseKeyPart(kDefaultStoredTextKeyA);
  keyB_ = *parseKeyPart(kDefaultStoredTextKeyB);
}

void CEncryptDecryptData::log(int level, const char* context, const std::string& text) const {
  if (log_) log_->log(level, context, text);
}

std::string CEncryptDecryptData::buildPassphrase() const { return std::to_string(keyA_ ^ keyB_); }

std::string CEncryptDecryptData::encrypt(const std::string& text) {
  log(kLogInfo, kEncryptContext, "Entered");
  std::string result;
  try {
    const std::string passphrase = buildPassphrase();
    std::string salt(kSaltSize, '\0');
    std::string iv(kIvSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1) {
      fail("RAND_bytes");
    }
    const auto key = deriveGcmKey(passphrase, salt);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fail("EVP_CIPHER_CTX_new");
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytesOf(iv)) != 1) {
      fail("AES-256-GCM init");
    }
    std::string record(kMagic);
    record += salt;
    update(ctx.get(), text, record, true);
    std::array<unsigned char, EVP_MAX_BLOCK_LENGTH> tail{};
    int tailSize = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), tail.data(), &tailSize) != 1) fail("AES-256-GCM final");
    record.append(reinterpret_cast<const char*>(tail.data()), static_cast<std::size_t>(tailSize));
    std::string tag(kTagSize, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
      fail("AES-256-GCM tag");
    }
    record += tag;
    record += iv;
    result = base64Encode(record);
  } catch (const std::exception& e) {
    log(kLogException, kEncryptContext, e.what());
    result.clear();
  }
  log(kLogInfo, kEncryptContext, "encrypt complete");
  return result;
}

std::string CEncryptDecryptData::decrypt(const std::string& record) {
  log(kLogInfo, kDecryptContext, "Entered");
  std::lock_guard lock(lock_);
  std::string result;
  if (record.empty()) {
    log(kLogInfo, kDecryptContext, "Decrypt input text is empty");
    return result;
  }
  if (!setSalt(record)) return result;
  try {
    const std::string passphrase = buildPassphrase();
    const auto current = decryptData(record, passphrase, 32);
    result = current.value_or(std::string());
    bool json = false;
    const bool utf8 = isValidUtf8(result);
    if (utf8) {
      json = CommonUtils::isJSONObject(utility::conversions::to_string_t(result));
      log(kLogInfo, kDecryptContext, std::string("isValidJson: ") + (json ? "1" : "0"));
    } else {
      log(kLogInfo, kDecryptContext, "range_error ");
      log(kLogException, kDecryptContext, "the decrypted text is not valid UTF-8");
    }
    // Anything but a JSON text may be a record of the older layout, whichever way the
    // current attempt ended. That layout has no tag: its padding check alone passes for
    // about one foreign record in 256, so its result must also be a JSON text to count.
    // A text that passed the tag check is exactly what was encrypted (a stored token is
    // no JSON text), and it stays when the older layout gives nothing.
    if (!json) {
      const auto legacy = decryptData(record, passphrase, 16);
      if (legacy && isValidUtf8(*legacy) && CommonUtils::isJSONObject(utility::conversions::to_string_t(*legacy))) {
        result = *legacy;
      } else if (!current) {
        result.clear();
      }
    }
  } catch (const std::length_error& e) {
    log(kLogException, kDecryptContext, e.what());
  } catch (const std::out_of_range& e) {
    log(kLogException, kDecryptContext, e.what());
  } catch (const std::system_error& e) {
    log(kLogException, kDecryptContext, e.what());
    result.clear();
  } catch (const std::bad_exception& e) {
    log(kLogException, kDecryptContext, e.what());
    result.clear();
  }
  if (result.empty()) log(kLogInfo, kDecryptContext, "decrypted text is empty");
  return result;
}

bool CEncryptDecryptData::setSalt(const std::string& record) {
  try {
    // The magic and the salt sit in the first 24 characters; decoding those alone says
    // whether the whole record holds at least 17 bytes.
    const std::string decoded = base64Decode(record.substr(0, 24));
    if (decoded.size() < kHeaderSize + 1) {
      salt_.clear();
    } else {
      salt_ = decoded.substr(kMagic.size(), kSaltSize);
    }
  } catch (const std::exception& e) {
    log(kLogException, kSetSaltContext, e.what());
    salt_.clear();
    return false;
  }
  return !salt_.empty();
}

std::optional<std::string> CEncryptDecryptData::decryptData(const std::string& record, const std::string& passphrase,
                                                            int blockSize) {
  log(kLogInfo, kDecryptDataContext, "Entered");
  const std::string sizeText = "blockSize: " + std::to_string(blockSize);
  log(kLogInfo, kDecryptDataContext, sizeText);
  std::cout << sizeText << std::endl;
  if (salt_.empty()) {
    log(kLogInfo, kDecryptDataContext, "Salt is empty");
    return std::nullopt;
  }
  std::optional<std::string> result;
  try {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fail("EVP_CIPHER_CTX_new");
    const std::string decoded = base64Decode(record);
    std::string cipherText;
    std::string tag;
    if (blockSize == 16) {
      // The legacy key data is the passphrase and its terminator, exactly 16 bytes.
      std::array<unsigned char, kLegacyKeyDataSize> data{};
      std::copy_n(passphrase.begin(), std::min(passphrase.size(), data.size()), data.begin());
      Secret<16> key;
      Secret<16> iv;
      if (EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), bytesOf(salt_), data.data(), static_cast<int>(data.size()), 1,
                         key.bytes.data(), iv.bytes.data()) == 0) {
        fail("EVP_BytesToKey");
      }
      OPENSSL_cleanse(data.data(), data.size());
      cipherText = decoded.substr(kHeaderSize);
      if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.bytes.data(), iv.bytes.data()) != 1) {
        fail("AES-128-CBC init");
      }
    } else {
      if (decoded.size() < kHeaderSize + kTagSize + kIvSize) {
        // No room for both tag and IV: not a record of the current layout.
        log(kLogInfo, kDecryptDataContext, "decrypt complete");
        return std::nullopt;
      }
      const std::size_t n = decoded.size() - kHeaderSize - kTagSize - kIvSize;
      cipherText = decoded.substr(kHeaderSize, n);
      tag = decoded.substr(kHeaderSize + n, kTagSize);
      const std::string iv = decoded.substr(kHeaderSize + n + kTagSize, kIvSize);
      const auto key = deriveGcmKey(passphrase, salt_);
      if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
          EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvSize), nullptr) != 1 ||
          EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytesOf(iv)) != 1) {
        fail("AES-256-GCM init");
      }
    }
    std::string plain;
    update(ctx.get(), cipherText, plain, false);
    if (blockSize != 16 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) {
      fail("AES-256-GCM tag");
    }
    std::array<unsigned char, EVP_MAX_BLOCK_LENGTH> tail{};
    int tailSize = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), tail.data(), &tailSize) == 1) {
      plain.append(reinterpret_cast<const char*>(tail.data()), static_cast<std::size_t>(tailSize));
      result = std::move(plain);
    } else {
      OPENSSL_cleanse(plain.data(), plain.size());
      ERR_clear_error();
    }
  } catch (const std::exception& e) {
    log(kLogException, kDecryptDataContext, e.what());
    result.reset();
  }
  log(kLogInfo, kDecryptDataContext, "decrypt complete");
  return result;
}

std::string CEncryptDecryptData::base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string CEncryptDecryptData::base64Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int count = 0;
  for (const char c : text) {
    const auto pos = kAlphabet.find(c);
    if (pos == std::string_view::npos) break;  // "=" or any foreign character ends the text
    group = (group << 6) | static_cast<std::uint32_t>(pos);
    if (++count == 4) {
      out += static_cast<char>((group >> 16) & 0xFF);
      out += static_cast<char>((group >> 8) & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  if (count == 2) {
    out += static_cast<char>((group >> 4) & 0xFF);
  } else if (count == 3) {
    out += static_cast<char>((group >> 10) & 0xFF);
    out += static_cast<char>((group >> 2) & 0xFF);
  }
  return out;
}

}  // namespace ulvor::ulvorlink
