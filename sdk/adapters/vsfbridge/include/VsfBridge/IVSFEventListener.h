#pragma once
// What the VSF connection listener tells its owner: an accepted socket, and the port it
// had to take instead of the one asked for.
namespace talv_sdk::vsfbridge {

class IVSFEventListener {
 public:
  virtual ~IVSFEventListener() = default;
  virtual void VendorSoftphoneConnected(int socket) = 0;
  virtual void TcpPortModified(int port) = 0;
};

}  // namespace talv_sdk::vsfbridge
