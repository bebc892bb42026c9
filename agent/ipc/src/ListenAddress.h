#pragma once
// Checks the UI server's address and port settings before anything is bound.
#include <cstdint>
#include <optional>
#include <string>

namespace ulvor::ulvorlink::ipc {

struct ListenAddress {
  std::string address;  // numeric IPv4 or IPv6 text
  std::uint16_t port = 0;
};

// The address (loopback 127.0.0.1 when the text is empty) and the port (1 to 65535,
// digits only). A non-loopback address is refused unless allowRemote is set. On
// failure the reason is put in error.
std::optional<ListenAddress> parseListenAddress(const std::string& address, const std::string& port,
                                                bool allowRemote, std::string& error);

// "true" or "1", any case, with no surrounding blanks.
bool settingIsTrue(const std::string& value);

}  // namespace ulvor::ulvorlink::ipc
