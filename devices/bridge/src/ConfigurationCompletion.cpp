#include "ConfigurationCompletion.h"

#include <exception>

#include "AgentLayers/AppSettingsFactory.h"

namespace ulvor::ulvorlink::bridge {

void completeConfiguration(DeviceConfiguration& config) {
  std::shared_ptr<IDataHelper> helper;
  try {
    helper = AppSettingsFactory::getDataHelper();
  } catch (const std::exception&) {
    return;
  }
  if (!helper) return;
  auto record = DeviceConfiguration::toJSON({config});
  if (record.empty()) return;
  helper->CompleteConfiguration(record.front());
  auto completed = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::array(record));
  if (!completed.empty()) config = std::move(completed.front());
}

}  // namespace ulvor::ulvorlink::bridge
