#include "dirlookup/password.h"

#include <array>
#include <cstdint>
#include <mutex>

#include "dirlookup/log.h"
#include "dirlookup/settings.h"

namespace ldapconnect {
namespace {

// Only hides the values from a casual look at memory or the library file.
constexpr std::array<uint8_t, 16> kMask = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x6b, 0x08, 0xf4,
                                           0x3d, 0xa6, 0x77, 0x1c, 0xe2, 0x49, 0xb5, 0x80};

std::string maskBytes(std::string_view in) {
  std::string out(in);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ kMask[i % kMask.size()]);
  return out;
}

// Masked while compiling, so that the clear built-in values never reach the library file.
template <size_t N>
consteval std::array<char, N - 1> maskLiteral(const char (&clear)[N]) {
  std::array<char, N - 1> out{};
  for (size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(clear[i] ^ kMask[i % kMask.size()]);
  return out;
}
constexpr auto kDefaultPassword = maskLiteral("UlvorDirLookup16");
constexpr auto kDefaultSalt = maskLiteral("DlSalt08");
static_assert(kDefaultPassword.size() == kPasswordBytes && kDefaultSalt.size() == kSaltBytes);

struct Masked {
  std::string password;
  std::string salt;
};

const Masked& stored() {
  static const Masked m = [] {
    Masked out{std::string(kDefaultPassword.begin(), kDefaultPassword.end()),
               std::string(kDefaultSalt.begin(), kDefaultSalt.end())};
    const Settings& s = settings();
    if (s.password) {
      if (s.password->size() == kPasswordBytes) out.password = maskBytes(*s.password);
      else writeLog("ldapconnect::getPasswordDetails", "Settings password ignored: it must be 16 bytes");
    }
    if (s.salt) {
      if (s.salt->size() == kSaltBytes) out.salt = maskBytes(*s.salt);
      else writeLog("ldapconnect::getPasswordDetails", "Settings salt ignored: it must be 8 bytes");
    }
    return out;
  }();
  return m;
}

}  // namespace

PasswordDetails getPasswordDetails() {
  const Masked& m = stored();
  return {maskBytes(m.password), maskBytes(m.salt)};
}

}  // namespace ldapconnect
