// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// RTX base plugged in through the scripted discovery source: the agent gets the base's
// record, a DIP-held setting is read and written through the hub, a DECT firmware package
// handed over through the hub updates the base against the simulated update side of its
// module (both restart waits and the final phase) with its progress at the agent's
// callbacks; and the headset behind a simulated dongle is made by its model.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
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
#include "dci/common/product_ids.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_firmware_updater.h"
#include "../kelbrin_test_image.h"
#include "dect_update_peer.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "rtx_base_simulator.h"
#include "rtx_test_timing.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::testing::RtxBaseSimulator;
using reboot_wait_t = std::pair<std::chrono::milliseconds, dci::CDevice::fwu_reboot_expectation_e>;

constexpr const char* kBaseSerial = "A123456789012345";
constexpr std::uint16_t kBaseProduct = 0x0077;
const dci::fwu_date_t kOldDate{0x23, 0x01, 0x02, 0x03, 0x04};
const dci::fwu_date_t kImageDate{0x24, 0x05, 0x06, 0x07, 0x08};

// The waits for the module's return after an update restarts it, as the hub's base saw them.
struct RebootWaits {
  std::mutex mutex;
  std::vector<reboot_wait_t> waits;
};

// The family's own classes on a clock of the test, so the pauses after module writes and
// the update engine's deadlines cost nothing. The simulated module stays attached across
// its restarts: the base records each wait for its return, and the module is back at once,
// as the enumerator would report it, before the wait itself runs.
template <typename Base>
class SteppedRtx : public Base {
 public:
  SteppedRtx(const std::weak_ptr<dci::EnumerationDeviceInterface>& e, const dci::hardware_id_t& id,
             std::shared_ptr<RebootWaits> waits)
      : Base(e, dci::internal_device_details_t(id), std::make_shared<dci::testing::SteppedRtxTiming>()),
        waits_(std::move(waits)) {}
  bool wait_for_fwu_reboot(const std::chrono::milliseconds& timeout,
                           dci::CDevice::fwu_reboot_expectation_e expectation) override {
    {
      std::lock_guard lock(waits_->mutex);
      waits_->waits.emplace_back(timeout, expectation);
    }
    this->device_returned(this->get_hardware_id());
    return Base::wait_for_fwu_reboot(timeout, expectation);
  }

 private:
  std::shared_ptr<RebootWaits> waits_;
};

class RtxAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The agent's product data names the values of the radio range setting.
    TempDir::write(root.path() / "Ulvor" / "Ulvorlink" / "appsettings.json",
                   R"({"featureOptions": {"Reduced_Range": ["Long_Range", "Short_Range"]}})");
    dciDeviceDetails::getInstance()->clear();
    CDevBridge::setEnumeratorFactory([this](const dci::DeviceEnumerator::configuration_t& configuration) {
      auto source = std::make_unique<dci::ScriptedInterfaceEnumerator>();
      this->source = source.get();
      std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
      sources.push_back(std::move(source));
      // The factory chooses the class by product; the family's classes get the test's clock.
      std::map<dci::device_class_e, dci::DeviceFactoryForEnumeratorImpl::constructor_t> constructors;
      constructors[dci::device_class_e::RtxDevice] = [this](const auto& e, const auto& id, auto) {
        return std::make_shared<SteppedRtx<dci::RtxDevice>>(e, id, waits);
      };
      constructors[dci::device_class_e::RtxDongle] = [this](const auto& e, const auto& id, auto) {
        return std::make_shared<SteppedRtx<dci::RtxDongle>>(e, id, waits);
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
    ASSERT_TRUE(hub);
    IStartAgentThread([](char*) {});
  }
  void TearDown() override {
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

  static dci::scripted_interface_t record(RtxBaseSimulator& sim, const std::string& id, std::uint16_t product,
                                          const std::string& name) {
    dci::scripted_interface_t r;
    r.kind = dci::scripted_interface_t::kind_e::hid;
    r.id = id;
    r.device_group = "G-" + id;
    r.port_path = "1-5";
    r.hardware_id.vendor_id = dci::ulvor_vendor_id;
    r.hardware_id.product_id = product;
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = name;
    r.usages = {dci::rtx_protocol_usage};
    r.create_raw_io = [&sim]() -> std::unique_ptr<dci::RawDeviceIO> { return sim.module().open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<dci::HIDDeviceIO> { return sim.module().open_io(); };
    return r;
  }

  std::shared_ptr<CHeadsetInfo> agentDevice(const std::string& serial) {
    for (const auto& h : core->getHeadsetList())
      if (h->device && h->device->serialNo == serial) return h;
    return nullptr;
  }

  std::vector<std::string> logged(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& l : logs->lines())
      if (l.text.find(text) != std::string::npos) found.push_back(l.text);
    return found;
  }

  // Bounded waits for what the agent's threads do on their own.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  TempDir root{true};
  // The simulated module and its update side outlive the agent, whose threads talk to them
  // until TearDown has ended it.
  RtxBaseSimulator sim;
  std::unique_ptr<dci::testing::DectUpdatePeer<dci::protocol::Rtx>> peer;
  std::shared_ptr<RecordingLogHub> logs = std::make_shared<RecordingLogHub>();
  std::shared_ptr<RebootWaits> waits = std::make_shared<RebootWaits>();
  dci::ScriptedInterfaceEnumerator* source = nullptr;
  std::shared_ptr<dci::CDeviceEnumerator> enumerator;
  std::shared_ptr<AgentCore> core;
  std::shared_ptr<IDeviceHubInterface> hub;
};

std::vector<std::uint8_t> baseImage() {
  dci::testing::test_area_t lo;
  lo.start = 0x10000;
  lo.size = 0x20000;
  lo.device_id = 0x1234;
  lo.date = kImageDate;
  lo.blocks = {{0x10000, dci::testing::test_data(0x280, 1)}, {0x11000, dci::testing::test_data(0x90, 2)}};
  return dci::testing::make_test_image(lo, {});
}

TEST_F(RtxAgentTest, BaseIsSetAndUpdatedThroughTheHub) {
  // Radio range held by the DIP switch, overridden to short range by the module's setting.
  sim.change([](auto& s) {
    s.dip_hw = 0x08;
    s.dip_mask = 0x08;
    s.dip_setting = 0x08;
  });
  peer = std::make_unique<dci::testing::DectUpdatePeer<dci::protocol::Rtx>>(sim.module());
  peer->add_device({0, 0x1234, 0x01, kOldDate, 0x10000, 0x20000});
  peer->report_after_update(kImageDate);

  const auto image = baseImage();
  const auto package = root.path() / "Ulvor" / "Ulvorlink" / "Packages" / "rtx-pkg";
  TempDir::write(package / "PackageInfo.xml",
                 "<Package><FWFiles><BaseStationFWFile>base.fwu</BaseStationFWFile></FWFiles>"
                 "<FWVersion><Version>1.71</Version></FWVersion></Package>");
  TempDir::write(package / "base.fwu", std::string(image.begin(), image.end()));

  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(record(sim, "rtx-base", kBaseProduct, "Ulvor Skarn 9400"));
  ASSERT_TRUE(eventually([&] { return agentDevice(kBaseSerial) != nullptr; })) << "the agent never got the base";
  const auto base = agentDevice(kBaseSerial);
  EXPECT_EQ(base->device->VendorId, dci::ulvor_vendor_id);
  EXPECT_EQ(base->device->productId, kBaseProduct);

  // The DIP-held radio range as the agent reads it, then written through the hub.
  const auto readRange = [&] {
    const auto read = hub->readDeviceConfiguration(base->clone(), {"Reduced_Range"});
    const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(web::json::value::parse(read));
    return configs.size() == 1 ? configs[0].FeatureValue : std::string("<none>");
  };
  EXPECT_EQ(readRange(), "Short_Range");
  EXPECT_EQ(hub->setDeviceFeature(base->clone(), "Reduced_Range", "Long_Range"), 0);
  EXPECT_EQ(sim.state().dip_setting, 0x00);
  EXPECT_EQ(readRange(), "Long_Range");

  // The update, handed over through the hub, runs against the module's update side.
  DeviceUpdateRequest request;
  request.deviceId = kBaseSerial;
  request.options = {{base->device->deviceName, "rtx-pkg"}};
  int result = -1;
  ASSERT_TRUE(hub->startDeviceUpdate(base->device, "Download", request, result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(eventually([&] { return !logged("completes for the device").empty(); })) << "the update never completed";
  const auto completions = logged("completes for the device");
  EXPECT_TRUE(completions.back().ends_with("result : 0")) << completions.back();
  EXPECT_TRUE(peer->seen().completed);
  {
    std::lock_guard lock(waits->mutex);
    EXPECT_EQ(waits->waits,
              (std::vector<reboot_wait_t>{
                  {dci::rtx_fwu_first_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {dci::rtx_fwu_second_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootOptional}}));
  }
  // The final phase enabled the update mode once more.
  EXPECT_EQ(peer->seen().enables.size(), 6u);
  // The engine's progress reached the agent's callbacks.
  bool percent = false;
  for (const auto& line : logged("fw update in progress : "))
    percent |= line.find("in progress : 0%") == std::string::npos;
  EXPECT_TRUE(percent) << "no progress beyond 0 % reached the agent";

  source->unplug("rtx-base");
  EXPECT_TRUE(eventually([&] { return agentDevice(kBaseSerial) == nullptr; })) << "the unplug did not end the base";
}

TEST_F(RtxAgentTest, HeadsetBehindTheDongleIsMadeByItsModel) {
  sim.change([](auto& s) {
    s.version = 0x0040;
    s.headset_model = dci::rtx_headset_model_t{0x0001, 2};
  });
  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(record(sim, "rtx-dongle", dci::rtx_dongle_product_id, "Ulvor Skarn Dongle"));
  ASSERT_TRUE(eventually([&] { return agentDevice(kBaseSerial) != nullptr; })) << "the agent never got the dongle";
  std::shared_ptr<dci::RtxDongle> dongle;
  for (const auto& d : enumerator->get_devices())
    if (auto r = std::dynamic_pointer_cast<dci::RtxDongle>(d)) dongle = r;
  ASSERT_NE(dongle, nullptr);

  sim.change([](auto& s) { s.headset_connected = true; });
  ASSERT_TRUE(eventually([&] { return dongle->get_headset_device() != nullptr; })) << "the headset never attached";
  const auto headset = std::dynamic_pointer_cast<dci::RtxDevicePp>(dongle->get_headset_device());
  ASSERT_NE(headset, nullptr);
  EXPECT_EQ(headset->get_product_id(), 0x00CF);
  EXPECT_EQ(headset->model_code(), 2);
  EXPECT_EQ(headset->get_firmware_component().type, dci::component_type_e::HeadsetKrevaFirmware);
}

TEST_F(RtxAgentTest, TrennicHeadsetBehindTheDongleIsMadeByItsVersions) {
  // A dongle of 0x0053 on and a headset reporting patch 0x4B: a Trennic headset.
  sim.change([](auto& s) {
    s.version = 0x0053;
    s.headset_model = dci::rtx_headset_model_t{0x0001, 1};
    s.headset_version_bytes = std::vector<std::uint8_t>{0x02, 0x01, 0x4B, 0x00};
  });
  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  auto r = record(sim, "rtx-dongle", dci::rtx_dongle_product_id, "Ulvor Skarn Dongle");
  source->plug(r);
  ASSERT_TRUE(eventually([&] { return agentDevice(kBaseSerial) != nullptr; })) << "the agent never got the dongle";
  std::shared_ptr<dci::RtxDongle> dongle;
  for (const auto& d : enumerator->get_devices())
    if (auto found = std::dynamic_pointer_cast<dci::RtxDongle>(d)) dongle = found;
  ASSERT_NE(dongle, nullptr);

  sim.change([](auto& s) { s.headset_connected = true; });
  ASSERT_TRUE(eventually([&] { return dongle->get_headset_device() != nullptr; })) << "the headset never attached";
  const auto headset = dongle->get_headset_device();
  EXPECT_EQ(std::dynamic_pointer_cast<dci::RtxDevicePp>(headset), nullptr);
  EXPECT_EQ(headset->get_device_family(), dci::device_family_e::Trennic);
  EXPECT_EQ(headset->get_product_id(), 0x00CE);
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
