#pragma once
// The adapter register as the hub sees it.
#include <list>
#include <memory>
#include <string>

#include "SoftphoneHub/ISPAdapterInterface.h"

namespace talv_sdk::softphone_hub {

using AdapterList = std::list<std::shared_ptr<ISPAdapterInterface>>;

class IAdapterFactory {
 public:
  virtual ~IAdapterFactory() = default;
  // A copy taken under the register's lock: call the adapters on it without the lock.
  virtual AdapterList GetAdapterList() = 0;
  // The user's default softphone ("None" or empty: none chosen); clears the preferred
  // name. Every adapter then learns whether it is preferred, as does each one added later.
  virtual void SetDefaultSPName(const std::string& name) = 0;
  // The preferred softphone, which stands for the default while set; every adapter learns
  // its status again.
  virtual void SetPreferredSPName(const std::string& name) = 0;
  // Every adapter learns its status again (an adapter's names may change at a login).
  virtual void RefreshPreferredStatus() = 0;
  // Ends the generic factories and empties the list.
  virtual void DestroyFactory() = 0;
};

}  // namespace talv_sdk::softphone_hub
