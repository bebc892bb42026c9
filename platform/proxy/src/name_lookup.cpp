#include <netdb.h>
#include <sys/socket.h>

#include "platform/proxy/web_proxy.h"

namespace ulvor::platform::proxy {

bool nameResolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res != nullptr;
  if (res != nullptr) freeaddrinfo(res);
  return ok;
}

}  // namespace ulvor::platform::proxy
