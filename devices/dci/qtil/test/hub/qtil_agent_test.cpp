// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// Qtil headset plugged in through the scripted discovery source: the agent gets the
// headset's record, a setting written through the hub reaches the headset byte for byte,
// the microphone muted on the headset reaches the agent's callbacks, and the unplug ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <iostream>
#include <thread>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "AgentCore/DeviceUpdateRequest.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "RecordingLogHub.h"
#include "TempDir.h"
#include "bridge/CDevBridge.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_device.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "qtil_hid_dfu_device.h"
#include "qtil_simulated_device.h"
#include "usb_dfu_transport.h"
#include "dci/qtil/qtil_firmware_update.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::test::QtilDeviceModel;
using dci::test::SimulatedQtilHid;

constexpr const char* kSerial = "ULV0000000000001";
constexpr std::uint16_t kProduct = 0x0190;

class QtilAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dciDeviceDetails::getInstance()->clear();
    CDevBridge::setEnumeratorFactory([this](const dci::DeviceEnumerator::configuration_t& configuration) {
      auto source = std::make_unique<dci::ScriptedInterfaceEnumerator>();
      this->source = source.get();
      std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
      sources.push_back(std::move(source));
      // The device library's own factory: the headset becomes a QtilDevice.
      auto enumerator = std::make_shared<dci::CDeviceEnumerator>(configuration, std::move(sources),
                                                                 std::make_unique<dci::DeviceFactoryForEnumeratorImpl>());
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

  dci::scripted_interface_t headsetRecord() { return headsetRecord(hid); }
  dci::scripted_interface_t headsetRecord(SimulatedQtilHid& hid) {
    dci::scripted_interface_t r;
    r.kind = dci::scripted_interface_t::kind_e::hid;
    r.id = "hid-qtil";
    r.device_group = "qtil";
    r.hardware_id.vendor_id = 0x1395;
    r.hardware_id.product_id = kProduct;
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = "Ulvor Qtil Headset";
    r.usages = {dci::qtil_datagram_usage};
    auto device = hid.shared_device();
    r.create_raw_io = [device]() -> std::unique_ptr<dci::RawDeviceIO> {
      std::error_code error;
      auto handle = device->open(error);
      if (!handle) throw dci::dci_exception(dci::result_e::DeviceRemoved, error.message());
      return std::make_unique<dci::PDeviceIO>(std::move(handle), false);
    };
    return r;
  }

  std::shared_ptr<CHeadsetInfo> headset() {
    for (const auto& h : core->getHeadsetList())
      if (h->device && h->device->serialNo == kSerial) return h;
    return nullptr;
  }

  bool logged(const std::string& text) {
    for (const auto& l : logs->lines())
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  }

  // Bounded waits for what the agent's threads do on their own.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  static QtilDeviceModel::profile_t profile() {
    QtilDeviceModel::profile_t p;
    p.product_id = kProduct;
    p.product = "Ulvor Qtil Headset";
    p.sw_version = {1, 9, 1};
    return p;
  }

  TempDir root{true};
  std::shared_ptr<RecordingLogHub> logs = std::make_shared<RecordingLogHub>();
  std::shared_ptr<QtilDeviceModel> model = std::make_shared<QtilDeviceModel>(profile());
  SimulatedQtilHid hid{model};
  // The headset's transport after a reboot; before the enumerator, which outlives its use.
  std::optional<SimulatedQtilHid> back;
  dci::test::SimulatedHidDfu dfu{63};
  dci::ScriptedInterfaceEnumerator* source = nullptr;
  std::shared_ptr<dci::CDeviceEnumerator> enumerator;
  std::shared_ptr<AgentCore> core;
  std::shared_ptr<IDeviceHubInterface> hub;
};

TEST_F(QtilAgentTest, HeadsetReachesTheAgentTakesASettingAndReportsItsMute) {
  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(headsetRecord());
  ASSERT_TRUE(eventually([&] { return headset() != nullptr; })) << "the agent never got the headset";
  const auto h = headset();
  EXPECT_EQ(h->device->VendorId, 0x1395);
  EXPECT_TRUE(h->device->iIsUsb);

  EXPECT_EQ(hub->setDeviceFeature(h->clone(), "Audio_Limiter_Lomvast", "EU_US_Limiter_Lomvast"), 0);
  EXPECT_EQ(model->setting({10, 21}), 1);

  // The headset reads its events once its nested enumeration runs; the microphone state
  // changes on the headset until the agent has heard of it (the notification names the
  // change, which the agent's table words as UNMUTED).
  ASSERT_TRUE(eventually([&] {
    hid.push_event(QtilDeviceModel::event({16, 240, 2, 1}));
    return logged(std::string("Device notification UNMUTED received for ") + kSerial);
  })) << "the mute change never reached the agent";

  source->unplug("hid-qtil");
  EXPECT_TRUE(eventually([&] { return headset() == nullptr; })) << "the unplug did not end the headset";
}

// A firmware update handed to the hub for a headset that takes its firmware over the air:
// the image travels to the headset's partition, the headset reboots into it and comes
// back, and the agent hears the update complete with result 0.
TEST_F(QtilAgentTest, FirmwareUpdateThroughTheHubOverTheAir) {
  model->dfu_type = 4;
  std::vector<std::uint8_t> image(3000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 11 + 1);
  const auto package = root.path() / "Ulvor" / "Ulvorlink" / "Packages" / "qtil-pkg";
  TempDir::write(package / "PackageInfo.xml",
                 "<Package><FWFiles><FWFile>headset.bin</FWFile></FWFiles>"
                 "<FWVersion><Version>2.0.0</Version></FWVersion></Package>");
  TempDir::write(package / "headset.bin", std::string(image.begin(), image.end()));

  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(headsetRecord());
  ASSERT_TRUE(eventually([&] { return headset() != nullptr; })) << "the agent never got the headset";
  const auto h = headset();

  DeviceUpdateRequest request;
  request.deviceId = kSerial;
  request.options = {{"Qtil Headset", "qtil-pkg"}};
  int result = -1;
  ASSERT_TRUE(hub->startDeviceUpdate(h->device, "Download", request, result));
  EXPECT_EQ(result, 0);
  // The activation reboots the headset; it returns on the same port.
  ASSERT_TRUE(eventually([&] { return hid.device().unplugged(); })) << "the headset never activated";
  source->unplug("hid-qtil");
  back.emplace(model);
  source->plug(headsetRecord(*back));
  ASSERT_TRUE(eventually([&] { return logged("completes for the device"); })) << "the update never completed";
  bool succeeded = false;
  for (const auto& l : logs->lines())
    if (l.text.find("completes for the device") != std::string::npos) succeeded = l.text.ends_with("result : 0");
  EXPECT_TRUE(succeeded);
  // The agent's firmware events told the start and the progress on the way.
  EXPECT_TRUE(logged("*** fw update started, device : "));
  EXPECT_TRUE(logged("*** fw update in progress : "));
  EXPECT_TRUE(logged("operation: Upload completed, activating firmware"));
  const auto partitions = model->partitions();
  ASSERT_EQ(partitions.size(), 1u);
  EXPECT_EQ(partitions[0].image, image);
  EXPECT_EQ(model->activations(), (std::vector<std::uint16_t>{0}));
}

// A firmware update handed to the hub for a headset updated by HID DFU: the headset enters
// its DFU mode, returns with its recovery product id, takes the image over its feature
// reports, resets and returns as itself; the agent hears the update complete with result 0.
TEST_F(QtilAgentTest, FirmwareUpdateThroughTheHubByHidDfu) {
  model->dfu_type = 2;
  std::vector<std::uint8_t> payload(900);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 2);
  const auto image = dci::testing::make_dfu_image(payload, 0x1395, 0x8190);
  const auto package = root.path() / "Ulvor" / "Ulvorlink" / "Packages" / "qtil-dfu-pkg";
  TempDir::write(package / "PackageInfo.xml",
                 "<Package><FWFiles><FWFile>headset.dfu</FWFile></FWFiles>"
                 "<FWVersion><Version>2.0.0</Version></FWVersion></Package>");
  TempDir::write(package / "headset.dfu", std::string(image.begin(), image.end()));

  hub->startDeviceHandling();
  ASSERT_NE(source, nullptr);
  source->plug(headsetRecord());
  ASSERT_TRUE(eventually([&] { return headset() != nullptr; })) << "the agent never got the headset";
  const auto h = headset();
  std::shared_ptr<dci::QtilDevice> device;
  for (const auto& d : enumerator->get_devices())
    if (auto q = std::dynamic_pointer_cast<dci::QtilDevice>(d)) device = q;
  ASSERT_TRUE(device);
  // The DFU download's processing pause is taken out of the test's time.
  std::dynamic_pointer_cast<dci::QtilFirmwareUpdate>(device->get_fwupdate_interface())->dfu_pause =
      [](std::chrono::milliseconds) {};

  DeviceUpdateRequest request;
  request.deviceId = kSerial;
  request.options = {{"Qtil Headset", "qtil-dfu-pkg"}};
  int result = -1;
  ASSERT_TRUE(hub->startDeviceUpdate(h->device, "Download", request, result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(eventually([&] { return model->dfu_entries() == 1 && hid.device().unplugged(); }))
      << "the headset never entered DFU mode";
  source->unplug("hid-qtil");
  dci::scripted_interface_t dfu_record;
  dfu_record.kind = dci::scripted_interface_t::kind_e::hid;
  dfu_record.id = "hid-qtil-dfu";
  dfu_record.device_group = "qtil";
  dfu_record.hardware_id.vendor_id = 0x1395;
  dfu_record.hardware_id.product_id = 0x8190;
  dfu_record.hardware_id.vendor_name = "Ulvor";
  dfu_record.hardware_id.product_name = "Ulvor Qtil Headset";
  dfu_record.usages = {dci::qtil_update_usage};
  dfu_record.create_hid_io = [this] { return dfu.open(); };
  source->plug(dfu_record);
  ASSERT_TRUE(eventually([&] { return dfu.device->unplugged() && device->is_reboot_requested(); }))
      << "the headset never took the image";
  source->unplug("hid-qtil-dfu");
  back.emplace(model);
  source->plug(headsetRecord(*back));
  ASSERT_TRUE(eventually([&] { return logged("completes for the device"); })) << "the update never completed";
  bool succeeded = false;
  for (const auto& l : logs->lines())
    if (l.text.find("completes for the device") != std::string::npos) succeeded = l.text.ends_with("result : 0");
  EXPECT_TRUE(succeeded);
  EXPECT_EQ(dfu.image, payload);
  EXPECT_TRUE(logged("*** fw update in progress : "));
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
