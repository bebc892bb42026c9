// The bridge's decisions that are tables: the device filter's vendors, the reason texts
// of a configuration request, the device-state gate, the firmware-update event codes and
// texts, the update options each update kind asks for, and the battery-low check.
#include <gtest/gtest.h>

#include "bridge/CBatteryLowNotification.h"
#include "bridge/CDCIListener.h"
#include "bridge/CDevBridge.h"
#include "bridge/CustomUlvorDeviceFilter.h"
#include "bridge/DCIUtil.h"
#include "bridge_test_support.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::result_e;

class TablesTest : public BridgeFixture {};

TEST_F(TablesTest, FilterDecidesByVendor) {
  const CustomUlvorDeviceFilter filter({});
  const auto base = dci::DeviceFilter::get_device_filter(1);
  struct Case {
    std::uint16_t vid, pid;
    bool expected;
    bool byBase;
  };
  const Case cases[] = {
      {0x047F, 0x1234, true, false},  {0x0B0E, 0x0001, true, false}, {0x0000, 0x0000, false, false},
      {0x046D, 0x0825, false, false}, {0x1395, 0x0100, false, true}, {0x1395, 0xFFFF, false, true},
      {0x0572, 0x1B08, false, true},
  };
  for (const auto& c : cases) {
    dci::hardware_id_t id;
    id.vendor_id = c.vid;
    id.product_id = c.pid;
    const bool expected = c.byBase ? base->match(id) : c.expected;
    EXPECT_EQ(filter.match(id), expected) << std::hex << c.vid << ":" << c.pid;
  }
  // The list given to the filter does not take part in the decision.
  dci::hardware_id_t other;
  other.vendor_id = 0x046D;
  const CustomUlvorDeviceFilter withList({other});
  EXPECT_FALSE(withList.match(other));
  EXPECT_TRUE(logged(kLogInfo, "Non Supported Device returning false1133"));
}

TEST_F(TablesTest, ReasonTextsNameTheFailedKeysByGroup) {
  struct Case {
    std::map<std::string, std::string> failures;
    std::string reason;   // of a configuration set
    std::string summary;  // of a feature result summary
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{"A", kUnableToSet}}, " ; Unable_To_Set : A", "Unable_To_Set : A"},
      {{{"B", kFeatureNotSupported}, {"C", kFeatureNotSupported}}, "Feature_Not_Supported : B,C",
       "Feature_Not_Supported : B,C"},
      {{{"A", kUnableToSet}, {"B", kFeatureNotSupported}, {"C", kFeatureNotSupported}, {"D", "other"}},
       "Feature_Not_Supported : B,C ; Unable_To_Set : A", "Feature_Not_Supported : B,C ; Unable_To_Set : A"},
      {{{"Voice", ""}}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildSetConfigReason(c.failures), c.reason);
    EXPECT_EQ(getFeatureResultSummary(c.failures), c.summary);
  }
}

TEST_F(TablesTest, StateGateLetsOnlyUsableStatesThrough) {
  CDCIListener listener(nullptr, nullptr);
  struct Case {
    dci::device_state_e state;
    bool usable;
    const char* text;  // logged before the product name; null: nothing logged
  };
  using S = dci::device_state_e;
  const Case cases[] = {
      {S::Unknown, true, "*** Device state is not yet known and the Device is : "},
      {S::Normal, true, nullptr},
      {S::Maintenance, false, "*** Device is under maintenance and cannot be used right now and the Device is : "},
      {S::Recovery, true, "*** Device requires recovery and the Device is : "},
      {S::Busy, false, "*** Device is busy with some requests and cannot be used right now and the Device is : "},
      {S::ChargingOnly, false, "*** Device is in charging-only mode, cannot be used and the Device is : "},
      {S::FwUpdateOnlyMode, true,
       "*** Device is in charging-only mode, can only support firmware updates and the Device is : "},
      {S::LimitedFunctionality, true, "*** Device state is Limited Functionality and the Device is : "},
      {S::FwIncompatibleWithWeb, false, "*** Device is in unsupported state and the Device is : "},
      {static_cast<S>(42), false, "*** Device is in unsupported state and the Device is : "},
  };
  auto device = std::make_shared<TestDevice>();
  for (const auto& c : cases) {
    logs->clear();
    device->state = c.state;
    std::int32_t state = -1;
    EXPECT_EQ(listener.checkDeviceState(device, state), c.usable) << static_cast<int>(c.state);
    EXPECT_EQ(state, static_cast<std::int32_t>(c.state));
    if (c.text) {
      EXPECT_TRUE(logged(kLogInfo, std::string(c.text) + device->productName)) << c.text;
    } else {
      EXPECT_TRUE(logs->lines().empty());
    }
  }
}

TEST_F(TablesTest, UpdateCompletionBecomesItsEventCode) {
  auto agent = std::make_shared<RecordingAgentListeners>();
  auto listener = std::make_shared<CDCIListener>(agent, agent);
  auto device = std::make_shared<TestDevice>();
  connect(device);
  struct Case {
    result_e result;
    std::string event;
  };
  const Case cases[] = {
      {result_e::Success, "fw:0::32768:SN0001"},
      {result_e::PairingNotEstablished, "fw:1:PairingNotEstablished:32768:SN0001"},
      {result_e::FirmwareFailedBatteryLow, "fw:4:Battery is low:32768:SN0001"},
      {result_e::UpdateCancelled, "fw:17::32768:SN0001"},
      {result_e::UpdateAlreadyRunning, "fw:24:Update Already Running:32768:SN0001"},
      {result_e::FirmwareTemporarilyMissingComponents,
       "fw:22:Device is temporarily unable to firmware update or Missing component during activation:32768:SN0001"},
      {result_e::MissingComponentsDuringActivation,
       "fw:22:Device is temporarily unable to firmware update or Missing component during activation:32768:SN0001"},
      {result_e::DeviceRemoved, "fw:1::32768:SN0001"},
  };
  for (const auto& c : cases) {
    agent->clear();
    dci::update_status_t status;
    status.result = c.result;
    listener->update_complete(device, status);
    ASSERT_EQ(agent->calls().size(), 1u);
    EXPECT_EQ(agent->calls()[0], c.event);
  }
  EXPECT_EQ(CDCIListener::failureText(result_e::DeviceHeadsetNotConnected), "Headset_not_present");
  EXPECT_EQ(CDCIListener::failureText(result_e::FirmwareUpdateFailedDueTimeout), "Update failed for some reason");
  EXPECT_EQ(CDCIListener::componentText(dci::fw_update_status_e::RequiresPowerCycle),
            "Updated successfully, Requires manual disconnect and connect");
}

TEST_F(TablesTest, ComponentResultsPickTheirCodesAndAFailureStopsTheRest) {
  auto agent = std::make_shared<RecordingAgentListeners>();
  auto listener = std::make_shared<CDCIListener>(agent, agent);
  auto device = std::make_shared<TestDevice>();
  connect(device, {{dci::component_type_e::HeadsetFirmware, "hs", 0x1395, 0x100, 0, "comp-1", "1.0", true, true}});
  struct Case {
    dci::component_type_e type;
    dci::fw_update_status_e status;
    unsigned code;
  };
  using T = dci::component_type_e;
  using U = dci::fw_update_status_e;
  const Case cases[] = {
      {T::VP_German, U::UpdatedWithoutReboot, 6},    {T::VP_German, U::RunningLatestFirmware, 6},
      {T::VP_German, U::RequiresManualActivation, 16}, {T::HeadsetFirmware, U::UpdatedWithoutReboot, 11},
      {T::HeadsetFirmware, U::DeviceRebooted, 11},
  };
  for (const auto& c : cases) {
    agent->clear();
    dci::update_status_t status;
    status.component_type = c.type;
    status.status = c.status;
    listener->component_update_complete(device, status);
    ASSERT_EQ(agent->calls().size(), 1u);
    EXPECT_EQ(agent->calls()[0].rfind("fw:" + std::to_string(c.code) + ":", 0), 0u) << agent->calls()[0];
  }
  // A component event carries the component's own id.
  EXPECT_NE(agent->calls()[0].find(":comp-1"), std::string::npos);
  dci::update_status_t failed;
  failed.result = result_e::DeviceRemoved;
  EXPECT_TRUE(listener->can_proceed_with_update(device, failed));
  listener->component_update_complete(device, failed);
  EXPECT_EQ(agent->calls().back(), "fw:12:Device has been disconnected:32768:SN0001");
  EXPECT_FALSE(listener->can_proceed_with_update(device, failed));
  listener->update_complete(device, failed);
  EXPECT_TRUE(listener->can_proceed_with_update(device, failed));
}

TEST_F(TablesTest, UpdateKindsAskForTheirOptions) {
  CDevBridge bridge;
  auto device = std::make_shared<TestDevice>();
  connect(device);
  using F = dci::fw_update_feature_e;
  using V = dci::fw_update_value_e;
  using Pairs = std::vector<std::pair<F, V>>;
  struct Case {
    std::string kind;
    std::uint32_t mode;
    std::int32_t type;
    Pairs expected;
    dci::component_type_e component;
  };
  const Case cases[] = {
      {"VPConfigUpdate", 0, 301,
       {{F::WhenToActivate, V::ActivateNow}, {F::BackgroundUpdate, V::PerformBackgroundUpdate},
        {F::CanSkipComponents, V::OnlyUpdateSelected}},
       dci::component_type_e::VP_German},
      {"Download_Ota", 1, 0, {{F::BackgroundUpdate, V::PerformBackgroundUpdate}, {F::WhenToActivate, V::ActivateManually}},
       dci::component_type_e::Unknown},
      {"Download_Ota", 0, 0, {}, dci::component_type_e::Unknown},
      {"Activate_Ota", 0, 0,
       {{F::BackgroundUpdate, V::PerformBackgroundUpdate}, {F::WhenToActivate, V::ActivateNowResumed}},
       dci::component_type_e::Unknown},
      {"Local", 0, 305, {{F::CanSkipComponents, V::OnlyUpdateSelected}}, dci::component_type_e::VP_Japanese},
      {"Local", 0, 200, {}, dci::component_type_e::Unknown},
      {"LocalRingtone", 0, 0, {{F::CanSkipComponents, V::OnlyUpdateSelected}}, dci::component_type_e::Ringtone},
      {"Other", 2, 0, {}, dci::component_type_e::Unknown},
  };
  for (const auto& c : cases) {
    auto options = std::make_shared<dci::fw_update_options_t>();
    dci::fw_update_capabilities_t caps;
    caps.background_update_mode = c.mode;
    dci::component_t component;
    std::string reason;
    EXPECT_TRUE(bridge.checkUpdateCapabalities(device->serial, c.kind, caps, component, options, reason, c.type));
    EXPECT_EQ(options->feature_values, c.expected) << c.kind;
    EXPECT_EQ(options->update_component, c.component) << c.kind;
  }
  // Refusals, the first that applies deciding.
  struct Refusal {
    std::function<void(dci::fw_update_capabilities_t&)> set;
    dci::component_type_e type;
    std::string reason;
  };
  const Refusal refusals[] = {
      {[](auto& c) { c.requires_legacy_tool = c.charging_only_mode = true; }, dci::component_type_e::Firmware,
       "Update failed, Device requires legacy Ulvorlink for Windows"},
      {[](auto& c) { c.charging_only_mode = c.requires_usb_connection = true; }, dci::component_type_e::Firmware,
       "Update failed, Device is in charging-only mode and requires manual power-on"},
      {[](auto& c) { c.requires_usb_connection = true; }, dci::component_type_e::Firmware,
       "Update failed, Device requires USB connection"},
      {[](auto& c) { c.requires_docking = true; }, dci::component_type_e::HeadsetFirmware, "Headset_not_docked"},
  };
  for (const auto& r : refusals) {
    auto options = std::make_shared<dci::fw_update_options_t>();
    dci::fw_update_capabilities_t caps;
    r.set(caps);
    dci::component_t component;
    component.type = r.type;
    component.is_active = true;
    std::string reason;
    EXPECT_FALSE(bridge.checkUpdateCapabalities(device->serial, "Local", caps, component, options, reason, 0));
    EXPECT_EQ(reason, r.reason);
  }
  // Docking does not refuse a base station's firmware.
  dci::fw_update_capabilities_t docking;
  docking.requires_docking = true;
  dci::component_t baseFirmware;
  baseFirmware.type = dci::component_type_e::BaseStationFirmware;
  baseFirmware.is_active = true;
  std::string reason;
  EXPECT_TRUE(bridge.checkUpdateCapabalities(device->serial, "Local", docking, baseFirmware,
                                             std::make_shared<dci::fw_update_options_t>(), reason, 0));
}

TEST_F(TablesTest, BatteryLowWarnsOnlyWhenItsSettingIsOn) {
  CBatteryLowNotification check;
  const auto on = configsText({{"Battery_Low_Warning_Valtrek", "Battery_Low_Warning_On_Valtrek"}});
  const auto off = configsText({{"Battery_Low_Warning_Valtrek", "Battery_Low_Warning_Off_Valtrek"}});
  const std::string warning = R"({"DeviceID":"id-1","DeviceName":"Ulvor 75"})";
  struct Case {
    std::string report, configs, expected;
  };
  const Case cases[] = {
      {R"([{"Battery_Low":true}])", on, warning},
      {R"([{"Battery_Low":true}])", off, ""},
      {R"([{"Battery_Low":false},{"Battery_Low":true}])", on, warning},
      {R"([{"Battery_Low":false}])", on, ""},
      {"[]", on, ""},
      {R"({"Battery_Low":true})", on, ""},
      {R"([{"Battery_Low":"yes"}])", on, ""},
      {"not json", on, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check.checkBatteryLow("id-1", "Ulvor 75", c.report, c.configs), c.expected) << c.report;
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
