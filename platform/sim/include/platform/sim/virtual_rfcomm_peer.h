#pragma once
// A simulated Bluetooth device with an RFCOMM service: connector() gives the host the
// same Connector interface as BlueZ, scripted to refuse a number of attempts, to never
// answer (each attempt times out at once, without waiting) or to connect over a socket
// pair whose other end is the device's StreamPeer.
#include <memory>
#include <mutex>

#include "platform/rfcomm/connector.h"
#include "platform/sim/stream_peer.h"

namespace ulvor::platform::sim {

class VirtualRfcommPeer {
 public:
  explicit VirtualRfcommPeer(uint32_t mtu = 127);

  void refuse_attempts(int count);
  void never_answer(bool on);
  // Connection attempts made so far.
  int attempts() const;

  std::unique_ptr<rfcomm::Connector> connector();
  // Valid once a connection was made.
  StreamPeer& device();

 private:
  class PeerConnector;
  rfcomm::connect_result_t attempt(std::unique_ptr<rfcomm::StreamSocket>& socket);

  const uint32_t mtu_;
  mutable std::mutex mutex_;
  int refuse_ = 0;
  bool never_answer_ = false;
  int attempts_ = 0;
  std::unique_ptr<StreamPeer> peer_;
};

}  // namespace ulvor::platform::sim
