#pragma once
namespace talv_sdk::sfbbridge {

class ISfbBridge {
 public:
  virtual ~ISfbBridge() = default;
  virtual void SFBRunningAndLyncStarted(bool running) = 0;
  virtual void DestroySfbBridge() = 0;
};

}  // namespace talv_sdk::sfbbridge
