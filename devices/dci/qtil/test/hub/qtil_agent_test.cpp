// The agent on the real device hub, bridge, enumerator and device factory with a simulated
// Qtil headset plugged in through the scripted discovery source: the agent gets the
// headset's record, a setting written through the hub reaches the headset byte for byte,
// the microphone muted on the headset reaches the agent's callbacks, and the unplug ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "AgentOnHubFixture.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_update_timing.h"
#include "qtil_hid_dfu_device.h"
#include "qtil_simulated_device.h"
#include "usb_dfu_transport.h"

namespace ulvor::ulvorlink::testing {
namespace {

using dci::test::QtilDeviceModel;
using dci::test::SimulatedQtilHid;

constexpr const char* kSerial = "ULV0000000000001";
constexpr std::uint16_t kProduct = 0x0190;

// The device library's own factory: the headset becomes a QtilDevice, made with the
// update timing the test sets before it plugs the headset in.
class QtilAgentTest : public AgentOnHubTest {
 protected:
  device_classes_t deviceClasses() override {
    return {{dci::device_class_e::QtilDevice, [this](const auto& e, const auto& id, auto connection) {
               return std::make_shared<dci::QtilDevice>(e, dci::internal_device_details_t(id), connection, timing);
             }}};
  }

  dci::scripted_interface_t headsetRecord() { return headsetRecord(hid); }
  dci::scripted_interface_t headsetRecord(SimulatedQtilHid& hid) {
    auto r = hidRecord("hid-qtil", "qtil", kProduct, "Ulvor Vardo 40", dci::qtil_datagram_usage);
    auto device = hid.shared_device();
    r.create_raw_io = [device]() -> std::unique_ptr<dci::RawDeviceIO> {
      std::error_code error;
      auto handle = device->open(error);
      if (!handle) throw dci::dci_exception(dci::result_e::DeviceRemoved, error.message());
      return std::make_unique<dci::PDeviceIO>(std::move(handle), false);
    };
    return r;
  }

  std::shared_ptr<CHeadsetInfo> headset() { return listedBySerial(kSerial); }

  static QtilDeviceModel::profile_t profile() {
    QtilDeviceModel::profile_t p;
    p.product_id = kProduct;
    p.product = "Ulvor Vardo 40";
    p.sw_version = {1, 9, 1};
    return p;
  }

  std::shared_ptr<QtilDeviceModel> model = std::make_shared<QtilDeviceModel>(profile());
  SimulatedQtilHid hid{model};
  // The headset's transport after a reboot, which TearDown's end of the enumerator outlives.
  std::optional<SimulatedQtilHid> back;
  dci::test::SimulatedHidDfu dfu{63};
  dci::qtil_update_timing_t timing;
};

TEST_F(QtilAgentTest, HeadsetReachesTheAgentTakesASettingAndReportsItsMute) {
  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  const auto h = waitForSerial(kSerial);
  ASSERT_TRUE(h) << "the agent never got the headset";
  EXPECT_EQ(h->device->VendorId, 0x1395);
  EXPECT_TRUE(h->device->iIsUsb);

  EXPECT_EQ(hub->setDeviceFeature(h->clone(), "Audio_Limiter_Lomvast", "EU_US_Limiter_Lomvast"), 0);
  EXPECT_EQ(model->setting({10, 21}), 1);

  // The headset reads its events once its nested enumeration runs; the microphone state
  // changes on the headset until the agent has heard of it (the notification names the
  // change, which the agent's table words as UNMUTED).
  ASSERT_TRUE(eventually([&] {
    hid.push_event(QtilDeviceModel::event({16, 240, 2, 1}));
    return !logged(std::string("Device notification UNMUTED received for ") + kSerial).empty();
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
  writePackage("qtil-pkg", "FWFile", "headset.bin", "2.0.0", image);

  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  const auto h = waitForSerial(kSerial);
  ASSERT_TRUE(h) << "the agent never got the headset";

  int result = -1;
  ASSERT_TRUE(startUpdate(h, kSerial, "Vardo 40", "qtil-pkg", result));
  EXPECT_EQ(result, 0);
  // The activation reboots the headset; it returns on the same port.
  ASSERT_TRUE(eventually([&] { return hid.device().unplugged(); })) << "the headset never activated";
  source->unplug("hid-qtil");
  back.emplace(model);
  source->plug(headsetRecord(*back));
  const auto completion = waitLogged("completes for the device");
  ASSERT_FALSE(completion.empty()) << "the update never completed";
  EXPECT_TRUE(completion.ends_with("result : 0")) << completion;
  // The agent's firmware events told the start and the progress on the way.
  EXPECT_FALSE(logged("*** fw update started, device : ").empty());
  EXPECT_FALSE(logged("*** fw update in progress : ").empty());
  EXPECT_FALSE(logged("operation: Upload completed, activating firmware").empty());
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
  writePackage("qtil-dfu-pkg", "FWFile", "headset.dfu", "2.0.0", image);
  // The DFU download's processing pause is taken out of the test's time.
  timing.dfu.sleep = [](std::chrono::milliseconds) {};

  ASSERT_NO_FATAL_FAILURE(startAndPlug(headsetRecord()));
  const auto h = waitForSerial(kSerial);
  ASSERT_TRUE(h) << "the agent never got the headset";
  std::shared_ptr<dci::QtilDevice> device;
  for (const auto& d : enumerator->get_devices())
    if (auto q = std::dynamic_pointer_cast<dci::QtilDevice>(d)) device = q;
  ASSERT_TRUE(device);

  int result = -1;
  ASSERT_TRUE(startUpdate(h, kSerial, "Vardo 40", "qtil-dfu-pkg", result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(eventually([&] { return model->dfu_entries() == 1 && hid.device().unplugged(); }))
      << "the headset never entered DFU mode";
  source->unplug("hid-qtil");
  auto dfu_record = hidRecord("hid-qtil-dfu", "qtil", 0x8190, "Ulvor Vardo 40", dci::qtil_update_usage);
  dfu_record.create_hid_io = [this] { return dfu.open(); };
  source->plug(dfu_record);
  ASSERT_TRUE(eventually([&] { return dfu.device->unplugged() && device->is_reboot_requested(); }))
      << "the headset never took the image";
  source->unplug("hid-qtil-dfu");
  back.emplace(model);
  source->plug(headsetRecord(*back));
  const auto completion = waitLogged("completes for the device");
  ASSERT_FALSE(completion.empty()) << "the update never completed";
  EXPECT_TRUE(completion.ends_with("result : 0")) << completion;
  EXPECT_EQ(dfu.image, payload);
  EXPECT_FALSE(logged("*** fw update in progress : ").empty());
}

}  // namespace
}  // namespace ulvor::ulvorlink::testing
