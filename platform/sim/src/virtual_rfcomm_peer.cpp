/*
 * Plays the far end of an RFCOMM link without Bluetooth: each successful connect makes a Unix
 * socket pair, one end of which goes to the connecting code as a StreamSocket while the test
 * drives the other through device(). The attempt count, the failures asked for and the current
 * peer share one mutex. Connectors hold a plain reference, so the VirtualRfcommPeer must outlive
 * them.
 */
#include "platform/sim/virtual_rfcomm_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace ulvor::platform::sim {

using rfcomm::connect_result_t;
using rfcomm::connect_stage_e;

class VirtualRfcommPeer::PeerConnector final : public rfcomm::Connector {
 public:
  explicit PeerConnector(VirtualRfcommPeer& peer) : peer_(peer) {}
  connect_result_t connect(std::chrono::milliseconds) override { return peer_.attempt(socket_); }
  std::unique_ptr<rfcomm::StreamSocket> take_socket() override { return std::move(socket_); }

 private:
  VirtualRfcommPeer& peer_;
  std::unique_ptr<rfcomm::StreamSocket> socket_;
};

VirtualRfcommPeer::VirtualRfcommPeer(uint32_t mtu) : mtu_(mtu) {}

void VirtualRfcommPeer::refuse_attempts(int count) {
  std::lock_guard lock(mutex_);
  refuse_ = count;
}

void VirtualRfcommPeer::never_answer(bool on) {
  std::lock_guard lock(mutex_);
  never_answer_ = on;
}

int VirtualRfcommPeer::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

std::unique_ptr<rfcomm::Connector> VirtualRfcommPeer::connector() { return std::make_unique<PeerConnector>(*this); }

StreamPeer& VirtualRfcommPeer::device() {
  std::lock_guard lock(mutex_);
  if (!peer_) throw std::logic_error("virtual RFCOMM peer: not connected");
  return *peer_;
}

connect_result_t VirtualRfcommPeer::attempt(std::unique_ptr<rfcomm::StreamSocket>& socket) {
  std::lock_guard lock(mutex_);
  ++attempts_;
  if (never_answer_) return {connect_stage_e::timed_out, std::make_error_code(std::errc::timed_out)};
  // never_answer_ comes first and leaves this count alone. After refuse_attempts(2) the next two
  // attempts are refused and the third connects.
  if (refuse_ > 0) {
    --refuse_;
    return {connect_stage_e::refused, std::make_error_code(std::errc::connection_refused)};
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return {connect_stage_e::request_failed, {errno, std::system_category()}};
  socket = std::make_unique<rfcomm::StreamSocket>(fds[0], mtu_);
  // A new connection destroys the previous StreamPeer, which ends the references device() gave out
  // before.
  peer_ = std::make_unique<StreamPeer>(fds[1]);
  return {connect_stage_e::connected, {}};
}

}  // namespace ulvor::platform::sim
