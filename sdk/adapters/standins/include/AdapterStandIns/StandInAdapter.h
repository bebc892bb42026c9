#pragma once
// What every adapter stand-in is: an addressable adapter of one softphone that records
// the hub's calls (as "<softphone>:<arguments>").
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/ISPAdapterInterface.h"

namespace talv_sdk::standins {

class StandInAdapter : public softphone_hub::ISPAdapterInterface {
 public:
  StandInAdapter(std::string adapter, std::shared_ptr<loghub::ILogHub> logger, std::string name,
                 std::string version, std::string vendor);

  void SetPreferredSPStatus(bool preferred) override;
  void NotifyDeviceState(const std::string& device, const std::string& state) override;
  std::string GetSoftphoneName() override { return m_name; }

  const std::string& adapterName() const { return m_adapter; }
  const std::string& version() const { return m_version; }
  const std::string& vendor() const { return m_vendor; }

 protected:
  void log(const std::string& function, const std::string& text) const;
  void record(const std::string& operation, const std::string& detail = {}) const;

  const std::string m_adapter;
  const std::shared_ptr<loghub::ILogHub> m_logger;
  const std::string m_name;
  const std::string m_version;
  const std::string m_vendor;
};

}  // namespace talv_sdk::standins
