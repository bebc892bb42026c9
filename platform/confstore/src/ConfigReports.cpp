// What the configuration store tells the cloud about a configuration write: the failed
// features of a write and the ids the cloud gave a product's tenant configuration.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink {
namespace {

constexpr std::string_view kFailurePrefix = "Unable_To_Set";
constexpr std::string_view kSeparator = " : ";

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

int memberOf(const web::json::value& config, const char* key) {
  if (!config.is_object() || !config.has_field(key)) return 0;
  const auto& v = config.at(key);
  if (v.is_integer()) return v.as_integer();
  if (v.is_string()) {
    try {
      return std::stoi(v.as_string());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

std::vector<web::json::value> FileConfigStore::getReasonList(const std::string& reasons) {
  std::vector<web::json::value> out;
  std::string_view rest = reasons;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string entry = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.rfind(kFailurePrefix, 0) == 0) {
      entry = trimmed(std::string_view(entry).substr(kFailurePrefix.size()));
      if (entry.rfind(trimmed(kSeparator), 0) == 0) entry = trimmed(std::string_view(entry).substr(1));
    }
    if (!entry.empty()) out.push_back(web::json::value::string(entry));
  }
  return out;
}

std::string FileConfigStore::getLocalAddress(const utility::string_t& url) {
  // The host of "scheme://host[:port]/path"; a bare host as it stands.
  std::string host = url;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (!host.empty() && host.front() == '[') {
    host = host.substr(1, host.find(']') == std::string::npos ? std::string::npos : host.find(']') - 1);
  } else if (host.find(':') == host.rfind(':')) {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), "443", &hints, &found) != 0 || !found) return {};
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    const bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    if (!ok) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = local.ss_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&local)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&local)->sin_addr);
    if (inet_ntop(local.ss_family, address, text, sizeof text)) return text;
  }
  return {};
}

std::string FileConfigStore::getCallStatisticsFolder() {
  return (std::filesystem::path(getBaseFolder()) / "CallStatistics").generic_string() + "/";
}

int FileConfigStore::getUploadId(const utility::string_t& name) { return memberOf(getTenantConfig(name), "UploadID"); }

int FileConfigStore::getUpdateSchedulerId(const utility::string_t& name) {
  return memberOf(getTenantConfig(name), "UpdateSchedulerID");
}

}  // namespace ulvor::ulvorlink
