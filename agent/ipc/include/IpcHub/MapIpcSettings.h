#pragma once
// IPC settings held in memory: for programs and tests that give the transport its
// settings directly rather than through the application settings.
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "IpcHub/IIpcSettings.h"

namespace ulvor::ulvorlink {

class MapIpcSettings : public IIpcSettings {
 public:
  MapIpcSettings(std::map<std::string, std::string> values, std::string baseFolder)
      : values_(std::move(values)), baseFolder_(std::move(baseFolder)) {
    if (baseFolder_.empty() || baseFolder_.back() != '/') baseFolder_ += '/';
  }

  void reloadSettingsData() override {}
  std::string getValue(const std::string& key) override {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
  }
  std::string getBaseFolder() override { return baseFolder_; }

  void setValue(const std::string& key, std::string value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> values_;
  std::string baseFolder_;
};

}  // namespace ulvor::ulvorlink
