/*
 * Turns configured texts into values the server can use: an address with a port, or nothing and a
 * reason in error, and a yes/no flag. The checks run in order, address form, then loopback, then
 * port, so only the first failure is reported.
 */
#include "ListenAddress.h"

#include <algorithm>
#include <cctype>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/ip/address.hpp>

#include "platform/unicode/unicode.h"

namespace ulvor::ulvorlink::ipc {
namespace {

constexpr const char* kDefaultListenAddress = "127.0.0.1";

}  // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& address, const std::string& port,
                                                bool allowRemote, std::string& error) {
  ListenAddress result;
  result.address = address.empty() ? kDefaultListenAddress : address;
  std::error_code ec;
  const auto ip = asio::ip::make_address(result.address, ec);
  if (ec) {
    error = "address \"" + result.address + "\" is not an IP address";
    return std::nullopt;
  }
  if (!ip.is_loopback() && !allowRemote) {
    error = "address " + result.address + " is not a loopback address and remote access is not allowed";
    return std::nullopt;
  }
  // Five digits at most keep std::stoul from throwing. "70000" passes here and fails the range
  // check below; "80a" and "-1" leave number at 0.
  const bool digits = !port.empty() && port.size() <= 5 &&
                      std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
  const unsigned long number = digits ? std::stoul(port) : 0;
  if (!digits || number == 0 || number > 65535) {
    error = "port \"" + port + "\" is not a number from 1 to 65535";
    return std::nullopt;
  }
  result.port = static_cast<std::uint16_t>(number);
  return result;
}

bool settingIsTrue(const std::string& value) {
  const std::string lower = platform::unicode::ascii_lower(value);
  return lower == "true" || lower == "1";
}

}  // namespace ulvor::ulvorlink::ipc
