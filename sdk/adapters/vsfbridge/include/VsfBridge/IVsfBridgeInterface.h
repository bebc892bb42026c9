#pragma once
// What the VSF factory asks of its connection adapters besides the hub's interface.
namespace talv_sdk::vsfbridge::internal {

class IVsfBridgeInterface {
 public:
  virtual ~IVsfBridgeInterface() = default;
  virtual int GetSocketId() = 0;
};

}  // namespace talv_sdk::vsfbridge::internal
