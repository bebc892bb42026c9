#pragma once
// The steps of a base's DECT update at which the agent's cloud firmware-update process test
// pulls the base out, on the update side of its simulated RTX module. Both DECT families'
// images are of one area of two blocks, which go in three blocks at the peer's block size.
#include <functional>
#include <utility>

#include "dect_update_peer.h"
#include "rtx_module_simulator.h"

namespace ulvor::ulvorlink::testing {

enum class dect_step_e {
  entering_update_mode,  // the host's switch of the module's update mode on
  first_block,
  middle_block,
  last_block,
  crc,  // the check of the first block's area, once the image is whole
};

// Whether the base leaves before its answer to that step (the answer lost), or once it has
// given it (the host's next request to it failing as it goes).
enum class dect_leaving_e { before_its_answer, after_its_answer };

// Has the base leave at `step` as `leaving` says, `atStep` run on the thread that serves the
// testbed as it takes that step's request (after its answer: as it takes the host's next
// write): what `family_t::pulledMidTransfer` is handed.
template <typename P>
void pullAt(dci::testing::DectUpdatePeer<P>& peer, dci::testing::RtxModuleSimulator& module, dect_step_e step,
            dect_leaving_e leaving, std::function<void()> atStep) {
  using exchange_e = typename dci::testing::DectUpdatePeer<P>::exchange_e;
  const auto at = [step]() -> std::pair<exchange_e, int> {
    switch (step) {
      case dect_step_e::entering_update_mode: return {exchange_e::enable, 0};
      case dect_step_e::first_block: return {exchange_e::block, 0};
      case dect_step_e::middle_block: return {exchange_e::block, 1};
      case dect_step_e::last_block: return {exchange_e::block, 2};
      case dect_step_e::crc: break;
    }
    return {exchange_e::crc, 0};
  }();
  peer.on_exchange([&module, leaving, atStep, at](exchange_e kind, int n) {
    if (kind != at.first || n != at.second) return;
    if (leaving == dect_leaving_e::before_its_answer) {
      atStep();
      module.leave_instead_of_this_answer(false);
      return;
    }
    module.leave_after_this_answer(atStep);
  });
}

}  // namespace ulvor::ulvorlink::testing
