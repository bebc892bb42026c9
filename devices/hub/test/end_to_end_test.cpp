// The agent on the real device hub, bridge and enumerator, with a headset of a test
// family plugged and unplugged through the scripted discovery source: the agent gets the
// headset's record, a setting written through the hub reaches the device's feature layer
// (with its reboot and lock modes), the pairing list is read and edited through the hub,
// a firmware package handed over through the hub is downloaded by the library's DFU
// updater into a simulated DFU device, and the unplug ends the headset. A UI client on
// the agent's UI server changes a setting of the headset and sees the agent's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "AgentOnHubFixture.h"
#include "TestFamilyUpdate.h"
#include "bridge_test_support.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/device/device_settings.h"
#include "dci/device/unknown_usb_device.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/firmware_update.h"
#include "platform/sim/virtual_dfu_device.h"
#include "standins/NeighbourStandins.h"
#include "usb_dfu_transport.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcTestSupport.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"
#include "UiMsgRouter/CAppMessageHandler.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::result_e;

const auto kLimiter = static_cast<dci::device_feature_e>(feature_code_of_key("Audio_Limiter_Lomvast"));
const auto kLimiterOff = static_cast<dci::feature_value_e>(value_code_of_key("Audio_Limiter_OFF_Lomvast"));
const auto kLimiterEu = static_cast<dci::feature_value_e>(value_code_of_key("EU_US_Limiter_Lomvast"));
constexpr const char* kSerial = "E2E0000000000001";

// The feature layer of the test family: one setting that reboots the device when it
// changes and that a tenant may lock.
class TestFamilyFeatures : public dci::DeviceFeatures {
 public:
  result_e is_feature_supported(dci::device_feature_e f) override {
    return f == kLimiter ? result_e::Success : result_e::FeatureUnsupported;
  }
  result_e get_feature_properties(dci::device_feature_e f, dci::feature_description_t& d) override {
    if (f != kLimiter) return result_e::FeatureUnsupported;
    d.feature = f;
    d.properties.reboot_mode = dci::reboot_mode_reboots;
    d.properties.lock_mode = dci::lock_mode_user;
    return result_e::Success;
  }
  result_e get_list_of_features(std::vector<dci::device_feature_e>& l) override {
    l = {kLimiter};
    return result_e::Success;
  }
  result_e get_list_of_values(dci::device_feature_e, std::vector<dci::feature_value_e>&) override { return result_e::Success; }
  result_e lock_feature(dci::device_feature_e) override {
    locked = true;
    return result_e::Success;
  }
  result_e unlock_feature(dci::device_feature_e) override {
    locked = false;
    return result_e::Success;
  }
  result_e is_feature_locked(dci::device_feature_e, bool& l) override {
    l = locked;
    return result_e::Success;
  }
  result_e set_setting(const dci::device_setting_t& s) override {
    if (s.feature != kLimiter) return result_e::FeatureUnsupported;
    limiter = std::get<dci::feature_value_e>(s.value);
    ++writes;
    return result_e::Success;
  }
  result_e get_setting(dci::device_setting_t& s) override {
    if (s.feature != kLimiter) return result_e::FeatureUnsupported;
    s.value = limiter.load();
    return result_e::Success;
  }
  std::atomic<dci::feature_value_e> limiter{kLimiterOff};
  std::atomic<bool> locked{false};
  std::atomic<int> writes{0};
};

class TestFamilyHeadset : public dci::PUnknownUsbDevice {
 public:
  TestFamilyHeadset(std::weak_ptr<dci::EnumerationDeviceInterface> e, const dci::hardware_id_t& id,
                    std::shared_ptr<TestFamilyFeatures> features, std::shared_ptr<ScriptedBluetooth::Shared> bluetooth,
                    std::shared_ptr<platform::sim::VirtualDfuDevice> dfu)
      : PUnknownUsbDevice(std::move(e), id),
        features_(std::move(features)),
        bluetooth_(std::move(bluetooth)),
        dfu_(std::move(dfu)) {}
  bool supports_settings() override { return true; }
  std::unique_ptr<dci::DeviceSettings> create_settings_interface() override {
    return std::make_unique<dci::CDeviceSettings>(as_device(), features_.get());
  }
  bool has_bluetooth_interface() override { return true; }
  std::unique_ptr<dci::Bluetooth> get_bluetooth_interface() override {
    return std::make_unique<ScriptedBluetooth>(bluetooth_);
  }
  bool has_update_capability() override { return true; }
  std::shared_ptr<dci::FirmwareUpdate> get_fwupdate_interface() override {
    return keep_firmware_update([this] {
      return std::make_shared<TestFamilyUpdate>(
          std::static_pointer_cast<TestFamilyHeadset>(std::shared_ptr<CDevice>(weak_from_this())), dfu_);
    });
  }
  // An idle headset: the agent may change its settings.
  dci::device_status_e get_device_status() override { return dci::device_status_e::Idle; }
  // The device returns at once from the reboot a setting asks for.
  result_e reboot_device() override {
    device_returned(get_hardware_id());
    return result_e::Success;
  }

 private:
  std::shared_ptr<TestFamilyFeatures> features_;
  std::shared_ptr<ScriptedBluetooth::Shared> bluetooth_;
  std::shared_ptr<platform::sim::VirtualDfuDevice> dfu_;
};

class EndToEndTest : public AgentOnHubTest {
 protected:
  device_classes_t deviceClasses() override {
    return {{dci::device_class_e::QtilDevice, [this](const auto& e, const auto& id, auto) {
               return std::make_shared<TestFamilyHeadset>(e, id, features, bluetooth, dfu);
             }}};
  }

  static dci::scripted_interface_t headsetRecord() {
    // A product of the maker's main ids, which the bridge's filter lets through; the
    // test family stands in for its family.
    auto r = hidRecord("hid-e2e", "e2e", dci::qtil_product_ids[1], "Ulvor Link 370", {0x000B, 0x0005});
    r.hardware_id.serial_number = kSerial;
    return r;
  }

  std::shared_ptr<CHeadsetInfo> headset() { return listedBySerial(kSerial); }

  std::shared_ptr<TestFamilyFeatures> features = std::make_shared<TestFamilyFeatures>();
  std::shared_ptr<ScriptedBluetooth::Shared> bluetooth = std::make_shared<ScriptedBluetooth::Shared>();
  std::shared_ptr<platform::sim::VirtualDfuDevice> dfu =
      platform::sim::VirtualDfuDevice::create({.transfer_size = 64});
};

TEST_F(EndToEndTest, PlugWriteUnplug) {
  ASSERT_NE(static_cast<int>(kLimiterOff), 0);
  ASSERT_NE(static_cast<int>(kLimiterEu), 0);
  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  const auto h = waitForSerial(kSerial);
  ASSERT_TRUE(h) << "the agent never got the headset";
  EXPECT_EQ(h->device->deviceName, "Link 370");
  // Named and known from the product data the agent ships: a listed model that reports no
  // firmware version is offered an update rather than refused.
  EXPECT_EQ(h->displayName, "Ulvor Link 370");
  EXPECT_EQ(h->IsDeviceSupported, 1);
  EXPECT_EQ(h->device->VendorId, 0x1395);
  EXPECT_TRUE(h->device->iIsUsb);

  // One setting through the hub's single-setting road.
  EXPECT_EQ(hub->setDeviceFeature(h->clone(), "Audio_Limiter_Lomvast", "EU_US_Limiter_Lomvast"), 0);
  EXPECT_EQ(features->limiter.load(), kLimiterEu);
  // A configuration set: a tenant's value is written and locked.
  DeviceConfiguration tenant;
  tenant.FeatureName = "Audio_Limiter_Lomvast";
  tenant.FeatureValue = "Audio_Limiter_OFF_Lomvast";
  tenant.preference = Preference::Tenant;
  std::vector<DeviceConfiguration> set{tenant};
  auto copy = h->clone();
  const auto answer = hub->writeDeviceConfiguration(copy, DeviceConfiguration::ConvertConfigVectorToJsonString(set), 2);
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(web::json::value::parse(answer).at("Reason").as_string(), "");
  EXPECT_EQ(features->limiter.load(), kLimiterOff);
  EXPECT_TRUE(features->locked.load());
  EXPECT_EQ(features->writes.load(), 2);

  source->unplug("hid-e2e");
  EXPECT_TRUE(eventually([&] { return headset() == nullptr; })) << "the unplug did not end the headset";
  EXPECT_EQ(dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(kSerial), nullptr);
}

TEST_F(EndToEndTest, PairingListAndFirmwareUpdateThroughTheHub) {
  bluetooth->list.devices = {{"phone", {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, true},
                             {"pc", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, false}};
  // The package of the headset's product, its image a DFU file meant for the headset.
  std::vector<std::uint8_t> payload(200);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const auto image = dci::testing::make_dfu_image(payload, 0x1395, dci::qtil_product_ids[1]);
  writePackage("e2e-pkg", "FWFile", "headset.dfu", "2.0.0", image);

  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  const auto h = waitForSerial(kSerial);
  ASSERT_TRUE(h) << "the agent never got the headset";

  // The pairing list as the agent shows it, then one entry deleted.
  const auto read = hub->readDeviceConfiguration(h->clone(), {"Pairing_List_Handling_Duplex_BT"});
  const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(read));
  ASSERT_EQ(configs.size(), 1u);
  const auto list = web::json::value::parse(configs[0].FeatureValue);
  EXPECT_TRUE(list.at("LockSupport").as_bool());
  const auto entries = web::json::value::parse(list.at("List").as_string());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at(0).at("BdAddr").as_string(), "02:1a:2b:3c:4d:5e");
  EXPECT_TRUE(entries.at(0).at("IsLocked").as_bool());
  EXPECT_EQ(entries.at(1).at("RemoteName").as_string(), "pc");
  EXPECT_EQ(hub->setDeviceFeature(h->clone(), "Pairing_List_Handling_Duplex_BT",
                                  R"({"OpCode":"DELETE","BdAddr":"11:22:33:44:55:66"})"),
            0);
  {
    std::lock_guard lock(bluetooth->mutex);
    EXPECT_EQ(bluetooth->calls, (std::vector<std::string>{"delete:11:22:33:44:55:66"}));
  }

  // The update: handed over through the hub, downloaded into the DFU function.
  int result = -1;
  ASSERT_TRUE(startUpdate(h, kSerial, "Link 370", "e2e-pkg", result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(eventually([&] { return dfu->manifested(); })) << "the device never took the image";
  EXPECT_EQ(dfu->image(), payload);
  ASSERT_FALSE(waitLogged("completes for the device Ulvor Link 370").empty()) << "the update never completed";
  const auto completion = lastLogged("completes for the device");
  EXPECT_TRUE(completion.ends_with("result : 0")) << completion;

  source->unplug("hid-e2e");
  EXPECT_TRUE(eventually([&] { return headset() == nullptr; })) << "the unplug did not end the headset";
}

// The agent's UI server on a loopback port with its certificate, the UI message router
// behind it and a UI client connected to it; the product table lists the test family's
// headset with its one setting and that setting's values.
class UiRoadTest : public EndToEndTest {
 protected:
  // The first frame the UI client received with the message id and type.
  std::optional<std::string> frame(int id, int type) {
    for (const auto& text : ui.messages()) {
      std::error_code ec;
      const auto v = web::json::value::parse(text, ec);
      if (ec || !v.is_object() || !v.has_field("MessageID") || !v.has_field("MessageType")) continue;
      if (v.at("MessageID").as_integer() == id && v.at("MessageType").as_integer() == type) return text;
    }
    return std::nullopt;
  }
  std::optional<std::string> waitFrame(int id, int type) {
    std::optional<std::string> found;
    eventually([&] { return (found = frame(id, type)).has_value(); });
    return found;
  }

  void SetUp() override {
    ipc::writeSelfSignedCertificate(root.path() / "Secure");
    const auto port = freePort();
    settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"},
                                           {kSettingServerPort, port},
                                           {kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, port},
                                           {kSettingClientCaFile, (root.path() / "Secure" / kCertificateFileName).string()}},
        (root.path() / "Ulvorlink").string());
    EndToEndTest::SetUp();
    handler = AppMessageHandlerFactory::getAppMessageHandler();
    ASSERT_TRUE(handler);
    handler->setCallbackInterface(nullptr);
    server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
    handler->setCallbackInterface(server->getCommInterface());
    server->start(handler);
    ASSERT_TRUE(server->waitListening(std::chrono::seconds(20)));
    client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui);
    client->start();
    ASSERT_TRUE(testing::eventually([&] { return client->IsConnectionReady(); }));
  }
  std::string productData() const override {
    return R"({"products":[{"productName":"Link 370","productKey":"Link 370","productId":)" +
           std::to_string(dci::qtil_product_ids[1]) + R"(,"features":["Audio_Limiter_Lomvast"]}],
                        "featureOptions":{"Audio_Limiter_Lomvast":["Audio_Limiter_OFF_Lomvast","EU_US_Limiter_Lomvast"]}})";
  }
  void registerMore(ioc::ContainerBuilder& builder) override {
    AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
    builder.registerInstance<IIpcSettings>(settings);
    // The test's headset is no product of the built-in whitelist: the whitelist's stand-in
    // answers it supported, so the agent reads its settings.
    builder.registerType<standins::StandinDeviceWhiteList>().as<IDeviceWhiteList>().singleInstance();
  }
  void afterAgentExit() override {
    // The agent's last callbacks have gone out; the server and its client go before the
    // container does.
    client.reset();
    if (handler) handler->setCallbackInterface(nullptr);
    server.reset();
  }

  std::shared_ptr<MapIpcSettings> settings;
  std::shared_ptr<IIPCMessageHandler> handler;
  std::shared_ptr<IIPCServerInterface> server;
  RecordingListener ui;
  std::unique_ptr<IIPCClientInterface> client;
};

TEST_F(UiRoadTest, AUiClientChangesASettingOfThePluggedHeadset) {
  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  // The agent lists the headset with its settings read from the device.
  ASSERT_TRUE(eventually([&] {
    const auto h = headset();
    return h && h->configs.find("Audio_Limiter_OFF_Lomvast") != std::string::npos;
  })) << "the agent never read the headset's settings";
  const auto deviceId = headset()->device->deviceId;
  const int writesBefore = features->writes.load();

  DeviceConfiguration change;
  change.FeatureName = "Audio_Limiter_Lomvast";
  change.FeatureValue = "EU_US_Limiter_Lomvast";
  auto data = web::json::value::object();
  data["DeviceID"] = web::json::value::string(deviceId);
  data["ConfigDetails"] = web::json::value::array(DeviceConfiguration::toJSON({change}));
  auto message = web::json::value::object();
  message["MessageID"] = web::json::value::number(2063);
  message["MessageType"] = web::json::value::number(7);
  message["Data"] = data;
  ASSERT_EQ(client->sendDataToServer(utility::conversions::to_utf8string(message.serialize())), 0);

  // The UI's request is answered, the device takes the value, the UI hears that the
  // settings were saved and gets the headset with its new value.
  ASSERT_TRUE(waitFrame(2063, 1));
  ASSERT_TRUE(eventually([&] { return features->limiter.load() == kLimiterEu; })) << "the device never took the value";
  EXPECT_EQ(features->writes.load(), writesBefore + 1);
  const auto saved = waitFrame(2016, 2);
  ASSERT_TRUE(saved) << "the UI never heard the settings were saved";
  EXPECT_EQ(*saved, R"({"Data":{},"MessageID":2016,"MessageType":2})");
  EXPECT_FALSE(frame(2017, 2));
  ASSERT_TRUE(eventually([&] {
    for (const auto& text : ui.messages()) {
      const auto frame = web::json::value::parse(text);
      if (frame.at("MessageID").as_integer() == 2002 && frame.has_field("Data") &&
          frame.at("Data").at("DeviceDetails").as_string().find("EU_US_Limiter_Lomvast") != std::string::npos)
        return true;
    }
    return false;
  })) << "the UI never got the headset with its new value";
  EXPECT_NE(headset()->configs.find("EU_US_Limiter_Lomvast"), std::string::npos);

  source->unplug("hid-e2e");
  EXPECT_TRUE(eventually([&] { return headset() == nullptr; }));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
