#pragma once
// Start-up settings for tests: whatever the test puts in, without validation.
#include <mutex>
#include <stdexcept>
#include <string>

#include "CoreUtil/IConfigFileData.h"

namespace ulvor::ulvorlink::testing {

class FakeConfigFileData : public IConfigFileData {
 public:
  explicit FakeConfigFileData(ConfigValues values) : values_(std::move(values)) {}

  ConfigValues parseCmdLine(int, const char* const*) override { return {}; }
  void readConfigFile(const ConfigValues& overrides) override {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : overrides) values_[k] = v;
  }
  std::string get(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end()) throw std::invalid_argument(key + " entry does not exist");
    return it->second;
  }
  void set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
  }

 private:
  mutable std::mutex mutex_;
  ConfigValues values_;
};

}  // namespace ulvor::ulvorlink::testing
