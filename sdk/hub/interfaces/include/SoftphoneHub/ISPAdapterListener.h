#pragma once
// The hub's face towards the generic adapter factories and their adapters; called on
// the adapters' own threads.
#include <string>

namespace talv_sdk::softphone_hub {

class ISPAdapterListener {
 public:
  virtual ~ISPAdapterListener() = default;
  // The local TCP port an adapter had to take instead of the configured one; passed on
  // to the core unchanged.
  virtual void NotifyTcpPortChanged(int port) = 0;
  virtual void UpdateSPLoginStatus(const std::string& name, const std::string& vendor, const std::string& version,
                                   bool loggedIn) = 0;
};

}  // namespace talv_sdk::softphone_hub
