#pragma once
// An RTX base or dongle object over a simulated base: its protocol I/O opens the
// simulator, its clock is stepped, and what it would tell the enumerator and the wait
// for its return after a restart are recorded instead.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "dci/rtx/rtx_device.h"
#include "rtx_base_simulator.h"
#include "rtx_test_timing.h"

namespace ulvor::dci::testing {

template <typename Base>
class SimulatedRtx : public Base {
public:
    SimulatedRtx(RtxBaseSimulator& sim, std::uint16_t product_id,
                 std::shared_ptr<SteppedRtxTiming> timing = std::make_shared<SteppedRtxTiming>(),
                 std::string product_name = "Ulvor Skarn 9400")
        : Base({}, internal_device_details_t(hardware_id_t{0x1395, product_id, 0x0100, {}, "Ulvor", product_name, ""}),
               timing, std::chrono::milliseconds(200)),
          stepped(std::move(timing)),
          sim_(sim) {}

    std::unique_ptr<RawDeviceIO> create_trennic_headset_io() override {
        ++trennic_opened;
        return nullptr;
    }
    std::unique_ptr<RawDeviceIO> create_protocol_io() override {
        ++opened;
        return sim_.module().open_io();
    }
    void send_event_to_enumerator(const enumerator_event_t& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    bool wait_for_return_after_update(const std::chrono::milliseconds& timeout) override {
        std::lock_guard lock(mutex_);
        return_waits_.push_back(timeout);
        return true;
    }
    std::vector<enumerator_event_t> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::chrono::milliseconds> return_waits() {
        std::lock_guard lock(mutex_);
        return return_waits_;
    }

    int opened = 0;
    int trennic_opened = 0;
    const std::shared_ptr<SteppedRtxTiming> stepped;

private:
    RtxBaseSimulator& sim_;
    std::mutex mutex_;
    std::vector<enumerator_event_t> events_;
    std::vector<std::chrono::milliseconds> return_waits_;
};

using SimBase = SimulatedRtx<RtxDevice>;
using SimDongle = SimulatedRtx<RtxDongle>;

}  // namespace ulvor::dci::testing
