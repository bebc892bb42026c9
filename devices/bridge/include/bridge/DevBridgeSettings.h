#pragma once
// The bridge's settings helper: the order a configuration set is written in, the
// read-back merge, the settings the agent keeps itself (actions and button locks), the
// tenant's locks, the Bluetooth name and the current value of a setting as the agent
// writes it. Owned by the bridge; called on the hub's threads; holds no state of its own
// beyond the services it was built with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AgentRecords/AgentNames.h"
#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "CoreUtil/ILogHub.h"
#include "dci/common/device.h"
#include "dci/device/cdevice.h"
#include "dci/device/device_settings.h"

namespace ulvor::ulvorlink {

class IDataHelper;
class IManageAgentConfig;

class DevBridgeSettings {
 public:
  DevBridgeSettings();

  // Settings that are applied without a reboot and not last first, then the others, each
  // group in input order; the list unchanged for a device without settings, empty when no
  // settings interface can be made.
  std::vector<DeviceConfiguration> rearrangeTheOrderOfConfigurations(const std::shared_ptr<dci::Device>& device,
                                                                     const std::vector<DeviceConfiguration>& configs);
  // Replaces each current configuration by the read-back one of the same name.
  void updateConfigurations(std::vector<DeviceConfiguration>& fresh, std::vector<DeviceConfiguration>& current);
  // True when the configuration is an agent-side action setting or a button lock.
  bool SetButtonControlFeatureValue(const std::shared_ptr<dci::DeviceSettings>& settings,
                                    const DeviceConfiguration& config, const std::shared_ptr<CHeadsetInfo>& headset,
                                    std::int32_t& result, std::string& reason);
  std::int32_t SetLockState(const std::shared_ptr<dci::DeviceSettings>& settings, const DeviceConfiguration& config);
  std::int32_t setBTName(const std::shared_ptr<dci::Device>& device, const std::string& name);
  // The setting's current value as the agent writes it; "NA" when nothing was read.
  // result is left as it came then, and for every setting the agent keeps itself.
  std::string getFeatureValue(const std::shared_ptr<dci::Device>& device, const std::string& key,
                              const std::shared_ptr<CHeadsetInfo>& headset, std::int32_t& result);
  std::string getBTName(const std::shared_ptr<dci::Device>& device, std::int32_t& result);
  // {"List": the paired devices' JSON text, "LockSupport"}; "NA" when it cannot be read.
  std::string getPairingList(const std::shared_ptr<dci::Device>& device, std::int32_t& result);
  // True for the settings the agent keeps and for the controls whose value is their lock
  // state; value then holds what they read as.
  bool GetButtonControlFeatureValue(const std::shared_ptr<dci::Device>& device,
                                    const std::shared_ptr<dci::DeviceSettings>& settings, const std::string& key,
                                    const std::shared_ptr<CHeadsetInfo>& headset, std::string& value,
                                    std::int32_t& lockResult);
  // The lock state of the setting for a lock kind (1 the user's and tenant's, 2 the
  // tenant's only); NotLockable when the feature has no lock of that kind.
  LockState getFeatureLockState(dci::DeviceSettings& settings, const std::string& key, int kind);

 private:
  std::shared_ptr<ILogHub> logHub_;
  std::shared_ptr<IDataHelper> dataHelper_;
  std::shared_ptr<IManageAgentConfig> agentConfig_;
};

}  // namespace ulvor::ulvorlink
