#pragma once
// The web softphone factory: its listener's servers and its single instance.
namespace talv_sdk::websoftphonebridge {

class IWSPBFactory {
 public:
  virtual ~IWSPBFactory() = default;
  virtual void DestroyWSPBFactory() = 0;
  // true starts the web call-control listener's servers, false stops them; false
  // when the factory has no listener.
  virtual bool StartWCWServices(bool start) = 0;
};

}  // namespace talv_sdk::websoftphonebridge
