#pragma once
// The adapter register as the adapters and the finder see it. Adapters add and remove
// themselves from their own threads; every operation may be called from any thread.
#include <memory>
#include <string_view>

#include "SoftphoneHub/ISPAdapterInterface.h"

namespace talv_sdk::softphone_hub {

class ISPFactoryInterface {
 public:
  virtual ~ISPFactoryInterface() = default;
  virtual void AddAdapter(std::shared_ptr<ISPAdapterInterface> adapter) = 0;
  virtual void RemoveAdapter(std::shared_ptr<ISPAdapterInterface> adapter) = 0;
  // A softphone of that name logged in: when it is the preferred one, its adapters
  // learn that they are preferred.
  virtual void UpdatePreferredSP(std::string_view name) = 0;
};

}  // namespace talv_sdk::softphone_hub
