#pragma once
// A factory that makes one adapter per connecting softphone (secure IPC, VSF).
namespace talv_sdk::softphone_hub {

class ISPGenericAdapterFactory {
 public:
  virtual ~ISPGenericAdapterFactory() = default;
  // Ends the factory and all its connections.
  virtual void DestroyInstance() = 0;
};

}  // namespace talv_sdk::softphone_hub
