// A headset's component list is replaced by the device library's thread each time the
// device reports it, while the agent's threads read it through the bridge, the listener
// and the registry. Every reader runs here beside a writer on the real objects; each
// must see one whole list (and ThreadSanitizer must see no race).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "bridge/CDCIListener.h"
#include "bridge/CDevBridge.h"
#include "bridge_test_support.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::component_t;
using dci::component_type_e;

constexpr int kRounds = 300;

component_t component(component_type_e type, const std::string& id, const std::string& version) {
  component_t c;
  c.type = type;
  c.name = "Component " + id;
  c.id = id;
  c.version = version;
  c.is_active = true;
  c.is_upgradable = true;
  return c;
}

// Two reports of one headset: the second adds a voice prompt and a base.
const std::vector<component_t>& firstReport() {
  static const std::vector<component_t> list{component(component_type_e::Firmware, "SN0001", "1.0")};
  return list;
}
const std::vector<component_t>& secondReport() {
  static const std::vector<component_t> list{component(component_type_e::Firmware, "SN0001", "2.0"),
                                             component(component_type_e::VP_English, "SN0001-vp", "2.1"),
                                             component(component_type_e::BaseStationFirmware, "SN0001-base", "2.2")};
  return list;
}

class ComponentReadersTest : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    bridge->SetCallbacks(agent, agent);
    listener = bridge->listener();
    device->update = std::make_shared<ScriptedFirmwareUpdate>();
    dci::device_details_t details;
    details.serial_number = device->serial;
    details.device_id = device->serial;
    listener->device_added(device);
    listener->device_details_available(device, details);
    listener->device_components_available(device, firstReport(), dci::DeviceListener::component_status_e::Incomplete);
    app->serialNo = device->serial;
    app->deviceId = device->serial;
    app->deviceName = device->productName;
  }

  // The device reports its two lists in turn, as the library's thread does.
  void report() {
    for (int i = 0; i < kRounds; ++i) {
      listener->device_components_available(device, i % 2 ? firstReport() : secondReport(),
                                            dci::DeviceListener::component_status_e::Incomplete);
    }
  }

  std::shared_ptr<RecordingAgentListeners> agent = std::make_shared<RecordingAgentListeners>();
  std::shared_ptr<CDevBridge> bridge = std::make_shared<CDevBridge>();
  std::shared_ptr<CDCIListener> listener;
  std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>();
  std::shared_ptr<DeviceAdapter::AppDeviceInfo> app = std::make_shared<DeviceAdapter::AppDeviceInfo>();
};

TEST_F(ComponentReadersTest, EveryReaderSeesAWholeListWhileTheDeviceReportsAnother) {
  const std::set<std::string> firstIds{"SN0001"};
  const std::set<std::string> secondIds{"SN0001", "SN0001-base"};
  auto headset = headsetOf(device);
  headset->device = app;

  struct Reader {
    const char* name;
    std::function<bool()> read;  // true when what it saw belongs to one of the two lists
  };
  const std::vector<Reader> readers{
      {"the update components",
       [&] {
         std::string id;
         const auto ids = bridge->GetUpdateComponents(app, id);
         const std::set<std::string> seen(ids.begin(), ids.end());
         return seen == firstIds || seen == secondIds;
       }},
      {"the update component type",
       [&] {
         const auto type = bridge->GetUpdateComponentType("Component SN0001-base", device->serial, "", nullptr);
         return type == 0 || type == static_cast<std::int32_t>(component_type_e::BaseStationFirmware);
       }},
      {"the voice prompt's version",
       [&] {
         bridge->setVoicePromptDetails(headset, "VP_Language_English_Hestrel");
         return app->VpVersion.empty() || app->VpVersion == "2.1";
       }},
      {"the update capabilities",
       [&] {
         auto options = std::make_shared<dci::fw_update_options_t>();
         std::string result;
         return bridge->getUpdateCapabilities(device->serial, "Local", options, result, FirmwareUpdateDetails{}, "Ulvor",
                                              0);
       }},
      {"the headset's details",
       [&] { return bridge->updateHSDetails(app) == 0; }},
      {"a voice prompt's presence",
       [&] {
         std::string version;
         return !bridge->IsComponentPresent(device->serial, "en", version) || version == "2.1";
       }},
      {"a finished component's device",
       [&] {
         dci::update_status_t status;
         status.result = dci::result_e::Success;
         status.component_type = component_type_e::BaseStationFirmware;
         status.status = dci::fw_update_status_e::UpdatedWithoutReboot;
         listener->component_update_complete(device, status);
         return true;
       }},
      {"an active component",
       [&] {
         dciDeviceDetails::getInstance()->isComponentActive(device->serial,
                                                            static_cast<int>(component_type_e::BaseStationFirmware));
         return true;
       }},
  };

  for (const auto& reader : readers) {
    SCOPED_TRACE(reader.name);
    int whole = 0;
    {
      std::jthread writer([&] { report(); });
      for (int i = 0; i < kRounds; ++i) whole += reader.read() ? 1 : 0;
    }
    EXPECT_EQ(whole, kRounds);
  }
  // Each finished component was named by the device holding it in one list or the other.
  int finished = 0;
  for (const auto& call : agent->calls()) {
    if (call.rfind("fw:11:", 0) != 0) continue;
    ++finished;
    EXPECT_TRUE(call.ends_with(":SN0001-base") || call.ends_with(":SN0001")) << call;
  }
  EXPECT_EQ(finished, kRounds);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
