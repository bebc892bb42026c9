#pragma once
// The Trennic family's row of the agent's cloud firmware-update process test: a Skarn 9400
// base whose own firmware goes in through the DECT update side of its RTX module. Asked to,
// the base restarts into its update mode; once it has taken the image it restarts into the
// new firmware, and once more after it has installed it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "../../../rtx/test/kelbrin_test_image.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "../../../rtx/test/os/dect_update_peer.h"
#include "dect_update_steps.h"
#include "trennic_base_simulator.h"
#include "trennic_idle_base.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

// A Skarn 9400 base at firmware 2.3.30 (its RTX side) with nothing behind it: its DECT
// update side holds the base's own unit (device id 0x1234) of an older date, takes an
// image of one area of two blocks block by block, checks it by CRC and, restarted, runs the
// image's firmware, 2.3.40.
// With `leavingAtItsAnswers`, the base of the table of devices that leave the bus the moment
// they have answered: it leaves the moment it has answered its switch into update mode (and
// comes back under the product id with bit 15 set) and the moment it has reported the end
// of its update (and comes back in the new firmware, which it installs and restarts once
// more by itself a moment later); `switchLeaving` says whether the answer to its switch into
// update mode still reaches the host.
// Otherwise, pulled out mid-update, it leaves at `pulledAt` of its DECT update, run in its
// update mode, before its answer; it comes back in its own firmware, at the version it ran,
// since its update mode lasts only until it restarts and the image was never completed.
inline family_t trennicBase(bool leavingAtItsAnswers,
                            dci::testing::TrennicBaseSimulator::leaving_e switchLeaving =
                                dci::testing::TrennicBaseSimulator::leaving_e::after_its_answer,
                            dect_step_e pulledAt = dect_step_e::middle_block,
                            dect_leaving_e pulledLeaving = dect_leaving_e::before_its_answer) {
  using namespace dci::testing;
  using namespace std::chrono_literals;
  struct base_t {
    TrennicBaseSimulator sim;
    DectUpdatePeer<dci::protocol::Trennic> peer{sim.rtx().module()};
    std::vector<test_block_t> blocks{{0x10000, test_data(0x280, 1)}, {0x11000, test_data(0x90, 2)}};
    std::function<void(const std::string&)> replug;
    std::atomic<bool> restarted{false};
    // Back in the new firmware, which it goes on to install.
    std::atomic<bool> installing{false};
    std::jthread restarts;  // last: stopped before the rest goes
  };
  auto keep = std::make_shared<base_t>();
  auto& sim = keep->sim;
  const std::string serial = "TB12345678901234";
  const dci::fwu_date_t oldDate{0x23, 0x01, 0x02, 0x03, 0x04};
  const dci::fwu_date_t imageDate{0x24, 0x05, 0x06, 0x07, 0x08};

  sim.set_rtx_version(0x02, 0x03, 0x30);
  script_idle_base(sim, serial);

  keep->peer.add_device({0, 0x1234, 0x01, oldDate, 0x10000, 0x20000});
  keep->peer.report_after_update(imageDate);

  test_area_t area;
  area.start = 0x10000;
  area.size = 0x20000;
  area.device_id = 0x1234;
  area.date = imageDate;
  area.blocks = keep->blocks;
  const auto image = make_test_image(area, {});

  auto* k = keep.get();
  family_t f{{"1395", "0054", "Ulvor", "Drovane Skarn 9400", serial, kTrennicBaseDescriptor},
             "Skarn_9400_D",
             "2.3.30",
             "2.3.40",
             "base.fwu",
             "BaseStationFWFile",
             image,
             sim.device,
             [k] { return k->restarted.load(); },
             [k] { return k->peer.seen().took(k->blocks); },
             [k] {
               const auto seen = k->peer.seen();
               return k->sim.base_enter_dfu_requests() == 0 && seen.flash.empty() && !seen.completed;
             }};
  f.keep = keep;
  // An idle base, nothing behind it, holds its components definite only when its rule's
  // wait for its units has run out.
  f.settles = dci::trennic_definite_component_timeout;
  if (leavingAtItsAnswers) {
    f.leavesAtAnswers = [k, switchLeaving](std::function<void(int)> atAnswer) {
      k->sim.leave_at_enter_dfu([atAnswer] { atAnswer(0); }, switchLeaving);
      k->peer.on_complete([k, atAnswer] {
        atAnswer(1);
        k->sim.rtx().module().after_this_answer([k] { k->sim.device->restart(); });
      });
    };
    f.answersBeforeRestarts = 2;
    f.returnsAs = [k](int n) {
      if (n == 0) {
        k->sim.run_update_mode(true);
        return std::string("8054");
      }
      k->sim.run_update_mode(false);
      k->sim.set_rtx_version(0x02, 0x03, 0x40);
      k->installing = true;
      return std::string("0054");
    };
    f.restarts = [k](std::function<void(const std::string&)> replug) {
      k->replug = std::move(replug);
      k->restarts = std::jthread([k](std::stop_token stop) {
        while (!stop.stop_requested() && !k->installing) std::this_thread::sleep_for(20ms);
        if (stop.stop_requested()) return;
        std::this_thread::sleep_for(1s);
        k->replug("0054");
        k->restarted = true;
      });
    };
    return f;
  }
  f.pulledMidTransfer = [k, pulledAt, pulledLeaving](std::function<void()> atChunk) {
    pullAt(k->peer, k->sim.rtx().module(), pulledAt, pulledLeaving, [k, atChunk] {
      k->sim.run_update_mode(false);
      atChunk();
    });
  };
  // The base's restarts: a moment after it was asked into its update mode, which it runs
  // under the product id with bit 15 set; a moment after it took the whole image, into the
  // new firmware; and once more when that has installed it.
  f.restarts = [k](std::function<void(const std::string&)> replug) {
    k->replug = std::move(replug);
    k->restarts = std::jthread([k](std::stop_token stop) {
      const auto until = [&stop](const std::function<bool()>& done) {
        while (!stop.stop_requested() && !done()) std::this_thread::sleep_for(20ms);
        return !stop.stop_requested();
      };
      if (!until([k] { return k->sim.base_enter_dfu_requests() > 0; })) return;
      std::this_thread::sleep_for(100ms);
      k->sim.run_update_mode(true);
      k->replug("8054");
      if (!until([k] { return k->peer.seen().completed; })) return;
      std::this_thread::sleep_for(1s);
      k->sim.run_update_mode(false);
      k->sim.set_rtx_version(0x02, 0x03, 0x40);
      k->replug("0054");
      std::this_thread::sleep_for(1s);
      k->replug("0054");
      k->restarted = true;
    });
  };
  return f;
}

inline family_t trennicBaseFamily() { return trennicBase(false); }
inline family_t trennicBaseLeavingAtItsAnswersFamily() { return trennicBase(true); }
inline family_t trennicBasePulledAt(dect_step_e step, dect_leaving_e leaving = dect_leaving_e::before_its_answer) {
  return trennicBase(false, dci::testing::TrennicBaseSimulator::leaving_e::after_its_answer, step, leaving);
}
// The base above, leaving as it takes its switch into update mode: the switch's answer never
// reaches the host, or its write fails.
inline family_t trennicBaseLosingItsSwitchAnswerFamily() {
  return trennicBase(true, dci::testing::TrennicBaseSimulator::leaving_e::before_its_answer);
}
inline family_t trennicBaseFailingItsSwitchWriteFamily() {
  return trennicBase(true, dci::testing::TrennicBaseSimulator::leaving_e::during_the_request);
}

}  // namespace ulvor::ulvorlink::testing
