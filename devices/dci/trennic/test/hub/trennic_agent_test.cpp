// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// Trennic base station plugged in through the scripted discovery source: the agent gets the
// base's record, and a DECT firmware package handed over through the hub puts the base into
// its update mode and updates it against the simulated update side of its RTX interface
// (both restart waits and the final phase), with its progress at the agent's callbacks; a
// base pulled out mid-update ends the update as a failure, without a reboot of ours.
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
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_firmware_updater.h"
#include "../../../rtx/test/kelbrin_test_image.h"
#include "../../../rtx/test/os/dect_update_peer.h"
#include "../../../rtx/test/os/rtx_test_timing.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "trennic_base_simulator.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::testing::TrennicBaseSimulator;
using reboot_wait_t = std::pair<std::chrono::milliseconds, dci::CDevice::fwu_reboot_expectation_e>;

constexpr const char* kBaseSerial = "TB202607150042AC";
constexpr std::uint16_t kBaseProduct = 0x0052;
const dci::fwu_date_t kOldDate{0x23, 0x01, 0x02, 0x03, 0x04};
const dci::fwu_date_t kImageDate{0x24, 0x05, 0x06, 0x07, 0x08};

// The waits for the base's return after an update restarts it, as the hub's base saw them.
struct RebootWaits {
  std::mutex mutex;
  std::vector<reboot_wait_t> waits;
};

// The base on a clock of the test for its updater, so the update's pauses and the engine's
// deadlines cost nothing. The simulated base stays attached across its restarts: the base
// records each wait for its return, and it is back at once, as the enumerator would report
// it, before the wait itself runs.
class SteppedTrennicBase : public dci::TrennicBaseStationDevice {
 public:
  SteppedTrennicBase(const std::weak_ptr<dci::EnumerationDeviceInterface>& e, const dci::hardware_id_t& id,
                     std::shared_ptr<RebootWaits> waits)
      : dci::TrennicBaseStationDevice(e, dci::internal_device_details_t(id), true), waits_(std::move(waits)) {}
  bool wait_for_fwu_reboot(const std::chrono::milliseconds& timeout,
                           dci::CDevice::fwu_reboot_expectation_e expectation) override {
    {
      std::lock_guard lock(waits_->mutex);
      waits_->waits.emplace_back(timeout, expectation);
    }
    device_returned(get_hardware_id());
    return dci::TrennicBaseStationDevice::wait_for_fwu_reboot(timeout, expectation);
  }

 protected:
  std::shared_ptr<dci::FirmwareUpdate> create_firmware_updater() override {
    return std::make_shared<dci::TrennicFirmwareUpdater>(
        std::static_pointer_cast<dci::TrennicBaseStationDevice>(shared_from_this()),
        std::make_shared<dci::testing::SteppedRtxTiming>());
  }

 private:
  std::shared_ptr<RebootWaits> waits_;
};

class TrennicAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dciDeviceDetails::getInstance()->clear();
    CDevBridge::setEnumeratorFactory([this](const dci::DeviceEnumerator::configuration_t& configuration) {
      auto source = std::make_unique<dci::ScriptedInterfaceEnumerator>();
      this->source = source.get();
      std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
      sources.push_back(std::move(source));
      // The factory chooses the class by product; the family's classes get the test's clock.
      std::map<dci::device_class_e, dci::DeviceFactoryForEnumeratorImpl::constructor_t> constructors;
      constructors[dci::device_class_e::TrennicBaseStationDevice] = [this](const auto& e, const auto& id, auto) {
        return std::make_shared<SteppedTrennicBase>(e, id, waits);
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

  static dci::scripted_interface_t record(TrennicBaseSimulator& sim, const std::string& id, std::uint16_t product,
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
    r.usages = {dci::trennic_base_usage};
    r.create_raw_io = [&sim]() -> std::unique_ptr<dci::RawDeviceIO> { return sim.open_io(); };
    r.create_hid_io = [&sim]() -> std::unique_ptr<dci::HIDDeviceIO> { return sim.open_io(); };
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
  // The simulated base and its update side outlive the agent, whose threads talk to them
  // until TearDown has ended it.
  TrennicBaseSimulator sim;
  std::unique_ptr<dci::testing::DectUpdatePeer<dci::protocol::Trennic>> peer;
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

// The base answering as a normal base and its update side ready; the package in place.
void prepareBase(TrennicBaseSimulator& sim, dci::testing::DectUpdatePeer<dci::protocol::Trennic>& peer,
                 const std::filesystem::path& root) {
  sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});  // normal boot mode
  sim.answer({0xEF, 0xEE, 0x01}, {0x00});        // cold reboot accepted
  sim.answer({0x01, 0x0A}, {0x00});              // events off
  peer.add_device({0, 0x1234, 0x01, kOldDate, 0x10000, 0x20000});
  peer.report_after_update(kImageDate);
  const auto image = baseImage();
  const auto package = root / "Ulvor" / "Ulvorlink" / "Packages" / "trennic-pkg";
  TempDir::write(package / "PackageInfo.xml",
                 "<Package><FWFiles><BaseStationFWFile>base.fwu</BaseStationFWFile></FWFiles>"
                 "<FWVersion><Version>2.2.0</Version></FWVersion></Package>");
  TempDir::write(package / "base.fwu", std::string(image.begin(), image.end()));
}

TEST_F(TrennicAgentTest, BaseIsUpdatedThroughTheHub) {
  peer = std::make_unique<dci::testing::DectUpdatePeer<dci::protocol::Trennic>>(sim.rtx().module());
  prepareBase(sim, *peer, root.path());
  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(record(sim, "trennic-base", kBaseProduct, "Ulvor Skarn 9500"));
  ASSERT_TRUE(eventually([&] { return agentDevice(kBaseSerial) != nullptr; })) << "the agent never got the base";
  const auto base = agentDevice(kBaseSerial);
  EXPECT_EQ(base->device->VendorId, dci::ulvor_vendor_id);
  EXPECT_EQ(base->device->productId, kBaseProduct);

  DeviceUpdateRequest request;
  request.deviceId = kBaseSerial;
  request.options = {{base->device->deviceName, "trennic-pkg"}};
  int result = -1;
  ASSERT_TRUE(hub->startDeviceUpdate(base->device, "Download", request, result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(eventually([&] { return !logged("completes for the device").empty(); })) << "the update never completed";
  const auto completions = logged("completes for the device");
  EXPECT_TRUE(completions.back().ends_with("result : 0")) << completions.back();
  EXPECT_TRUE(peer->seen().completed);
  EXPECT_EQ(sim.base_enter_dfu_requests(), 1);
  {
    std::lock_guard lock(waits->mutex);
    EXPECT_EQ(waits->waits,
              (std::vector<reboot_wait_t>{
                  {dci::trennic_fwu::update_mode_wait, dci::CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {dci::trennic_fwu::dect_first_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootAndReturn},
                  {dci::trennic_fwu::dect_second_reboot_wait, dci::CDevice::fwu_reboot_expectation_e::RebootOptional}}));
  }
  bool percent = false;
  for (const auto& line : logged("fw update in progress : "))
    percent |= line.find("in progress : 0%") == std::string::npos;
  EXPECT_TRUE(percent) << "no progress beyond 0 % reached the agent";

  source->unplug("trennic-base");
  EXPECT_TRUE(eventually([&] { return agentDevice(kBaseSerial) == nullptr; })) << "the unplug did not end the base";
}

TEST_F(TrennicAgentTest, BasePulledOutDuringTheUpdate) {
  peer = std::make_unique<dci::testing::DectUpdatePeer<dci::protocol::Trennic>>(sim.rtx().module());
  prepareBase(sim, *peer, root.path());
  peer->unplug_after_first_block();
  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(record(sim, "trennic-base", kBaseProduct, "Ulvor Skarn 9500"));
  ASSERT_TRUE(eventually([&] { return agentDevice(kBaseSerial) != nullptr; })) << "the agent never got the base";
  const auto base = agentDevice(kBaseSerial);

  DeviceUpdateRequest request;
  request.deviceId = kBaseSerial;
  request.options = {{base->device->deviceName, "trennic-pkg"}};
  int result = -1;
  ASSERT_TRUE(hub->startDeviceUpdate(base->device, "Download", request, result));
  ASSERT_TRUE(eventually([&] { return !logged("completes for the device").empty(); })) << "the update never completed";
  const auto completions = logged("completes for the device");
  EXPECT_FALSE(completions.back().ends_with("result : 0")) << completions.back();
  EXPECT_FALSE(peer->seen().completed);
  // A base that is gone is not rebooted back into normal mode.
  for (const auto& r : sim.requests()) {
    EXPECT_FALSE(r.starts_with({0xEF, 0xEE, 0x01}));
  }
  EXPECT_EQ(sim.rtx().state().reboots, 0);
  source->unplug("trennic-base");
  EXPECT_TRUE(eventually([&] { return agentDevice(kBaseSerial) == nullptr; })) << "the unplug did not end the base";
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
