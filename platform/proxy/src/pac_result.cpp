#include "platform/proxy/web_proxy.h"

#include <cctype>
#include <sstream>

namespace ulvor::platform::proxy {
namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string proxyEntries(const std::string& answer) {
  std::string out;
  std::istringstream parts(answer);
  std::string part;
  while (std::getline(parts, part, ';')) {
    const std::string entry = trim(part);
    const auto space = entry.find_first_of(" \t");
    if (space == std::string::npos || lower(entry.substr(0, space)) != "proxy") continue;
    const std::string hostPort = trim(entry.substr(space));
    if (hostPort.empty()) continue;
    if (!out.empty()) out += ';';
    out += hostPort;
  }
  return out;
}

std::string hostOfUrl(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    authority = authority.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (auto colon = authority.find(':'); colon != std::string::npos) {
    authority.erase(colon);
  }
  return lower(authority);
}

}  // namespace ulvor::platform::proxy
