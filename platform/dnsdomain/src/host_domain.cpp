/*
 * Finds the host's DNS domain in two stages and keeps no state between calls. The host name is
 * made fully qualified through the resolver where needed and loses its first label; when nothing
 * remains, the resolver configuration is read instead. Failures come back as empty strings or as
 * the bare host name, which lets the next stage take over.
 */
#include "platform/dnsdomain/host_domain.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace ulvor::platform::dnsdomain {
namespace {

std::string trimDot(std::string s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string canonicalHostName() {
  std::array<char, 256> name{};
  // The last byte is left out of the size, so the zeroed array still ends the string if the name
  // is cut short.
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  std::string host(name.data());
  if (host.find('.') != std::string::npos) return host;
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  // A failed lookup gives back the short name, which has no domain part, so hostDnsDomain goes on
  // to the resolver file.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return host;
  std::string canon = res->ai_canonname != nullptr ? res->ai_canonname : host;
  freeaddrinfo(res);
  return canon;
}

}  // namespace

std::string domainOfHostName(std::string_view fqdn) {
  const std::string name = trimDot(std::string(fqdn));
  const auto dot = name.find('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return {};
  return name.substr(dot + 1);
}

std::string resolverDomain(const std::filesystem::path& resolvConf) {
  std::ifstream in(resolvConf);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    // Blank and one-word lines are skipped here.
    if (!(words >> key >> value)) continue;
    if (key == "domain" || key == "search") return trimDot(value);
  }
  return {};
}

std::string hostDnsDomain() {
  if (std::string d = domainOfHostName(canonicalHostName()); !d.empty()) return d;
  return resolverDomain("/etc/resolv.conf");
}

std::vector<std::string> domainAndParents(std::string_view domain) {
  std::vector<std::string> out;
  std::string d = trimDot(std::string(domain));
  // One dot means two labels: "a.b.c" adds "a.b.c" and "b.c", then "c" ends the loop.
  while (std::count(d.begin(), d.end(), '.') >= 1) {
    out.push_back(d);
    d = d.substr(d.find('.') + 1);
  }
  return out;
}

}  // namespace ulvor::platform::dnsdomain
