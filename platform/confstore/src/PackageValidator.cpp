#include "platform/confstore/PackageValidator.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <memory>

#include "StoreFiles.h"
#include "platform/savefile/read_file.h"

namespace ulvor::ulvorlink {

std::string PackageValidator::sha256File(const std::string& path) {
  // A regular file only: a FIFO in a package's place would hold the update up for ever.
  const platform::savefile::OpenedKeptFile in(path);
  if (!in.opened()) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t n = ::read(in.descriptor(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) return {};
  }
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

namespace {
web::json::value packageOf(const web::json::value& details, const utility::string_t& product);
}  // namespace

// The archive of an offer is checked against its package object; "UpdatesURLs" given whole as
// an array holds one package a product, and the product's is the one checked.
bool PackageValidator::validatePackage(const std::string& path, const web::json::value& offered,
                                       const utility::string_t& product, std::string& reason) {
  web::json::value package = offered;
  if (offered.is_array()) {
    auto details = web::json::value::object();
    details["UpdatesURLs"] = offered;
    package = packageOf(details, product);
  }
  if (!package.is_object() || !package.has_field("Hash") || !package.at("Hash").is_string()) {
    reason = "no hash given for " + product;
    return false;
  }
  return validateDownload(path, package.at("Hash").as_string(), product, reason);
}

namespace {

// The out text of a voice-prompt check comes in holding the prompts' tag: "VP_" and the
// language code.
constexpr const char* kVoicePromptTag = "VP_";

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

// The voice-prompt entry of the language among the package's "VoicePrompts"; null when none.
web::json::value voicePromptOf(const web::json::value& package, const std::string& code) {
  if (!package.is_object() || !package.has_field("VoicePrompts") || !package.at("VoicePrompts").is_array())
    return web::json::value::null();
  const auto upper = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& vp : package.at("VoicePrompts").as_array()) {
    if (vp.is_object() && vp.has_field("Language") && vp.at("Language").is_string() &&
        upper(vp.at("Language").as_string()) == upper(code))
      return vp;
  }
  return web::json::value::null();
}

}  // namespace

// The downloaded archive is checked against the package's "Hash" and deleted once
// unpacked, so an unpacked package is checked file by file: its "Files" list,
// [{"FileName", "Hash"}, ...], names every file the folder must hold. A voice-prompt
// package is checked against the list of its own entry in the details.
bool PackageValidator::ValidatePackage(const std::string& packageFolder, const web::json::value& details,
                                       const utility::string_t& product, std::string& reason) {
  namespace fs = std::filesystem;
  auto package = packageOf(details, product);
  if (reason.rfind(kVoicePromptTag, 0) == 0) {
    const auto code = reason.substr(std::string(kVoicePromptTag).size());
    package = voicePromptOf(package, code);
    if (package.is_null()) {
      reason = "no voice prompt " + code + " in the offer of " + product;
      return false;
    }
  }
  if (!package.is_object() || !package.has_field("Files") || !package.at("Files").is_array() ||
      package.at("Files").as_array().size() == 0) {
    reason = "no files listed for " + product;
    return false;
  }
  for (const auto& f : package.at("Files").as_array()) {
    const bool named = f.is_object() && f.has_field("FileName") && f.at("FileName").is_string();
    const auto name = named ? f.at("FileName").as_string() : std::string();
    // A listed file is one of the folder's own: a plain name, never a path.
    if (!storefiles::isPlainFileName(name)) {
      reason = "bad file name in the package of " + product;
      return false;
    }
    if (!validatePackage((fs::path(packageFolder) / name).string(), f, product, reason)) return false;
  }
  return true;
}

}  // namespace ulvor::ulvorlink
