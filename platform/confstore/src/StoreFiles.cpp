/*
 * Reads and writes the store's files through the kept files' helpers and turns their outcomes into
 * what the store expects. A failed read becomes an empty optional, with a notice unless the file
 * is simply missing; a failed save becomes an AgentException. JSON is written in two steps:
 * readableJson strips what JSON cannot hold and gives the text, then writeOwnerOnly saves it. The
 * functions take no lock of their own, so callers that share a file must hold theirs across the
 * call.
 */
#include "StoreFiles.h"

#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/confstore/AgentException.h"
#include "platform/savefile/kept_notices.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink::storefiles {
namespace {

namespace sf = platform::savefile;

// How many of the numbers left out a line names; the count covers them all.
constexpr std::size_t kNamedNumbers = 8;

// The is_double test comes first because as_double throws on a value that is not a number.
bool isNonFinite(const web::json::value& value) { return value.is_double() && !std::isfinite(value.as_double()); }

// Leaves the non-finite numbers out of value, adding the name of each (its members' names
// and array indices from the top, "user.UserDetails.City", "list[2]") to `left`.
void leaveOutNonFinite(web::json::value& value, const std::string& name, std::vector<std::string>& left) {
  if (value.is_object()) {
    // Keys are collected first and erased after the loop, since erasing a member while iterating
    // would invalidate the iterators.
    std::vector<std::string> keys;
    for (auto& [key, member] : value.as_object()) {
      const auto memberName = name.empty() ? key : name + "." + key;
      if (isNonFinite(member)) {
        keys.push_back(key);
        left.push_back(memberName);
      } else {
        leaveOutNonFinite(member, memberName, left);
      }
    }
    for (const auto& key : keys) value.erase(key);
  } else if (value.is_array()) {
    auto& elements = value.as_array();
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto elementName = name + "[" + std::to_string(i) + "]";
      if (isNonFinite(elements.at(i))) {
        indices.push_back(i);
        left.push_back(elementName);
      } else {
        leaveOutNonFinite(elements.at(i), elementName, left);
      }
    }
    // Erasing from the back keeps the remaining indices valid. For [inf, 1, inf] the indices are 0
    // and 2: removing 2 and then 0 leaves [1], whereas removing 0 first would put index 2 past the
    // end. The names told keep the positions from before the removal.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) elements.erase(*it);
  }
}

}  // namespace

std::string readableJson(web::json::value& value, const std::filesystem::path& file) {
  std::vector<std::string> left;
  // A bare number has no parent to be erased from, so it becomes null and the text written is
  // "null".
  if (isNonFinite(value)) {
    value = web::json::value::null();
    left.emplace_back("the whole value");
  } else {
    leaveOutNonFinite(value, "", left);
  }
  if (!left.empty()) {
    std::string names;
    for (std::size_t i = 0; i < left.size() && i < kNamedNumbers; ++i) names += (i == 0 ? "" : ", ") + left[i];
    // With 11 numbers left out, 8 are named and the line ends in ", and 3 more".
    if (left.size() > kNamedNumbers) names += ", and " + std::to_string(left.size() - kNamedNumbers) + " more";
    const std::string count =
        left.size() == 1 ? "a number out of range, which JSON cannot hold, is left out"
                         : std::to_string(left.size()) + " numbers out of range, which JSON cannot hold, are left out";
    sf::tellKeptFileNotice(file.string() + ": " + count + " (" + names + "); the other values are kept");
  }
  return value.serialize();
}

void setAsideDamaged(const std::filesystem::path& path, const std::string& reason, const std::string& fallback) {
  sf::tellKeptFileNotice(sf::setAsideSaying(path, reason) + "; " + fallback);
}

std::optional<std::string> readOrSetAside(const std::filesystem::path& path, std::size_t limit,
                                          const std::string& fallback) {
  auto file = sf::readKeptFile(path, limit);
  switch (file.outcome) {
    case sf::KeptFile::Outcome::Read:
      return std::move(file.content);
    case sf::KeptFile::Outcome::Missing:
      return std::nullopt;
    // An unreadable file stays where it is and is only told; a damaged one goes through
    // setAsideDamaged.
    case sf::KeptFile::Outcome::Unreadable:
      sf::tellKeptFileNotice(sf::whyNotRead(path, file) + "; " + fallback);
      return std::nullopt;
    case sf::KeptFile::Outcome::Damaged:
      setAsideDamaged(path, file.reason, fallback);
      return std::nullopt;
  }
  return std::nullopt;
}

void writeOwnerOnly(const std::filesystem::path& path, const std::string& content) {
  sf::makePrivateFolder(path.parent_path());
  // Callers such as the tenant backup code catch AgentException, so a save error is translated
  // here.
  try {
    sf::saveAtomically(path, content, sf::kPrivateFileMode);
  } catch (const std::system_error& e) {
    throw AgentException(e.what());
  }
}

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the set itself contains a NUL, at which the string would
  // otherwise end.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace ulvor::ulvorlink::storefiles
