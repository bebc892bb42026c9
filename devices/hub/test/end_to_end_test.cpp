// The agent on the real device hub, bridge and enumerator, with a headset of a test
// family plugged and unplugged through the scripted discovery source: the agent gets the
// headset's record, a setting written through the hub reaches the device's feature layer
// (with its reboot and lock modes), and the unplug ends the headset.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <thread>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "RecordingLogHub.h"
#include "TempDir.h"
#include "bridge/CDevBridge.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/device/device_settings.h"
#include "dci/common/product_ids.h"
#include "dci/device/unknown_usb_device.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "platform/appsettings/AppSettingsFactory.h"
#include "platform/confstore/ConfStoreFactory.h"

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
                    std::shared_ptr<TestFamilyFeatures> features)
      : PUnknownUsbDevice(std::move(e), id), features_(std::move(features)) {}
  bool supports_settings() override { return true; }
  std::unique_ptr<dci::DeviceSettings> create_settings_interface() override {
    return std::make_unique<dci::CDeviceSettings>(as_device(), features_.get());
  }
  // The device returns at once from the reboot a setting asks for.
  result_e reboot_device() override {
    device_returned(get_hardware_id());
    return result_e::Success;
  }

 private:
  std::shared_ptr<TestFamilyFeatures> features_;
};

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dciDeviceDetails::getInstance()->clear();
    CDevBridge::setEnumeratorFactory([this](const dci::DeviceEnumerator::configuration_t& configuration) {
      auto source = std::make_unique<dci::ScriptedInterfaceEnumerator>();
      this->source = source.get();
      std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
      sources.push_back(std::move(source));
      std::map<dci::device_class_e, dci::DeviceFactoryForEnumeratorImpl::constructor_t> constructors;
      constructors[dci::device_class_e::QtilDevice] = [this](const auto& e, const auto& id, auto) {
        return std::make_shared<TestFamilyHeadset>(e, id, features);
      };
      auto enumerator = std::make_shared<dci::CDeviceEnumerator>(
          configuration, std::move(sources), std::make_unique<dci::DeviceFactoryForEnumeratorImpl>(constructors));
      this->enumerator = enumerator;
      return enumerator;
    });
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubImpl::useAsDeviceHub();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    builder->registerInstance<ILogHub>(logs);
    IOCCManager::SetIOCContainer(builder->build());
    core = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
    ASSERT_TRUE(core);
    hub = IOCCManager::Resolve<IDeviceHubInterface>();
    ASSERT_TRUE(std::dynamic_pointer_cast<DeviceHubImpl>(hub));
    IStartAgentThread([](char*) {});
  }
  void TearDown() override {
    // The agent's log tells where a failing road stopped.
    if (HasFailure()) {
      for (const auto& l : logs->lines()) std::cerr << l.level << " " << l.context << ": " << l.text << "\n";
    }
    if (hub) hub->release();
    std::promise<void> exited;
    IOnExitAgentAsync([&] { exited.set_value(); });
    EXPECT_EQ(exited.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    core.reset();
    hub.reset();
    enumerator.reset();
    IOCCManager::SetIOCContainer(nullptr);
    CDevBridge::setEnumeratorFactory({});
    dciDeviceDetails::getInstance()->clear();
  }

  static dci::scripted_interface_t headsetRecord() {
    dci::scripted_interface_t r;
    r.kind = dci::scripted_interface_t::kind_e::hid;
    r.id = "hid-e2e";
    r.device_group = "e2e";
    r.hardware_id.vendor_id = 0x1395;
    // A product of the maker's main ids, which the bridge's filter lets through; the
    // test family stands in for its family.
    r.hardware_id.product_id = dci::qtil_product_ids[1];
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = "Ulvor E2E Headset";
    r.hardware_id.serial_number = kSerial;
    r.usages = {{0x000B, 0x0005}};
    return r;
  }

  std::shared_ptr<CHeadsetInfo> headset() {
    for (const auto& h : core->getHeadsetList())
      if (h->device && h->device->serialNo == kSerial) return h;
    return nullptr;
  }

  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  TempDir root{true};
  std::shared_ptr<RecordingLogHub> logs = std::make_shared<RecordingLogHub>();
  std::shared_ptr<TestFamilyFeatures> features = std::make_shared<TestFamilyFeatures>();
  dci::ScriptedInterfaceEnumerator* source = nullptr;
  std::shared_ptr<dci::CDeviceEnumerator> enumerator;
  std::shared_ptr<AgentCore> core;
  std::shared_ptr<IDeviceHubInterface> hub;
};

TEST_F(EndToEndTest, PlugWriteUnplug) {
  ASSERT_NE(static_cast<int>(kLimiterOff), 0);
  ASSERT_NE(static_cast<int>(kLimiterEu), 0);
  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(headsetRecord());
  ASSERT_TRUE(eventually([&] { return headset() != nullptr; })) << "the agent never got the headset";
  const auto h = headset();
  EXPECT_EQ(h->device->deviceName, "E2E Headset");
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

}  // namespace
}  // namespace ulvor::ulvorlink::testing
