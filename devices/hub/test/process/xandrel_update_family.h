#pragma once
// The Xandrel camera's row of the agent's cloud firmware-update process test: a Xandrel 30
// at 1.6.0 (its USB release number) with its update interface on its hidraw node and its
// picture controls on its capture node. It takes the image over its update protocol,
// checks it against the MD5 it was sent, ends flashing at the first status poll and
// restarts; it comes back with release number 1.7.0 and acknowledges the update.
#include <atomic>
#include <memory>
#include <string>

#include "update_family.h"
#include "xandrel_camera.h"

namespace ulvor::ulvorlink::testing {

// What the Xandrel row keeps (its family's `keep`).
struct xandrel_t {
  dci::testing::XandrelSimulator update{dci::testing::kXandrelReportLength};
  std::shared_ptr<platform::v4l2::ScriptedCamera> camera = dci::testing::xandrel_camera_controls();
  std::atomic<bool> rebooted{false};
  // Where the camera's USB device is in the testbed, once its nodes are there.
  UMockdevTestbed* testbed = nullptr;
  std::string usb, video;
  // Capture nodes made so far: each USB appearance of the camera has one of its own.
  int videos = 0;
};

inline family_t xandrelFamily() {
  using namespace dci::testing;
  auto keep = std::make_shared<xandrel_t>();
  // Flashing ends at the first poll: a real camera takes seconds the test need not wait.
  keep->update.flash_polls(0);
  keep->update.on_reboot([k = keep.get()] { k->rebooted = true; });
  std::vector<std::uint8_t> image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  auto* k = keep.get();
  platform::sim::usb_hid_t usb{"1395", "0600", "Ulvor", "Ulvor Xandrel 30", "XC30A1B2C3D4E5F6",
                               xandrel_descriptor(kXandrelReportLength)};
  usb.bcd_device = "1060";
  family_t f{usb,
             "Xandrel_30",
             "1.6.0",
             "1.7.0",
             "xandrel.bin",
             "FWFile",
             image,
             keep->update.device,
             [k] { return k->rebooted.load(); },
             [k, image] { return k->update.image() == image; },
             [k] { return k->update.requests().empty(); }};
  // The camera comes back from its restart with the new release number.
  f.restart = [k] {
    if (k->testbed != nullptr) umockdev_testbed_set_attribute(k->testbed, k->usb.c_str(), "bcdDevice", "1070");
  };
  f.keep = keep;
  f.moreNodes = [k](UMockdevTestbed* testbed, const std::string& hidraw) -> std::shared_ptr<void> {
    const std::string top = "/sys/devices/";
    k->testbed = testbed;
    k->usb = hidraw.substr(0, hidraw.find('/', top.size()));
    const auto node = add_xandrel_video(testbed, hidraw, k->videos++, xandrel_usb_descriptors(0x0600, 0x1060),
                                        "Ulvor Xandrel 30", &k->video);
    auto video = std::make_shared<platform::sim::SimulatedV4l2>(testbed, node, k->camera, "Ulvor Xandrel 30");
    EXPECT_TRUE(video->attached());
    return video;
  };
  // A restart takes the whole camera off the bus: its capture node goes and comes back too.
  f.plugMoreNodes = [k](bool present) {
    if (k->testbed != nullptr) umockdev_testbed_uevent(k->testbed, k->video.c_str(), present ? "add" : "remove");
  };
  // It leaves the moment it has said that flashing is finished.
  f.leavesAtAnswers = [k](std::function<void(int)> atAnswer) {
    k->update.leave_at_last_answer([atAnswer] { atAnswer(0); });
  };
  f.losesItsLastAnswer = [k] { k->update.lose_last_answer(); };
  return f;
}

// The exchanges of the camera's update before flashing ends: going into update mode, the
// probe that it is there, the image's name and its MD5, the commit, and the image's first, a
// middle and its last data packet.
enum class xandrel_step_e { update_mode, probe, name, md5, commit, first_packet, middle_packet, last_packet };

// The Xandrel row above, pulled out as it gives the step's answer (lost) or, `answered`, as
// soon as it has given it (the host's next request failing); it comes back at 1.6.0, as a
// camera that has not flashed its new image does.
inline family_t xandrelPulledAt(xandrel_step_e step, bool answered) {
  auto f = xandrelFamily();
  auto* k = std::static_pointer_cast<xandrel_t>(f.keep).get();
  // Each data packet carries up to L - 25 bytes after its header, its index at byte 9.
  const auto packets =
      (f.image.size() + dci::testing::kXandrelReportLength - 26) / (dci::testing::kXandrelReportLength - 25);
  const auto picks = [step, packets](const std::vector<std::uint8_t>& r) {
    if (r.size() < 25) return false;
    const std::string head(r.begin() + 3, r.begin() + 5);
    const auto command = [&r](const char* text) {
      return std::string(reinterpret_cast<const char*>(r.data() + 13)) == text;
    };
    const std::size_t index = r[9] | (std::size_t{r[10]} << 8);
    switch (step) {
      case xandrel_step_e::update_mode: return head == "CC" && command("go into update");
      case xandrel_step_e::probe: return head == "CC" && command("update probe");
      case xandrel_step_e::name: return head == "FI";
      case xandrel_step_e::md5: return head == "FM";
      case xandrel_step_e::commit: return head == "CC" && command("update commit");
      case xandrel_step_e::first_packet: return head == "FD" && index == 0;
      case xandrel_step_e::middle_packet: return head == "FD" && index == packets / 2;
      case xandrel_step_e::last_packet: return head == "FD" && index + 1 == packets;
    }
    return false;
  };
  f.pulledMidTransfer = [k, picks, answered](std::function<void()> atStep) {
    k->update.leave_at(picks, std::move(atStep), answered);
  };
  return f;
}

// The Xandrel row above, its answer that flashing is finished lost as it restarts.
inline family_t xandrelLosingItsLastAnswerFamily() {
  auto f = xandrelFamily();
  f.losesItsLastAnswer();
  return f;
}

}  // namespace ulvor::ulvorlink::testing
