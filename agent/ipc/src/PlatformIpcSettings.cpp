/*
 * Forwards each call to the service its factory returns at that moment and stores no service
 * between calls.
 */
#include "PlatformIpcSettings.h"

#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace ulvor::ulvorlink::ipc {

void PlatformIpcSettings::reloadSettingsData() { AppSettingsFactory::getDataHelper()->reloadSettingsData(); }

std::string PlatformIpcSettings::getValue(const std::string& key) {
  return AppSettingsFactory::getDataHelper()->getValue(key);
}

std::string PlatformIpcSettings::getBaseFolder() { return ConfStoreFactory::getConfStore()->getBaseFolder(); }

}  // namespace ulvor::ulvorlink::ipc
