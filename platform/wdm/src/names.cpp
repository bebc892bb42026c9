/*
 * Keeps one process-wide table of devices, links and interfaces behind a single mutex, which each
 * lookup or change holds throughout. A link stores the device's name, not the device, so opening
 * one takes link_target() and then find_device(), and the device may be deleted between the two.
 * Interfaces start disabled and are listed only while enabled.
 */
#include "platform/wdm/names.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace ulvor::platform::wdm::names {

namespace {
struct Interface {
  std::string link;
  std::string guid;
  bool enabled = false;
};
struct Space {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Device>> devices;
  std::map<std::string, std::string> links;
  std::vector<Interface> interfaces;
};
// Never destroyed: the objects it names may hold pool allocations and threads.
Space& space() {
  // Created on first use, so static objects elsewhere may call in during start-up.
  static Space* const s = new Space;
  return *s;
}
}  // namespace

NTSTATUS create_device(const std::string& name, std::shared_ptr<Device> object) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  // emplace leaves an existing entry alone, so a collision does not replace the registered device.
  if (!s.devices.emplace(name, std::move(object)).second) return STATUS_OBJECT_NAME_COLLISION;
  return STATUS_SUCCESS;
}

void delete_device(const std::string& name) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  // Drops only the table's reference; whoever found the device earlier keeps it alive. An unknown
  // name is ignored.
  s.devices.erase(name);
}

std::shared_ptr<Device> find_device(const std::string& name) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  auto it = s.devices.find(name);
  // Null also comes back for a name registered with a null object.
  return it == s.devices.end() ? nullptr : it->second;
}

NTSTATUS create_link(const std::string& link, const std::string& device) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  // The target is not looked up, so a link may name a device that does not exist.
  if (!s.links.emplace(link, device).second) return STATUS_OBJECT_NAME_COLLISION;
  return STATUS_SUCCESS;
}

NTSTATUS delete_link(const std::string& link) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  return s.links.erase(link) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

std::optional<std::string> link_target(const std::string& link) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  auto it = s.links.find(link);
  if (it == s.links.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> links() {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> out;
  for (const auto& [name, target] : s.links) out.push_back(name);
  return out;
}

NTSTATUS register_interface(const std::string& physical_device, std::string_view guid, std::string& link) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  link = "\\??\\" + physical_device + "#" + std::string(guid);
  for (const auto& i : s.interfaces)
    if (i.link == link) return STATUS_SUCCESS;
  s.interfaces.push_back({link, std::string(guid), false});
  return STATUS_SUCCESS;
}

NTSTATUS set_interface_state(const std::string& link, bool enabled) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  for (auto& i : s.interfaces)
    if (i.link == link) {
      i.enabled = enabled;
      return STATUS_SUCCESS;
    }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

std::vector<std::string> interfaces(std::string_view guid) {
  auto& s = space();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> out;
  for (const auto& i : s.interfaces)
    if (i.enabled && i.guid == guid) out.push_back(i.link);
  return out;
}

}  // namespace ulvor::platform::wdm::names
