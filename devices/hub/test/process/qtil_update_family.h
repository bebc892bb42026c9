#pragma once
// The Qtil rows of the agent's cloud firmware-update process test.
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/umockdev_hidraw.h"
#include "qtil_device_model.h"
#include "qtil_process_devices.h"
#include "qtil_simulated_device.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

// What a Qtil row keeps (its family's `keep`): the model and the device's USB appearances,
// the latest last; the earlier ones stay until the end because the agent may still hold
// their nodes.
struct qtil_t {
  std::shared_ptr<dci::test::QtilDeviceModel> model, nested;
  std::vector<std::shared_ptr<dci::test::SimulatedQtilHid>> hids;
  // The sysfs path of the hidraw node of its latest return.
  std::string returnedNode;
};

// A Qtil device on its one USB HID interface, as the settings table has it, at its
// profile's version: without the upgrade service's interface the agent sends the image over
// the air into the device's application partition and activates it; the device reboots
// into it and comes back as a new USB device reporting `to`. A dongle brings its headset
// along.
inline family_t qtilFamily(dci::test::QtilDeviceModel::profile_t profile, const std::string& serial,
                           const std::string& product, std::array<std::uint16_t, 3> to,
                           std::shared_ptr<dci::test::QtilDeviceModel> nested = nullptr) {
  const auto version = [](std::array<std::uint16_t, 3> v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
  };
  const std::string from = version(profile.sw_version);
  const platform::sim::usb_hid_t usb{"1395", [&] {
                                       char id[5];
                                       std::snprintf(id, sizeof id, "%04x", profile.product_id);
                                       return std::string(id);
                                     }(),
                                     "Ulvor", profile.product, serial,
                                     dci::test::qtil_report_descriptor(dci::test::SimulatedQtilHid::report_bytes)};
  auto keep = std::make_shared<qtil_t>();
  keep->model = std::make_shared<dci::test::QtilDeviceModel>(profile);
  keep->model->set_serial(serial);
  if (nested) {
    keep->nested = nested;
    keep->model->attach_nested(nested);
  }
  keep->hids.push_back(std::make_shared<dci::test::SimulatedQtilHid>(keep->model));
  // An unencrypted application image: the device reports no encryption, and such an image
  // carries "Imag" at byte 96.
  std::vector<std::uint8_t> image(4000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string mark = "Imag";
  std::copy(mark.begin(), mark.end(), image.begin() + 96);
  auto* model = keep->model.get();
  family_t f{usb,
             product,
             from,
             version(to),
             "application.bin",
             "FWFile",
             image,
             keep->hids.front()->shared_device(),
             [model] { return model->reboots() > 0; },
             [model, image, to] {
               const auto partitions = model->partitions();
               return partitions.size() == 1 && partitions[0].component == 0x0000 && partitions[0].image == image &&
                      partitions[0].received == image.size() && partitions[0].version == to &&
                      model->activations() == std::vector<std::uint16_t>{0};
             },
             [model] { return model->reboots() == 0 && model->partitions().empty() && model->data_blocks() == 0; }};
  f.restart = [model, to] { model->set_sw_version(to); };
  f.replug = [keep, usb](UMockdevTestbed* testbed, const std::string& old,
                         std::optional<platform::sim::SimulatedHidraw>& node) {
    platform::sim::remove_usb_hid(testbed, old);
    node.reset();
    keep->hids.push_back(std::make_shared<dci::test::SimulatedQtilHid>(keep->model));
    // The node answers before the kernel's announcement of it, as a real node exists by the
    // time udev tells of it: a node told first could be opened before anything answers.
    node.emplace(testbed, "/dev/hidraw1", keep->hids.back()->shared_device());
    platform::sim::add_usb_hid(testbed, usb, 1, &keep->returnedNode);
  };
  f.unplugReplugged = [keep](UMockdevTestbed* testbed) {
    platform::sim::remove_usb_hid(testbed, keep->returnedNode);
    keep->hids.back()->device().unplug();
  };
  f.keep = keep;
  // It leaves the moment it has answered the activation of its new image.
  f.leavesAtAnswers = [keep](std::function<void(int)> atAnswer) {
    keep->hids.front()->on_leaving([atAnswer] { atAnswer(0); });
  };
  return f;
}

// A Qtil family whose device restarts into its new image as it takes the activation
// request: the request's write fails as the device leaves, before any answer.
inline family_t leavingAsItTakesItsActivation(family_t f) {
  std::static_pointer_cast<qtil_t>(f.keep)->hids.front()->leave_before_answering();
  return f;
}

// The exchanges of a Qtil device's over-the-air update before its activation: the request
// for its partition's handle, the connection to that partition, and the image's first, a
// middle and its last data block.
enum class qtil_step_e { partition_handle, connect, first_block, middle_block, last_block };

// A Qtil family whose device is pulled out as it takes the step's exchange (its answer lost)
// or, `answered`, as soon as it has answered it (the host's next request failing); it comes
// back at the version it ran, its new image not yet activated.
inline family_t qtilPulledAt(family_t f, qtil_step_e step, bool answered) {
  auto hid = std::static_pointer_cast<qtil_t>(f.keep)->hids.front();
  const auto total = f.image.size();
  const auto picks = [step, total](const std::vector<std::uint16_t>& w) {
    const auto is = [&w](std::uint16_t g, std::uint16_t c) { return w.size() >= 2 && w[0] == g && w[1] == c; };
    const bool data = is(25, 3) || is(25, 12) || is(25, 14) || is(25, 17);
    if (!data || w.size() < 4) {
      return (step == qtil_step_e::partition_handle && is(25, 8)) || (step == qtil_step_e::connect && is(25, 2));
    }
    // A data block: its offset (high half first), then its bytes two to a word.
    const std::size_t offset = (std::size_t{w[2]} << 16) | w[3];
    const bool last = offset + 2 * (w.size() - 4) >= total;
    switch (step) {
      case qtil_step_e::first_block: return offset == 0;
      case qtil_step_e::middle_block: return offset >= total / 2 && !last;
      case qtil_step_e::last_block: return last;
      default: return false;
    }
  };
  f.pulledMidTransfer = [hid, picks, answered](std::function<void()> atStep) {
    hid->leave_at(picks, std::move(atStep), answered);
  };
  return f;
}

// A Vardo 40 headset from 1.9.1 to 2.0.0.
inline family_t qtilHeadsetFamily() { return qtilFamily(vardo40Profile(), "ULV0000000000001", "Vardo_40", {2, 0, 0}); }

// A Link 400 dongle from 1.4.2 to 1.5.0, with a Vardo 40 headset connected through it.
inline family_t qtilDongleFamily() {
  return qtilFamily(link400Profile(), "ULV0000000000400", "Link_400", {1, 5, 0}, vardo40BehindLink400());
}

}  // namespace ulvor::ulvorlink::testing
