#pragma once
// A simulated serial device on a pseudo terminal: the host opens path() with the real
// serial backend (termios and all); the device's side answers through StreamPeer.
#include <memory>
#include <string>

#include "platform/sim/stream_peer.h"

namespace ulvor::platform::sim {

class VirtualSerialPort {
 public:
  VirtualSerialPort();
  const std::string& path() const { return path_; }
  StreamPeer& device() { return *peer_; }

 private:
  std::string path_;
  std::unique_ptr<StreamPeer> peer_;
};

}  // namespace ulvor::platform::sim
