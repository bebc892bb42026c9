#include "platform/confstore/PackageValidator.h"

#include <openssl/evp.h>

#include <array>
#include <filesystem>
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

namespace {

// The package object of the details: their "UpdatesURLs" when it is an object, the one of
// the product when it is an array, else the details themselves.
web::json::value packageOf(const web::json::value& details, const utility::string_t& product) {
  if (!details.is_object() || !details.has_field("UpdatesURLs")) return details;
  const auto& urls = details.at("UpdatesURLs");
  if (urls.is_object()) return urls;
  if (urls.is_array()) {
    for (const auto& v : urls.as_array())
      if (v.is_object() && v.has_field("IProduct") && v.at("IProduct").is_string() && v.at("IProduct").as_string() == product)
        return v;
    for (const auto& v : urls.as_array())
      if (v.is_object() && !v.has_field("IProduct")) return v;
  }
  return details;
}

bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

// A package lists its files' hashes as "Files": [{"FileName", "Hash"}, ...]; without such a
// list the folder must be one file (or be kept beside its archive, <folder>.zip) that
// matches the package's "Hash".
bool PackageValidator::ValidatePackage(const std::string& packageFolder, const web::json::value& details,
                                       const utility::string_t& product, std::string& reason) {
  namespace fs = std::filesystem;
  const auto package = packageOf(details, product);
  std::error_code ec;
  if (package.is_object() && package.has_field("Files") && package.at("Files").is_array()) {
    const auto& files = package.at("Files").as_array();
    if (files.size() == 0) {
      reason = "no files listed for " + product;
      return false;
    }
    for (const auto& f : files) {
      const bool named = f.is_object() && f.has_field("FileName") && f.at("FileName").is_string();
      const auto name = named ? f.at("FileName").as_string() : std::string();
      // A listed file is one of the folder's own: a plain name, never a path.
      if (!plainName(name)) {
        reason = "bad file name in the package of " + product;
        return false;
      }
      if (!validatePackage((fs::path(packageFolder) / name).string(), f, product, reason)) return false;
    }
    return true;
  }
  if (fs::is_regular_file(packageFolder, ec)) return validatePackage(packageFolder, package, product, reason);
  const auto archive = packageFolder + ".zip";
  if (fs::is_regular_file(archive, ec)) return validatePackage(archive, package, product, reason);
  reason = "nothing to check in the package of " + product;
  return false;
}

}  // namespace ulvor::ulvorlink
