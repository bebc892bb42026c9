#include "CoreUtil/StringUtil.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kContextPrefix = "ulvor::ulvorlink::StringUtil::";

std::mutex& hubMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<ILogHub>& hubSlot() {
  static std::shared_ptr<ILogHub> hub;
  return hub;
}

void logLine(int level, const char* function, const std::string& text) {
  std::shared_ptr<ILogHub> hub;
  {
    std::lock_guard lock(hubMutex());
    hub = hubSlot();
  }
  if (hub) hub->log(level, std::string(kContextPrefix) + function, text);
}

// std::stoi's reading of one version part, with its failure texts.
int readPart(const std::string& part) { return std::stoi(part); }

std::vector<int> readVersion(const std::string& text, unsigned int n, const char* function) {
  std::vector<int> parts;
  if (text.empty()) return parts;
  std::string rest = text;
  try {
    for (unsigned int i = 0; i < n; ++i) {
      const auto dot = rest.find('.');
      if (dot != std::string::npos) {
        parts.push_back(readPart(rest.substr(0, dot)));
        rest.erase(0, dot + 1);
      } else {
        parts.push_back(readPart(rest));
      }
    }
  } catch (const std::invalid_argument&) {
    logLine(kLogException, function, "invalid stoi argument");
  } catch (const std::out_of_range&) {
    logLine(kLogException, function, "stoi argument out of range");
  }
  return parts;
}

unsigned int partCount(const std::string& text) {
  return static_cast<unsigned int>(std::count(text.begin(), text.end(), '.')) + 1;
}

std::string formatTime(const std::tm& tm, const char* format) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&tm, format);
  return out.str();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view stripBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The brand word that device and cloud names may start with.
constexpr std::string_view kBrandWord = "ulvor";

}  // namespace

void StringUtil::SetLogHubPtr(std::shared_ptr<ILogHub> logHub) {
  std::lock_guard lock(hubMutex());
  hubSlot() = std::move(logHub);
}

std::vector<int> StringUtil::getVersion(const std::string& text, unsigned int n) {
  return readVersion(text, n, "getVersion");
}

std::vector<int> StringUtil::getFWVersion(const std::string& text) {
  return readVersion(text, partCount(text), "getFWVersion");
}

bool StringUtil::CompareVersion(const std::string& a, const std::string& b) {
  const auto n = partCount(a);
  return CompareVersion(getVersion(a, n), getVersion(b, n), static_cast<int>(n));
}

bool StringUtil::CompareVersion(const std::vector<int>& a, const std::vector<int>& b, int count) {
  if (a.empty()) return false;
  if (b.empty()) return true;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // A vector that stopped at an unreadable part: unreadable is never greater, and
    // anything readable is greater than it, as for wholly empty vectors.
    if (at >= a.size()) return false;
    if (at >= b.size()) return true;
    if (a[at] > b[at]) return true;
    if (a[at] < b[at]) return false;
  }
  return false;
}

bool StringUtil::CompareMajorVersion(const std::string& a, const std::string& b) {
  const auto va = getFWVersion(a);
  const auto vb = getFWVersion(b);
  if (va.empty()) return false;
  if (vb.empty()) return true;
  if (a.find('.') == std::string::npos) return true;
  return !(va[0] < vb[0]);
}

bool StringUtil::CompareSupportedFWVersions(const std::string& version, const std::string& lower,
                                            const std::string& upper) {
  const auto n = partCount(version);
  if (partCount(lower) != n || partCount(upper) != n) return false;
  const auto v = getVersion(version, n);
  const auto lo = getVersion(lower, n);
  const auto hi = getVersion(upper, n);
  const int count = static_cast<int>(n);
  return !CompareVersion(lo, v, count) && !CompareVersion(v, hi, count);
}

std::string StringUtil::getFWversionfromFilePath(const std::string& path) {
  if (path.empty()) return {};
  std::string text = path;
  if (const auto comma = text.rfind(','); comma != std::string::npos) text = text.substr(comma + 1);
  const auto slash = text.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string name = text.substr(slash + 1);
  static const std::regex version("[0-9]{1,}[.][0-9]{1,}[.][0-9]{1,}", std::regex::ECMAScript);
  std::smatch match;
  if (std::regex_search(name, match, version)) return match.str();
  return {};
}

std::vector<std::string> StringUtil::split(const std::string& text, const char& delimiter) {
  std::vector<std::string> pieces;
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, delimiter)) pieces.push_back(piece);
  return pieces;
}

std::string StringUtil::trim(std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
  } else {
    const auto last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
  }
  text.erase(std::remove(text.begin(), text.end(), '\t'), text.end());
  return text;
}

void StringUtil::readConfigFileData(std::string_view line, std::string& key, std::string& value) {
  if (line.empty()) return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  key = std::string(stripBlanks(line.substr(0, eq)));
  value = std::string(stripBlanks(line.substr(eq + 1)));
}

utility::string_t StringUtil::stripQuotes(const utility::string_t& text) {
  std::string_view view(text);
  if (!view.empty() && view.front() == '"') view.remove_prefix(1);
  if (!view.empty() && view.back() == '"') view.remove_suffix(1);
  return utility::string_t(view);
}

bool StringUtil::stringtToInteger(const utility::string_t& text, int& value) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

int StringUtil::stringcasecmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto ca = static_cast<unsigned char>(lowerAscii(*a));
    const auto cb = static_cast<unsigned char>(lowerAscii(*b));
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

void StringUtil::copyString(char* destination, unsigned int size, const char* source) {
  if (destination == nullptr || size == 0) return;
  if (source == nullptr) {
    destination[0] = '\0';
    return;
  }
  const std::size_t length = std::min<std::size_t>(std::strlen(source), size - 1);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

std::unique_ptr<utility::char_t[]> StringUtil::stringToTCHAR(const std::string& text) {
  auto copy = std::make_unique<utility::char_t[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

bool StringUtil::CheckResponseErrorMessage(const utility::string_t& response, const std::string& error) {
  const auto pieces = split(response, ';');
  return std::find(pieces.begin(), pieces.end(), error) != pieces.end();
}

std::string StringUtil::RemoveCountFromDeviceName(std::string_view name) {
  const auto paren = name.rfind('(');
  if (paren == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, paren));
}

utility::string_t StringUtil::RemoveManufacturerPrefix(const utility::string_t& name) {
  utility::string_t result = name;
  if (name.empty()) return result;
  try {
    std::string lower(name.size(), '\0');
    std::transform(name.begin(), name.end(), lower.begin(), lowerAscii);
    if (lower.find(std::string(kBrandWord) + " ") != std::string::npos) {
      if (const auto space = result.find(' '); space != utility::string_t::npos) result.erase(0, space + 1);
    }
    if (lower.find(std::string(kBrandWord) + "_") != std::string::npos) {
      if (const auto under = result.find('_'); under != utility::string_t::npos) result.erase(0, under + 1);
    }
  } catch (const std::system_error& e) {
    logLine(kLogException, "RemoveManufacturerPrefix", e.what());
  } catch (const std::bad_exception& e) {
    logLine(kLogException, "RemoveManufacturerPrefix", e.what());
  }
  return result;
}

std::string StringUtil::changeHSNametoUSBuserfriendlyname(const std::string& name, std::string_view characters,
                                                          char replacement) {
  std::string result = name;
  for (auto& c : result) {
    if (characters.find(c) != std::string_view::npos) c = replacement;
  }
  return result;
}

std::string StringUtil::ExtractDomainNameFromURL(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  // substr raises std::out_of_range when the URL ends before the two slashes.
  std::string_view host = url.substr(colon + 3);
  host = host.substr(0, host.find('/'));
  host = host.substr(0, host.find(':'));
  return std::string(host);
}

web::json::value StringUtil::parseStringInJson(const std::string& text) {
  if (text.empty()) {
    logLine(kLogInfo, "parseStringInJson", "Json string is empty");
    return web::json::value::null();
  }
  std::error_code error;
  auto value = web::json::value::parse(utility::conversions::to_string_t(text), error);
  if (error) {
    logLine(kLogException, "parseStringInJson", error.message());
    return web::json::value::null();
  }
  return value;
}

std::vector<std::string> StringUtil::ConvertJsonToStringVector(const std::string& text) {
  std::vector<std::string> result;
  const auto value = web::json::value::parse(utility::conversions::to_string_t(text));
  if (!value.is_array()) return result;
  for (const auto& element : value.as_array()) result.push_back(utility::conversions::to_utf8string(element.as_string()));
  return result;
}

std::string StringUtil::getSystemTime(const std::string& format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  std::array<char, 80> buffer{};
  const std::size_t written = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local);
  return std::string(buffer.data(), written);
}

std::string StringUtil::getGmtTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) == nullptr) return {};
  return formatTime(utc, "%Y-%m-%dT%H:%M:%SZ");
}

std::string StringUtil::getGmtYYYYMM() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) == nullptr) {
    logLine(kLogInfo, "getGmtYYYYMM", "Failed to get GMT");
    return {};
  }
  return formatTime(utc, "%Y%m");
}

std::string StringUtil::setLastSeenOfServer() {
  std::string text;
  try {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) text = formatTime(local, " %b %d, %H:%M ");
    logLine(kLogInfo, "setLastSeenOfServer", "Last seen : " + text);
  } catch (const std::system_error& e) {
    logLine(kLogException, "setLastSeenOfServer", e.what());
  } catch (const std::bad_exception& e) {
    logLine(kLogException, "setLastSeenOfServer", e.what());
  }
  return text;
}

std::int64_t StringUtil::convertStringToTime(const std::string& text) {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  // Fields the text does not supply stay 0.
  (void)std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second);
  std::tm local{};
  local.tm_mday = day;
  local.tm_mon = month - 1;
  local.tm_year = year - 1900;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

std::string StringUtil::getEnvironmentVariable(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return {};
  // Values that would not fit a path-sized buffer count as absent.
  constexpr std::size_t kMaxValue = 259;
  if (std::strlen(value) > kMaxValue) return {};
  return value;
}

std::string StringUtil::getOutputOfCommand(const std::string& commandLine) {
  std::string output;
  FILE* pipe = ::popen(commandLine.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 127> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  ::pclose(pipe);
  return output;
}

}  // namespace ulvor::ulvorlink
