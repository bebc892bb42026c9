/*
 * Parses JSON text with nlohmann and converts single values to plain text or to a Poco integer.
 * IntegerForm sorts by JSON type, and all its signed results pass through FromSigned, so a number
 * and the same digits in a string end up with the same stored type.
 */
#include "SecondJsonParser.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace WebCallWatcher::detail {
namespace {

// Picks the narrowest type: 2147483647 is stored as int, 2147483648 as Poco::Int64.
Poco::Dynamic::Var FromSigned(std::int64_t value) {
  if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
    return static_cast<int>(value);
  }
  return static_cast<Poco::Int64>(value);
}

Poco::Dynamic::Var FromDigits(const std::string& text) {
  std::size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  // Refuses both "" and a lone "-", which the digit loop below would let through.
  if (i == text.size()) throw std::invalid_argument("not an integer: \"" + text + "\"");
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') throw std::invalid_argument("not an integer: \"" + text + "\"");
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE) throw std::invalid_argument("integer out of range: \"" + text + "\"");
  return FromSigned(value);
}

}  // namespace

nlohmann::json ParseSecond(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
}

std::string TextForm(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

Poco::Dynamic::Var IntegerForm(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return FromSigned(value.get<std::int64_t>());
    // nlohmann stores non-negative integers as unsigned, so a plain 12 comes here and still ends
    // as int.
    case nlohmann::json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return FromSigned(static_cast<std::int64_t>(number));
      }
      return static_cast<Poco::UInt64>(number);
    }
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      // The negated test also catches NaN, and the bounds lie just inside the 64-bit range, which
      // keeps the cast below defined. That cast drops the fraction: 3.9 gives 3, -3.9 gives -3.
      if (!(number >= -9.2e18 && number <= 9.2e18)) throw std::invalid_argument("number out of range: " + value.dump());
      return FromSigned(static_cast<std::int64_t>(number));
    }
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::string:
      return FromDigits(value.get<std::string>());
    default:
      throw std::invalid_argument("not an integer: " + value.dump());
  }
}

}  // namespace WebCallWatcher::detail
