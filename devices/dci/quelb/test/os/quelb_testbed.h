#pragma once
// A Quelb busylight on a umockdev testbed's hidraw node, for tests that run a program as a
// process under the testbed's preload library (umockdev-wrapper), and what the program last
// told it, read back from its requests in the words of the call-control busylight settings:
// "#RRGGBB Pattern, ringtone N playing|stopped, volume byte V" ("nothing yet" before a
// light, a ringtone and a volume request came).

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/umockdev_hidraw.h"
#include "quelb_simulator.h"

namespace ulvor::dci::testing {

// The look of the requests from the index `from` on.
inline std::string quelb_look(const std::vector<QuelbSimulator::report_t>& requests, std::size_t from = 0) {
    std::vector<QuelbSimulator::report_t> leds, tones, volumes;
    for (std::size_t i = from; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (r.size() < 18) continue;
        if (r[2] == 0x02) leds.push_back(r);
        if (r[2] == 0x04) tones.push_back(r);
        if (r[2] == 0x08) volumes.push_back(r);
    }
    if (leds.empty() || tones.empty() || volumes.empty()) return "nothing yet";
    const auto& led = leds.back();
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", led[3], led[4], led[5]);
    const unsigned on = led[14] | (led[15] << 8);
    const std::string pattern = led[9] == 0   ? "Off"
                                : led[9] == 1 ? "Steady"
                                : led[9] == 3 ? "Breathing"
                                : on == 100   ? "FastFlash"
                                : on == 600   ? "SlowFlash"
                                              : "flash of " + std::to_string(on) + " ms";
    const auto& tone = tones.back();
    return std::string(colour) + " " + pattern + ", ringtone " + std::to_string(tone[3]) +
           (tone[4] != 0 ? " playing" : " stopped") + ", volume byte " + std::to_string(volumes.back()[3]);
}

// The busylight on the testbed's index-th hidraw node, answered by the family's simulator on
// the thread that iterates the default main context.
class TestbedQuelb {
public:
    TestbedQuelb(UMockdevTestbed* testbed, int index)
        : sim_(std::make_shared<QuelbSimulator>("QB0123456789ABCD", std::array<std::uint8_t, 3>{1, 2, 7})),
          node_(testbed,
                platform::sim::add_usb_hid(
                    testbed, {"1395", "0074", "Ulvor", "Ulvor Quelb", "QB0123456789ABCD", kQuelbDescriptor}, index),
                sim_->device) {}

    ::testing::AssertionResult attached() const { return node_.attached(); }
    // How many descriptors the programs opened on the node so far.
    int opens() const { return node_.opens(); }
    QuelbSimulator& simulator() { return *sim_; }
    // From now on look() reads only the requests that come after.
    void forget() { seen_ = sim_->requests().size(); }
    std::string look() const { return quelb_look(sim_->requests(), seen_); }

private:
    std::shared_ptr<QuelbSimulator> sim_;
    platform::sim::SimulatedHidraw node_;
    std::size_t seen_ = 0;
};

}  // namespace ulvor::dci::testing
