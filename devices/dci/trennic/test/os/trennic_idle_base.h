#pragma once
// A Trennic base as the agent's process tests plug it in: protocol 2.3.70, idle (the agent
// may change its settings), nothing behind it, its events going on and off as asked, and
// its flash served through the keystore login's default constants with no key locked.
#include <string>
#include <vector>

#include "dci/trennic/trennic_keystore.h"
#include "dci/trennic/trennic_settings.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {

inline void script_idle_base(TrennicBaseSimulator& sim, const std::string& serial) {
    sim.answer({0x01, 0x04}, {0x02, 0x00, 0x03, 0x00, 0x46, 0x00});
    sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
    // The answer is the event mode the base now has.
    sim.on_command({0x01, 0x0A}, [](const trennic_request_t& r) {
        const auto p = r.payload();
        return std::vector<sim_bytes_t>{
            trennic_sim_reply({0x01, 0x0A}, {p.size() > 2 ? p[2] : std::uint8_t{0}}, 0, r.address())};
    });
    sim.answer({0xEF, 0xEA, 0x15}, {0x00, 0x00});
    sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {0x01});
    sim.answer({0x01, 0x0B}, sim_bytes_t(serial.begin(), serial.end()));
    sim.answer({0xEF, 0xE8, 0x03}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x00});
    sim.answer_for(0x01, {0x01, 0x09}, {0x00, 0x00});
    sim.answer_for(0x05, {0x01, 0x09}, {0x00, 0x00});  // no headset, nothing in the USB-A port
    const auto rule = parse_trennic_login_rule(trennic_keystore_login_default);
    sim.serve_flash({rule->first_mask, rule->second_mask, rule->first_addend, rule->second_addend, rule->modulus});
    sim.with_flash([](TrennicSimFlash& f) { f.keys[{0x05, trennic_key_lock}] = sim_bytes_t(8, 0x00); });
}

}  // namespace ulvor::dci::testing
