#pragma once
// The RTX family's row of the agent's cloud firmware-update process test: a Dekko 9400 base
// with its headset on it, the base's DECT update side on its simulated module.
#include <cpprest/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dci/rtx/rtx_protocol.h"
#include "dect_update_steps.h"
#include "one_area_update.h"
#include "rtx_base_simulator.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

// How the base leaves the bus at the end of its update, when it leaves at its answers.
enum class rtx_base_leaving_e {
  after_its_answer,        // its end of the update still reaches the host
  before_its_answer,       // as it takes the response that completes its transfer: its end is lost
  during_the_request,      // and that response's write fails as it goes
  back_before_its_answer,  // after its answer, but back before that reaches the host's update
};

// An RTX Dekko 9400 base at module version 170 with its headset on it (so it knows its
// components at once): its DECT update side holds one unit of an older date, takes an image
// of one area of two blocks block by block and checks it by CRC; once the update completes
// it runs module version 180 and reboots once the agent shows the UI that it waits for it
// (its progress notice 2044 with no percentage), or leaves at its answers as `leaving`
// says; pulled out mid-update, it leaves at `pulledAt` as `pulledLeaving` says.
// `misbehave` sets its DECT update side to misbehave before the run.
inline family_t rtxBaseFamilyWith(
    const std::function<void(dci::testing::DectUpdatePeer<dci::protocol::Rtx>&)>& misbehave,
    rtx_base_leaving_e leaving = rtx_base_leaving_e::after_its_answer, dect_step_e pulledAt = dect_step_e::middle_block,
    dect_leaving_e pulledLeaving = dect_leaving_e::before_its_answer) {
  using namespace dci::testing;
  struct both_t {
    RtxBaseSimulator base;
    DectUpdatePeer<dci::protocol::Rtx> peer{base.module()};
  };
  auto keep = std::make_shared<both_t>();
  keep->base.change([](auto& s) { s.headset_connected = true; });
  expect_one_area_update(keep->peer);
  if (misbehave) misbehave(keep->peer);
  auto* k = keep.get();
  const auto image = one_area_image();
  family_t f{{"1395", "0078", "Ulvor", "Ulvor Dekko 9400 Base", "A123456789012345", kRtxDescriptor},
             "Dekko_9400_Base",
             "170",
             "180",
             "base.fwu",
             "BaseStationFWFile",
             image,
             k->base.module().device,
             [k] { return k->peer.seen().completed; },
             [k] { return k->peer.seen().took(one_area_blocks()); },
             [k] {
               const auto seen = k->peer.seen();
               return seen.flash.empty() && !seen.completed;
             }};
  k->peer.on_complete([k] { k->base.change([](auto& s) { s.version = 0x0180; }); });
  f.restart = [k] { k->base.change([](auto& s) { s.version = 0x0180; }); };
  f.keep = keep;
  // It leaves the moment it has reported the end of its update, or as it takes the response
  // that completes its transfer (its image taken whole).
  f.leavesAtAnswers = [k, leaving](std::function<void(int)> atAnswer) {
    k->peer.on_complete([k, atAnswer, leaving] {
      k->base.change([](auto& s) { s.version = 0x0180; });
      atAnswer(0);
      if (leaving == rtx_base_leaving_e::before_its_answer || leaving == rtx_base_leaving_e::during_the_request) {
        k->base.module().leave_instead_of_this_answer(leaving == rtx_base_leaving_e::during_the_request);
      } else {
        k->base.module().after_this_answer([k] { k->base.module().device->restart(); });
      }
    });
  };
  // Pulled at the step `pulledAt` names, before or after its answer as `pulledLeaving` says.
  f.pulledMidTransfer = [k, pulledAt, pulledLeaving](std::function<void()> atChunk) {
    pullAt(k->peer, k->base.module(), pulledAt, pulledLeaving, std::move(atChunk));
  };
  f.backBeforeItsAnswer = leaving == rtx_base_leaving_e::back_before_its_answer;
  f.leavesOnCue = [](const std::vector<std::string>& frames) {
    for (const auto& m : frames) {
      if (m.find("\"MessageID\":2044") == std::string::npos) continue;
      try {
        const auto d = web::json::value::parse(m).at("Data");
        if (d.at("DeviceID").as_string() == "A123456789012345" && d.at("DisplayText").as_string() == "UPDATING")
          return true;
      } catch (const web::json::json_exception&) {
      }
    }
    return false;
  };
  return f;
}

inline family_t rtxBaseFamily() { return rtxBaseFamilyWith({}); }
inline family_t rtxBaseLeavingFamily(rtx_base_leaving_e leaving) { return rtxBaseFamilyWith({}, leaving); }
// The base above, pulled out at `step` of its update instead, before or after its answer.
inline family_t rtxBasePulledAt(dect_step_e step, dect_leaving_e leaving = dect_leaving_e::before_its_answer) {
  return rtxBaseFamilyWith({}, rtx_base_leaving_e::after_its_answer, step, leaving);
}

}  // namespace ulvor::ulvorlink::testing
