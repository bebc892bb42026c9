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
  virtual void SetPreferredSPName(const std::string& name) = 0;
  // Ends the generic factories and empties the list.
  virtual void DestroyFactory() = 0;
};

}  // namespace talv_sdk::softphone_hub
