#include "platform/confstore/PackageValidator.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

namespace ulvor::ulvorlink {

std::string PackageValidator::sha256File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::array<char, 64 * 1024> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    const auto n = in.gcount();
    if (n > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) return {};
  }
  if (in.bad()) return {};
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

bool PackageValidator::validateDownload(const std::string& path, const std::string& expectedHash,
                                        const utility::string_t& product, std::string& reason) {
  const auto actual = sha256File(path);
  std::string expected;
  for (char c : expectedHash) expected += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  if (!actual.empty() && !expected.empty() && actual == expected) return true;
  reason = actual.empty() ? "cannot read package of " + product : "hash mismatch for " + product;
  return false;
}

bool PackageValidator::validatePackage(const std::string& path, const web::json::value& package,
                                       const utility::string_t& product, std::string& reason) {
  if (!package.is_object() || !package.has_field("Hash") || !package.at("Hash").is_string()) {
    reason = "no hash given for " + product;
    return false;
  }
  return validateDownload(path, package.at("Hash").as_string(), product, reason);
}

}  // namespace ulvor::ulvorlink
