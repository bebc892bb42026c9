#pragma once
// The hub's adapter list for the factory's tests: keeps every adapter it is given.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "SoftphoneHub/ISPFactoryInterface.h"

namespace websoftphone_test {

class RecordingAdapterList : public talv_sdk::softphone_hub::ISPFactoryInterface {
 public:
  void AddAdapter(std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> adapter) override {
    std::lock_guard lock(m_mutex);
    m_adapters.push_back(std::move(adapter));
  }
  void RemoveAdapter(std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>) override {}
  void UpdatePreferredSP(std::string_view) override {}
  std::vector<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>> adapters() const {
    std::lock_guard lock(m_mutex);
    return m_adapters;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_adapters.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>> m_adapters;
};

}  // namespace websoftphone_test
