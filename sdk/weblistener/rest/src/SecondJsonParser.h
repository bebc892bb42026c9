#pragma once
// The second JSON parser, for softphone texts the first one refuses (comments, for one).
// Its two conversions are what every copy out of it uses.
#include <string>

#include <Poco/Dynamic/Var.h>
#include <nlohmann/json.hpp>

namespace WebCallWatcher::detail {

// Comments are skipped. Throws nlohmann::json::exception on bad syntax.
nlohmann::json ParseSecond(const std::string& text);

// A string as it is; any other value as its compact JSON text (true -> "true", 12 -> "12").
std::string TextForm(const nlohmann::json& value);

// A number, a boolean (0 or 1) or a text of decimal digits with an optional minus sign,
// as the first parser would store that integer (int when it fits, else 64 bits).
// Anything else throws std::invalid_argument.
Poco::Dynamic::Var IntegerForm(const nlohmann::json& value);

}  // namespace WebCallWatcher::detail
