#pragma once
// The process-wide registry of the devices connected now: one entry per connection (a
// device may be connected over USB and through a dongle at once under one serial key),
// the history of each connection's session, and small per-device refresh flags. The
// device listener adds and removes entries on the device library's threads; the bridge
// and the bundles look devices up on the hub's threads. Every operation takes its own
// lock; none calls out while holding it except to log.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/device.h"
#include "dci/device/cdevice.h"
#include "dci/device/device_details.h"

namespace ulvor::ulvorlink {

namespace DeviceAdapter {
class AppDeviceInfo;
}

class dciDeviceDetails;

// One connection of a device. The device and its details are set before the registry
// holds the record and never change after; the session is set by the registry when it
// takes the record. The component list changes whenever the device reports it, on the
// device library's thread: it is read only as a copy from the registry
// (dciDeviceDetails::componentsOf), under the lock its writer takes.
struct DCIDeviceInfo {
  std::shared_ptr<dci::Device> device;
  dci::device_details_t details;  // as they were at connection time
  std::string sessionId;
  std::string connectedAt;

 private:
  friend class dciDeviceDetails;
  std::vector<dci::component_t> components;
};

// What the bridge and the listener remember of a device between its events.
struct DeviceRefreshInfo {
  bool settingsPending = true;     // ask the agent to apply its settings on the next connect report
  bool updateCheckPending = true;  // ask the agent to check updates once the components are definitive
  std::int32_t backgroundTransferFailed = 0;
  std::int32_t backgroundDownload = 0;
};

// Selectors of one refresh field, and the value they carry (bool for 0 and 1, index 1
// for 3, index 2 for 2).
enum RefreshSelector : int {
  kSettingsPending = 0,
  kUpdateCheckPending = 1,
  kBackgroundDownload = 2,
  kBackgroundTransferFailed = 3,
};
using RefreshValue = std::variant<bool, std::int32_t, std::int32_t>;

class dciDeviceDetails {
 public:
  static std::shared_ptr<dciDeviceDetails>& getInstance();

  // True when a new connection was recorded; false for an empty key or a device already
  // recorded under the key.
  bool AddDeviceEvents(std::shared_ptr<dci::Device> device, std::shared_ptr<DCIDeviceInfo> info,
                       const std::string& serial);
  // True when no connection is left for the key.
  bool RemoveDeviceEvents(std::shared_ptr<dci::Device> device, const std::string& serial);
  // JSON array of the sessions of one key (with info: that connection only) or of every
  // key (serial empty); empty text when there is none.
  std::string getDeviceConnectionDetails(const std::string& serial, std::shared_ptr<DCIDeviceInfo> info,
                                         bool connected);
  // The best connection of the key (the lowest connection class; ties keep the earlier).
  std::shared_ptr<DCIDeviceInfo> getDeviceInfoBySerialNum(const std::string& serial);
  std::shared_ptr<DCIDeviceInfo> getDeviceInfoByDevice(const std::shared_ptr<dci::Device>& device);
  std::string getDeviceSerialNum(const std::shared_ptr<dci::Device>& device);
  // Sets the record's iIsUsb, baseDeviceId and the parent's part of VirtualPath.
  void updateAppDeviceInfo(const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app);
  void updateDeviceComponents(const std::shared_ptr<dci::Device>& device,
                              const std::vector<dci::component_t>& components);
  // The connection's components as last reported, copied under the registry's lock.
  std::vector<dci::component_t> componentsOf(const DCIDeviceInfo& info);
  // A component of the type that is present, active and upgradable.
  bool isComponentActive(const std::string& serial, int componentType);
  // Property 2 is the background-download refresh value (1: an over-the-air download).
  void setDeviceProperty(const std::shared_ptr<dci::Device>& device, int property, std::int32_t value);

  void setDeviceRefreshInfo(const std::shared_ptr<dci::Device>& device, std::shared_ptr<DeviceRefreshInfo> info);
  // false (index 0) for a device without a record or a selector outside 0 to 3.
  RefreshValue getRefreshValue(const std::shared_ptr<dci::Device>& device, int selector);
  // Written only when the device has a record and the value holds the selector's index.
  void setRefreshValue(const std::shared_ptr<dci::Device>& device, int selector, const RefreshValue& value);
  void removeDeviceRefreshInfo(const std::shared_ptr<dci::Device>& device);
  void clearBackgroundTransferFailed();

  // Every connection and refresh record (tests).
  void clear();

 private:
  std::multimap<std::string, std::shared_ptr<DCIDeviceInfo>> connections_;
  // Keyed by the device's ownership, which no later device shares even at the same
  // address; a record does not keep its device alive.
  std::map<std::weak_ptr<dci::Device>, std::shared_ptr<DeviceRefreshInfo>, std::owner_less<>> refresh_;
  std::mutex connectionMutex_;
  std::mutex refreshMutex_;
};

}  // namespace ulvor::ulvorlink
