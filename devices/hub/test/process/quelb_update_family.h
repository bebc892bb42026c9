#pragma once
// The Quelb row of the agent's cloud firmware-update process test: a busylight taking its
// image in 60-byte chunks, closed by a completing request, checked by its checksum and
// restarted by the upgrade request.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "quelb_simulator.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

// A Quelb busylight at 1.2.7; it checks the image, reboots into what it was loaded with and
// reports 2.0.0.
inline family_t quelbFamily() {
  auto sim = std::make_shared<dci::testing::QuelbSimulator>("QB0123456789ABCD", std::array<std::uint8_t, 3>{1, 2, 7});
  std::vector<std::uint8_t> image(16 * 60);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  auto rebooted = std::make_shared<std::atomic<bool>>(false);
  sim->on_reboot([rebooted] { *rebooted = true; }, {2, 0, 0});
  auto* q = sim.get();
  family_t f{{"1395", "0074", "Ulvor", "Ulvor Quelb", "QB0123456789ABCD", dci::testing::kQuelbDescriptor},
             "Quelb",
             "1.2.7",
             "2.0.0",
             "quelb.bin",
             "FWFile",
             image,
             sim->device,
             [rebooted] { return rebooted->load(); },
             [q, image] { return q->completed(0xFF) && q->slot(0xFF) == image; },
             [q] { return q->reboots() == 0 && q->slot(0xFF).empty() && !q->completed(0xFF); }};
  f.keep = sim;
  // It leaves the moment it has answered the request to restart into the new image.
  f.leavesAtAnswers = [q](std::function<void(int)> atAnswer) { q->leave_at_reboot([atAnswer] { atAnswer(0); }); };
  return f;
}

// The Quelb busylight above, leaving the bus as it takes the request to restart into the
// new image, before its answer reaches the host: its answer is lost, or the request's write
// itself fails.
inline family_t quelbLeavingBeforeItsAnswerFamily(dci::testing::QuelbSimulator::leaving_e how) {
  auto f = quelbFamily();
  auto* q = std::static_pointer_cast<dci::testing::QuelbSimulator>(f.keep).get();
  f.leavesAtAnswers = [q, how](std::function<void(int)> atAnswer) {
    q->leave_at_reboot([atAnswer] { atAnswer(0); }, how);
  };
  return f;
}

// The exchanges of the busylight's update, in order: the image's chunks (16 of them), the
// request that completes the transfer, the checksum query and the upgrade request.
enum class quelb_step_e { first_chunk, second_chunk, middle_chunk, last_chunk, complete, checksum, upgrade };

// The Quelb busylight above, pulled out as it takes the exchange `step`: its answer lost
// (before_its_answer), or gone once it has answered the exchange before (during_the_request:
// the write of `step` fails). It never takes the upgrade request, so it comes back at the
// version it ran.
inline family_t quelbPulledAt(quelb_step_e step, dci::testing::QuelbSimulator::leaving_e how) {
  auto f = quelbFamily();
  auto* q = std::static_pointer_cast<dci::testing::QuelbSimulator>(f.keep).get();
  f.pulledMidTransfer = [q, step, how](std::function<void()> atStep) {
    constexpr std::uint8_t transmit = 0x05, checksum = 0x06, upgrade = 0x07;
    constexpr int chunks = 16;
    switch (step) {
      case quelb_step_e::first_chunk: return q->leave_at(transmit, 0, std::move(atStep), how);
      case quelb_step_e::second_chunk: return q->leave_at(transmit, 1, std::move(atStep), how);
      case quelb_step_e::middle_chunk: return q->leave_at(transmit, chunks / 2, std::move(atStep), how);
      case quelb_step_e::last_chunk: return q->leave_at(transmit, chunks - 1, std::move(atStep), how);
      case quelb_step_e::complete: return q->leave_at(transmit, chunks, std::move(atStep), how);
      case quelb_step_e::checksum: return q->leave_at(checksum, 0, std::move(atStep), how);
      case quelb_step_e::upgrade: return q->leave_at(upgrade, 0, std::move(atStep), how);
    }
  };
  return f;
}

}  // namespace ulvor::ulvorlink::testing
