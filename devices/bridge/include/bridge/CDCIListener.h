#pragma once
// The bridge's listener of the device library: it turns every device and update event
// into the agent's records and texts and hands them to the two agent listeners given to
// IDevBridge::SetCallbacks, keeping the connection registry (dciDeviceDetails) current.
// Events arrive on the library's threads; the listener's own update state is guarded.
// Always shared-owned: the library holds it as its device and update listener.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CoreUtil/ILogHub.h"
#include "dci/common/default_listeners.h"
#include "dci/device/cdevice.h"
#include "dci/device/device_details.h"
#include "AgentDeviceHub/IAppDeviceListener.h"
#include "AgentDeviceHub/IAppUpdateListener.h"

namespace ulvor::ulvorlink {

class IDataHelper;

class CDCIListener : public dci::DefaultDeviceListener,
                     public dci::DefaultUpdateListener,
                     public std::enable_shared_from_this<CDCIListener> {
 public:
  CDCIListener(std::shared_ptr<IAppDeviceListener> appDeviceListener,
               std::shared_ptr<IAppUpdateListener> appUpdateListener);

  // DeviceListener
  void device_added(std::shared_ptr<dci::Device> device) override;
  void device_removed(std::shared_ptr<dci::Device> device) override;
  void device_details_available(std::shared_ptr<dci::Device> device, const dci::device_details_t& details) override;
  void device_components_available(std::shared_ptr<dci::Device> device, const std::vector<dci::component_t>& components,
                                   component_status_e status) override;
  void device_state_changed(std::shared_ptr<dci::Device> device, dci::device_state_e state) override;
  void device_status_changed(std::shared_ptr<dci::Device> device, dci::device_status_e status) override;
  void device_settings_changed(std::shared_ptr<dci::Device> device,
                               const std::list<dci::device_setting_t>& settings) override;
  void device_connections_changed(std::shared_ptr<dci::Device> device) override;
  void device_notification(std::shared_ptr<dci::Device> device, device_notification_e notification) override;
  void os_notification(const dci::os_notification_t& notification) override;
  void tracking_started() override;
  void tracking_stopped() override;

  // UpdateListener
  void update_started(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) override;
  void update_progress(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) override;
  void component_update_complete(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) override;
  void update_complete(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) override;
  bool can_proceed_with_update(std::shared_ptr<dci::Device> device, const dci::update_status_t& status) override;

  // Writes the device's state; true when the device may be used (Unknown, Normal,
  // Recovery, FwUpdateOnlyMode, LimitedFunctionality).
  bool checkDeviceState(std::shared_ptr<dci::Device> device, std::int32_t& state);
  void convertDeviceToAppDeviceInfo(const std::shared_ptr<dci::Device>& device,
                                    const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app,
                                    const dci::device_details_t& details);
  void getDeviceDetails(const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app, const dci::device_details_t& details);
  std::int32_t calculateWeightage(const std::shared_ptr<dci::Device>& device);
  static std::shared_ptr<DeviceAdapter::AppDeviceInfo> buildForeignDeviceInfo(const std::shared_ptr<dci::Device>& device);
  bool DciIsComponentPresent(const std::string& serial, const std::string& languageCode, std::string& version);
  std::string getComponentDeviceID(const std::shared_ptr<dci::Device>& device, dci::component_type_e type);
  void handleDeviceConnectedEvent(const std::shared_ptr<dci::Device>& device, const dci::device_details_t& details);
  void DeviceEvents(const std::shared_ptr<dci::Device>& device, const dci::device_details_t& details,
                    const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app, bool connected);
  void sendFwEvent(unsigned int code, const std::string& text, const std::shared_ptr<dci::Device>& device,
                   const dci::update_status_t& status);
  void sendSettingsChanged(const std::shared_ptr<dci::Device>& device, const std::list<dci::device_setting_t>& settings);

  // The failure text of a component result, the text of a successful component's status.
  static std::string failureText(dci::result_e result);
  static std::string componentText(dci::fw_update_status_e status);

 private:
  void log(const char* operation, const std::string& text, int level = kLogInfo);

  std::shared_ptr<IAppDeviceListener> appDeviceListener_;
  std::shared_ptr<IAppUpdateListener> appUpdateListener_;
  const std::map<dci::device_state_e, int> deviceStateMap_;
  std::mutex updateMutex_;
  // Keyed by the device's ownership, which no later device shares even at the same address.
  std::map<std::weak_ptr<dci::Device>, int, std::owner_less<>> activateWhenIdleDevices_;
  bool abortRemainingComponents_ = false;
  std::shared_ptr<ILogHub> logHub_;
  std::shared_ptr<IDataHelper> dataHelper_;
};

// Vendors whose devices get a minimal record and their own event codes.
inline constexpr std::uint16_t kForeignVendorA = 0x047F;
inline constexpr std::uint16_t kForeignVendorB = 0x0B0E;

}  // namespace ulvor::ulvorlink
