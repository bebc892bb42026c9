#pragma once
// The Zoltrik row of the cloud firmware-update process test: a Pellin 20 on the CX31993
// command protocol, its main firmware running from its first partition.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cx31993_device_simulator.h"
#include "platform/sim/device_leaving.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

// The exchanges of a Pellin 20's update, in order: the start with the update header (command
// 200), the image's data packets (201, 101 of them), the end (202) and the reset (175).
enum class zoltrik_step_e { start, first_packet, second_packet, middle_packet, last_packet, end, reset };

// What pulls the Pellin 20 out as it takes the exchange `step`: its reply lost
// (before_its_answer), or gone once it has answered the exchange before
// (during_the_request: the write of `step` fails).
inline std::function<void(std::function<void()>)> zoltrikPulledAt(dci::testing::Cx31993Simulator* s,
                                                                   zoltrik_step_e step, platform::sim::leaving_e how) {
  return [s, step, how](std::function<void()> atStep) {
    constexpr std::uint16_t start = 200, data = 201, end = 202, reset = 175;
    constexpr int packets = 101;
    switch (step) {
      case zoltrik_step_e::start: s->sim.leave_at_reply(start, std::move(atStep)); break;
      case zoltrik_step_e::first_packet: s->sim.leave_at_reply(data, std::move(atStep)); break;
      case zoltrik_step_e::second_packet: s->sim.leave_at_reply(data, std::move(atStep), 1); break;
      case zoltrik_step_e::middle_packet: s->sim.leave_at_reply(data, std::move(atStep), packets / 2); break;
      case zoltrik_step_e::last_packet: s->sim.leave_at_reply(data, std::move(atStep), packets - 1); break;
      case zoltrik_step_e::end: s->sim.leave_at_reply(end, std::move(atStep)); break;
      case zoltrik_step_e::reset: s->sim.leave_at_reply(reset, std::move(atStep)); break;
    }
    if (how == platform::sim::leaving_e::during_the_request) {
      s->sim.fail_the_leaving_request();
    } else {
      s->sim.lose_the_leaving_reply();
    }
  };
}

// A Pellin 20 at 7.52.55 (the last number is its USB release, 1.00) with its DSP on the
// same build. The package brings its main firmware for the second partition, 7.53.55, a
// 32-byte-header image: the chip takes the first 20 bytes as the update header and the rest
// in 32-byte packets, the last one zero-padded; after the reset it boots the second
// partition and runs what it was loaded with. The DSP is not in the package and keeps its
// build, so the device is not put into recovery.
inline family_t zoltrikFamily() {
  auto sim = std::make_shared<dci::testing::Cx31993Simulator>();
  sim->storage.dsp_version = sim->version;
  const std::vector<std::uint32_t> running{7, 53, 55, 3};

  std::vector<std::uint8_t> image(32 + 32 * 100 + 17);
  auto put = [&image](std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, 0x1395, 4);      // vid
  put(4, 0x0280, 4);      // pid
  put(8, 1, 4);           // update type
  put(12, 0x5A17, 4);     // signature
  put(16, 0x3C0FFEE, 4);  // crc
  // The version words, the last first.
  for (std::size_t i = 0; i < running.size(); ++i) put(20 + 2 * i, running[running.size() - 1 - i], 2);
  for (std::size_t i = 32; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 11 + 5);

  auto reset = std::make_shared<std::atomic<bool>>(false);
  sim->on_reset = [reset] { *reset = true; };
  auto* s = sim.get();
  std::vector<std::uint8_t> header(image.begin(), image.begin() + 20);
  std::vector<std::uint8_t> data(image.begin() + 32, image.end());
  data.resize((data.size() + 31) / 32 * 32, 0);
  family_t f{{"1395", "0280", "Ulvor", "Ulvor Pellin 20", s->strings.at(3), dci::testing::kZoltrikDescriptor},
             "Pellin_20",
             "7.52.55.100",
             "7.53.55.100",
             "Pellin20_FM3.bin",
             "FWFilePartition2",
             image,
             sim->sim.device,
             [reset] { return reset->load(); },
             [s, header, data] {
               const auto fm3 = s->fm3();
               return fm3.reset && fm3.header == header && fm3.data == data;
             },
             [s] { return s->packets() == 0; }};
  f.restart = [s, running] { s->restart_into(2, running); };
  f.keep = sim;
  // It leaves the moment it has answered the reset (command 175).
  f.leavesAtAnswers = [s](std::function<void(int)> atAnswer) {
    s->sim.leave_at_reply(175, [atAnswer] { atAnswer(0); });
  };
  // Pulled as it takes its first packet of the image, the header taken before it.
  f.pulledMidTransfer = zoltrikPulledAt(s, zoltrik_step_e::first_packet, platform::sim::leaving_e::before_its_answer);
  return f;
}

// The Zoltrik row above, pulled out at the exchange `step` as zoltrikPulledAt says.
inline family_t zoltrikPulledAtFamily(zoltrik_step_e step, platform::sim::leaving_e how) {
  auto f = zoltrikFamily();
  f.pulledMidTransfer = zoltrikPulledAt(static_cast<dci::testing::Cx31993Simulator*>(f.keep.get()), step, how);
  return f;
}

// The Zoltrik row above, leaving as it takes the reset: its reply never reaches the host.
inline family_t zoltrikLosingItsResetReplyFamily() {
  auto f = zoltrikFamily();
  std::static_pointer_cast<dci::testing::Cx31993Simulator>(f.keep)->sim.lose_the_leaving_reply();
  return f;
}

}  // namespace ulvor::ulvorlink::testing
