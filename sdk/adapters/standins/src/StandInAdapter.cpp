#include "AdapterStandIns/StandInAdapter.h"

#include "AdapterStandIns/StandInRecord.h"

namespace talv_sdk::standins {

StandInAdapter::StandInAdapter(std::string adapter, std::shared_ptr<loghub::ILogHub> logger, std::string name,
                               std::string version, std::string vendor)
    : m_adapter(std::move(adapter)), m_logger(std::move(logger)), m_name(std::move(name)),
      m_version(std::move(version)), m_vendor(std::move(vendor)) {}

void StandInAdapter::SetPreferredSPStatus(bool preferred) {
  record("SetPreferredSPStatus", m_name + ":" + (preferred ? "true" : "false"));
}

void StandInAdapter::NotifyDeviceState(const std::string& device, const std::string& state) {
  record("NotifyDeviceState", m_name + ":" + device + ":" + state);
}

void StandInAdapter::log(const std::string& function, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, function, __LINE__, text);
}

void StandInAdapter::record(const std::string& operation, const std::string& detail) const {
  Record(m_adapter, operation, detail);
}

}  // namespace talv_sdk::standins
