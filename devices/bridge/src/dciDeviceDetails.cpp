/*
 * Keeps the registry of connected devices and of their refresh state. Connections are stored under
 * the serial number, one record per device object, so a headset joined by cable and by radio has
 * several records under one key. Refresh records hang on the device object itself. Each of the two
 * maps has its own mutex and no method holds both at once. Methods that combine lookups call the
 * locking ones in turn, outside their own lock, so the registry may change between two such steps.
 */
#include "bridge/dciDeviceDetails.h"

#include <cpprest/json.h>

#include <chrono>
#include <set>

#include "AgentRecords/DeviceRecords.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"
#include "dci/agent/name_lists.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using web::json::value;

// A minimum, not a limit: shorter ids are filled with zeros in front, longer ones stay whole.
constexpr std::size_t kSessionIdWidth = 32;

// Milliseconds since the epoch by the system clock, 13 digits for present dates. It follows clock
// changes, so it suits ids and display but not the measuring of durations.
std::int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "YYYY-MM-DD hh:mm:ss.mmm" of the local clock.
std::string timeText(std::int64_t millis) {
  // A point, three digits and the terminator take 5 of the 8 bytes. The zero padding keeps the
  // text sortable: 7 ms becomes ".007", not ".7".
  char tail[8];
  std::snprintf(tail, sizeof tail, ".%03d", static_cast<int>(millis % 1000));
  return StringUtil::getSystemTime("%F %T") + tail;
}

// Builds the JSON of one session. Whether it is connected is the caller's word, since the record
// itself holds no such state.
value sessionObject(const DCIDeviceInfo& info, bool connected) {
  value v = value::object();
  v["SessionId"] = value::string(to_string_t(info.sessionId));
  // A record without its device tells no connection.
  const auto connection = info.device ? info.device->get_device_connection() : dci::device_connection_e::Unknown;
  v["Type"] = value::string(to_string_t(std::string(connection_type_name(connection))));
  v["ConnectedAt"] = value::string(to_string_t(info.connectedAt));
  // The end of a session is not stored anywhere. It is the moment this object is built, so the
  // report has to be made when the connection goes.
  if (!connected) v["DisconnectedAt"] = value::string(to_string_t(timeText(nowMillis())));
  return v;
}

}  // namespace

// The instance is made on the first call, which the language keeps free of races. The reference is
// to the shared pointer itself, so assigning to it would replace the registry for every later
// caller.
std::shared_ptr<dciDeviceDetails>& dciDeviceDetails::getInstance() {
  static std::shared_ptr<dciDeviceDetails> instance = std::make_shared<dciDeviceDetails>();
  return instance;
}

// Returns true only when a new record was stored. The duplicate check compares info->device, which
// this method does not fill in, so the caller sets it beforehand. Another device object under the
// same serial is a further connection and is accepted.
bool dciDeviceDetails::AddDeviceEvents(std::shared_ptr<dci::Device> device, std::shared_ptr<DCIDeviceInfo> info,
                                       const std::string& serial) {
  const auto hub = bridge::currentLogHub();
  std::lock_guard lock(connectionMutex_);
  const auto [first, last] = connections_.equal_range(serial);
  for (auto it = first; it != last; ++it) {
    if (it->second && it->second->device == device) return false;
  }
  // Refused before the record is touched, so a rejected info keeps its old session id. Other
  // methods rely on both conditions: stored records are never null and no record has an empty
  // serial.
  if (serial.empty() || !info) return false;
  const auto millis = nowMillis();
  std::string id = serial + std::to_string(millis);
  // "SN1" and 13 digits make 16 characters, so 16 zeros go in front. With a serial of 19
  // characters or more nothing is added.
  if (id.size() < kSessionIdWidth) id.insert(0, kSessionIdWidth - id.size(), '0');
  info->sessionId = id;
  info->connectedAt = timeText(millis);
  connections_.emplace(serial, info);
  const auto name = device ? device->get_product_name() : std::string();
  const auto code = device ? connection_type_class(device->get_device_connection()) : 0;
  bridge::write(hub, kLogInfo, "dciDeviceDetails::AddDeviceEvents",
                "Connection type of the added device " + name + ": " + std::to_string(code));
  bridge::write(hub, kLogInfo, "dciDeviceDetails::AddDeviceEvents",
                "Total connections for the device " + name + ": " + std::to_string(connections_.count(serial)));
  return true;
}

// The result says whether the serial has no connection left, not whether something was removed. It
// is therefore also true for a serial that was never registered, and false while the headset is
// still joined another way.
bool dciDeviceDetails::RemoveDeviceEvents(std::shared_ptr<dci::Device> device, const std::string& serial) {
  const auto hub = bridge::currentLogHub();
  std::lock_guard lock(connectionMutex_);
  auto [it, last] = connections_.equal_range(serial);
  while (it != last) {
    if (it->second && it->second->device == device) {
      // Only the erased element's iterator becomes invalid, so the walk goes on from the returned
      // one and the end found before still holds.
      it = connections_.erase(it);
      const auto name = device ? device->get_product_name() : std::string();
      const auto code = device ? connection_type_class(device->get_device_connection()) : 0;
      bridge::write(hub, kLogInfo, "dciDeviceDetails::RemoveDeviceEvents",
                    "Connection type of the removed device " + name + ": " + std::to_string(code));
      bridge::write(hub, kLogInfo, "dciDeviceDetails::RemoveDeviceEvents",
                    "Total connections for the device " + name + ": " + std::to_string(connections_.count(serial)));
    } else {
      ++it;
    }
  }
  return connections_.count(serial) == 0;
}

// An empty serial asks for all devices. When info is given, its session is reported in place of
// the stored ones, so a connection already taken out of the registry can still be described. The
// answer is the text of a JSON array with one entry per serial.
std::string dciDeviceDetails::getDeviceConnectionDetails(const std::string& serial,
                                                         std::shared_ptr<DCIDeviceInfo> info, bool connected) {
  try {
    std::lock_guard lock(connectionMutex_);
    std::vector<std::string> keys;
    if (!serial.empty()) {
      keys.push_back(serial);
    } else {
      // The map has one element per connection, so its keys repeat. The set leaves each serial
      // once, in sorted order.
      std::set<std::string> distinct;
      for (const auto& [key, _] : connections_) distinct.insert(key);
      keys.assign(distinct.begin(), distinct.end());
    }
    value list = value::array();
    std::size_t count = 0;
    for (const auto& key : keys) {
      value sessions = value::array();
      std::shared_ptr<DCIDeviceInfo> source;
      if (info) {
        sessions[0] = sessionObject(*info, connected);
        source = info;
      } else {
        const auto [first, last] = connections_.equal_range(key);
        // A serial without connections gets no entry, and because count stays behind, the entries
        // that follow close the gap.
        if (first == last) continue;
        std::size_t n = 0;
        for (auto it = first; it != last; ++it) sessions[n++] = sessionObject(*it->second, connected);
        // The vendor and address of the entry come from the first record found. The others under
        // this serial add only their sessions.
        source = first->second;
      }
      value entry = value::object();
      entry["ConnectionType"] = sessions;
      entry["DeviceID"] = value::string(to_string_t(key));
      entry["IDVendor"] = value::string(to_string_t(std::to_string(source->device ? source->device->get_vendor_id() : 0)));
      entry["DeviceAddress"] = value::string(to_string_t(source->details.address));
      list[count++] = entry;
    }
    // No entry gives an empty string rather than "[]", so callers can test for emptiness without
    // parsing.
    if (count == 0) return {};
    return utility::conversions::to_utf8string(list.serialize());
  } catch (const std::exception& e) {
    // A failure while asking a device or building the JSON ends the whole report. The caller gets
    // the same empty string as for no connections, and only the log tells the two apart.
    bridge::write(bridge::currentLogHub(), kLogException, "dciDeviceDetails::getDeviceConnectionDetails", e.what());
    return {};
  }
}

// Picks one connection where a headset has several: the one with the lowest connection class. The
// returned pointer shares the stored record, so it stays usable after a removal.
std::shared_ptr<DCIDeviceInfo> dciDeviceDetails::getDeviceInfoBySerialNum(const std::string& serial) {
  if (serial.empty()) return nullptr;
  std::lock_guard lock(connectionMutex_);
  const auto [first, last] = connections_.equal_range(serial);
  if (first == last) return nullptr;
  // A sole record is returned without asking the device for its connection type, so nothing can
  // throw here.
  if (std::next(first) == last) return first->second;
  std::shared_ptr<DCIDeviceInfo> best;
  std::int32_t bestClass = 0;
  for (auto it = first; it != last; ++it) {
    const auto& candidate = it->second;
    // The try block is inside the loop so that one device that fails to answer is logged and the
    // remaining candidates are still compared.
    try {
      if (!best) {
        best = candidate;
        bestClass = candidate->device ? connection_type_class(candidate->device->get_device_connection()) : 0;
        continue;
      }
      if (!best->device || !candidate->device) continue;
      const auto cls = connection_type_class(candidate->device->get_device_connection());
      // The strict comparison lets the earlier record win a tie.
      if (cls < bestClass) {
        best = candidate;
        bestClass = cls;
      }
    } catch (const dci::dci_exception& e) {
      bridge::write(bridge::currentLogHub(), kLogException, "dciDeviceDetails::getDeviceInfoBySerialNum",
                    "exception while getting device connection type " + bridge::describe(e));
    }
  }
  return best;
}

// The map is keyed by serial, so this walks all the connections and compares device pointers.
// Another object for the same headset does not match.
std::shared_ptr<DCIDeviceInfo> dciDeviceDetails::getDeviceInfoByDevice(const std::shared_ptr<dci::Device>& device) {
  if (!device) return nullptr;
  std::lock_guard lock(connectionMutex_);
  for (const auto& [key, info] : connections_) {
    if (info && info->device == device) return info;
  }
  return nullptr;
}

// An unknown or null device gives an empty serial. Callers can pass that on, since lookups by an
// empty serial find nothing.
std::string dciDeviceDetails::getDeviceSerialNum(const std::shared_ptr<dci::Device>& device) {
  if (!device) return {};
  std::lock_guard lock(connectionMutex_);
  for (const auto& [key, info] : connections_) {
    if (info && info->device == device) return key;
  }
  return {};
}

// Fills in what the connections tell about an application's device. The two fields are reset
// first, so that a cable or base station seen earlier does not linger when it is gone.
void dciDeviceDetails::updateAppDeviceInfo(const std::shared_ptr<DeviceAdapter::AppDeviceInfo>& app) {
  if (!app) return;
  app->iIsUsb = false;
  app->baseDeviceId.clear();
  // The devices are copied under the lock and asked after it is released, because the lookups in
  // the loop below take the same mutex. The copied pointers keep the devices alive meanwhile.
  std::vector<std::shared_ptr<dci::Device>> devices;
  {
    std::lock_guard lock(connectionMutex_);
    const auto [first, last] = connections_.equal_range(app->serialNo);
    for (auto it = first; it != last; ++it) {
      if (it->second && it->second->device) devices.push_back(it->second->device);
    }
  }
  for (const auto& device : devices) {
    if (const std::shared_ptr<dci::Device> parent = device->get_parent_device()) {
      const auto parentInfo = getDeviceInfoBySerialNum(getDeviceSerialNum(parent));
      if (parentInfo && !parentInfo->details.device_id.empty()) {
        app->baseDeviceId = parentInfo->details.device_id;
        if (parentInfo->device) {
          // Vendor 1000 and product 20 of the parent append "/1000_20", in decimal.
          app->VirtualPath += "/" + std::to_string(parentInfo->device->get_vendor_id()) + "_" +
                              std::to_string(parentInfo->device->get_product_id());
        }
      }
    }
    // One USB connection among several is enough, so the flag is only ever raised in this loop.
    if (device->is_usb_connection()) app->iIsUsb = true;
  }
}

void dciDeviceDetails::updateDeviceComponents(const std::shared_ptr<dci::Device>& device,
                                              const std::vector<dci::component_t>& components) {
  // Looked up before the lock is taken, because the lookup locks the same mutex.
  const auto serial = getDeviceSerialNum(device);
  std::lock_guard lock(connectionMutex_);
  const auto [first, last] = connections_.equal_range(serial);
  for (auto it = first; it != last; ++it) {
    if (it->second && it->second->device == device) it->second->components = components;
  }
}

// Returns a copy made under the lock, since updateDeviceComponents may replace the list in a
// shared record at any time. Reading info.components directly would race with that.
std::vector<dci::component_t> dciDeviceDetails::componentsOf(const DCIDeviceInfo& info) {
  std::lock_guard lock(connectionMutex_);
  return info.components;
}

bool dciDeviceDetails::isComponentActive(const std::string& serial, int componentType) {
  const auto hub = bridge::currentLogHub();
  bridge::write(hub, kLogInfo, "dciDeviceDetails::isComponentActive",
                "Entered and the component name is:" + std::to_string(componentType));
  const auto info = getDeviceInfoBySerialNum(serial);
  if (!info) {
    bridge::write(hub, kLogInfo, "dciDeviceDetails::isComponentActive", "DCIDeviceInfo is nullptr");
    return false;
  }
  for (const auto& c : componentsOf(*info)) {
    // Both flags are needed: an active component that cannot be upgraded does not count.
    if (static_cast<int>(c.type) == componentType && c.is_active && c.is_upgradable) return true;
  }
  return false;
}

void dciDeviceDetails::setDeviceProperty(const std::shared_ptr<dci::Device>& device, int property,
                                         std::int32_t value) {
  // Built by index because setRefreshValue accepts this property only in alternative 2. Other
  // properties are ignored.
  if (property == kBackgroundDownload) setRefreshValue(device, kBackgroundDownload, RefreshValue(std::in_place_index<2>, value));
}

void dciDeviceDetails::setDeviceRefreshInfo(const std::shared_ptr<dci::Device>& device,
                                            std::shared_ptr<DeviceRefreshInfo> info) {
  if (!device || !info) return;
  std::lock_guard lock(refreshMutex_);
  // Records of devices that are gone without their removal are of no one any more.
  std::erase_if(refresh_, [](const auto& entry) { return entry.first.expired(); });
  // Replaces an earlier record of the same device. The record is shared with the caller, not
  // copied, and the key does not keep the device alive.
  refresh_[device] = std::move(info);
}

// The alternative of the result depends on the selector. A null or unknown device answers false in
// alternative 0 whatever the selector, so check index() before reading alternative 1 or 2, or
// std::get throws.
RefreshValue dciDeviceDetails::getRefreshValue(const std::shared_ptr<dci::Device>& device, int selector) {
  if (!device) return false;
  std::lock_guard lock(refreshMutex_);
  const auto it = refresh_.find(device);
  if (it == refresh_.end()) return false;
  const auto& r = *it->second;
  switch (selector) {
    case kSettingsPending: return r.settingsPending;
    case kUpdateCheckPending: return r.updateCheckPending;
    case kBackgroundDownload: return RefreshValue(std::in_place_index<2>, r.backgroundDownload);
    case kBackgroundTransferFailed: return RefreshValue(std::in_place_index<1>, r.backgroundTransferFailed);
    default: return false;
  }
}

// Changes an existing record only. A device without one, an unknown selector or a value in the
// wrong alternative is ignored without a message, so true given for kBackgroundDownload changes
// nothing.
void dciDeviceDetails::setRefreshValue(const std::shared_ptr<dci::Device>& device, int selector,
                                       const RefreshValue& value) {
  if (!device) return;
  std::lock_guard lock(refreshMutex_);
  const auto it = refresh_.find(device);
  if (it == refresh_.end()) return;
  auto& r = *it->second;
  switch (selector) {
    case kSettingsPending:
      if (value.index() == 0) r.settingsPending = std::get<0>(value);
      break;
    case kUpdateCheckPending:
      if (value.index() == 0) r.updateCheckPending = std::get<0>(value);
      break;
    case kBackgroundDownload:
      if (value.index() == 2) r.backgroundDownload = std::get<2>(value);
      break;
    case kBackgroundTransferFailed:
      if (value.index() == 1) r.backgroundTransferFailed = std::get<1>(value);
      break;
    default: break;
  }
}

void dciDeviceDetails::removeDeviceRefreshInfo(const std::shared_ptr<dci::Device>& device) {
  if (!device) return;
  std::lock_guard lock(refreshMutex_);
  if (const auto it = refresh_.find(device); it != refresh_.end()) refresh_.erase(it);
}

// Resets the mark in every record and keeps the records. The pointers need no check because
// setDeviceRefreshInfo refuses null ones.
void dciDeviceDetails::clearBackgroundTransferFailed() {
  std::lock_guard lock(refreshMutex_);
  for (auto& [_, r] : refresh_) r->backgroundTransferFailed = 0;
}

void dciDeviceDetails::clear() {
  {
    // The inner scope releases the first mutex before the second is taken, so there is no lock
    // order to keep.
    std::lock_guard lock(connectionMutex_);
    connections_.clear();
  }
  std::lock_guard lock(refreshMutex_);
  refresh_.clear();
}

}  // namespace ulvor::ulvorlink
