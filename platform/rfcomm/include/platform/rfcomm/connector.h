#pragma once
// Makes the connection to a Bluetooth device's RFCOMM service: one attempt per
// connect(), each on a fresh socket (a socket whose connect failed cannot be used
// again). The BlueZ form looks the channel up by the service class in the device's SDP
// records; the simulated peer's form answers from its script.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <system_error>

#include "platform/rfcomm/stream_socket.h"

namespace ulvor::platform::rfcomm {

// Most significant byte first, as a Bluetooth address is written.
using bd_address_t = std::array<uint8_t, 6>;
// A 128-bit service class, in the byte order it is written in ({1DDCE62A-...} starts 0x1D).
using uuid128_t = std::array<uint8_t, 16>;

class Connector {
 public:
  virtual ~Connector() = default;
  virtual connect_result_t connect(std::chrono::milliseconds timeout) = 0;
  // The connected socket after a successful connect(); empty otherwise.
  virtual std::unique_ptr<StreamSocket> take_socket() = 0;
};

// Fails at once when the system has no RFCOMM sockets (no Bluetooth stack).
std::unique_ptr<Connector> make_bluez_connector(const bd_address_t& device, const uuid128_t& service,
                                                std::error_code& error);

}  // namespace ulvor::platform::rfcomm
