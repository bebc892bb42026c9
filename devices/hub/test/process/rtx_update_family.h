#pragma once
// The RTX family's row of the agent's cloud firmware-update process test: a Dekko 9400 base
// with its headset on it, the base's DECT update side on its simulated module.
#include <cpprest/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dci/rtx/rtx_protocol.h"
#include "one_area_update.h"
#include "rtx_base_simulator.h"
#include "update_family.h"

namespace ulvor::ulvorlink::testing {

// An RTX Dekko 9400 base at module version 170 with its headset on it (so it knows its
// components at once): its DECT update side holds one unit of an older date, takes an image
// of one area of two blocks block by block and checks it by CRC; once the update completes
// it runs module version 180 and reboots once the agent shows the UI that it waits for it
// (its progress notice 2044 with no percentage). `misbehave` sets its DECT update side to
// misbehave before the run.
inline family_t rtxBaseFamilyWith(
    const std::function<void(dci::testing::DectUpdatePeer<dci::protocol::Rtx>&)>& misbehave) {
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
  f.keep = keep;
  // It leaves the moment it has reported the end of its update.
  f.leavesAtAnswers = [k](std::function<void(int)> atAnswer) {
    k->peer.on_complete([k, atAnswer] {
      k->base.change([](auto& s) { s.version = 0x0180; });
      atAnswer(0);
      k->base.module().after_this_answer([k] { k->base.module().device->restart(); });
    });
  };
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

}  // namespace ulvor::ulvorlink::testing
