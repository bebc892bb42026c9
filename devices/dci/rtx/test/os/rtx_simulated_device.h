/*
 * Runs the real RTX device classes without hardware by deriving from them and overriding the
 * virtual calls through which they reach the outside. Protocol I/O goes to the simulator, while
 * events and waits are appended to lists that a test reads back afterwards. Those lists are
 * guarded by a mutex and handed out as copies, so a test can look at them while a device thread is
 * still adding. The simulator is held by reference and must outlive the device.
 */
#pragma once
// An RTX base or dongle object over a simulated base: its protocol I/O opens the
// simulator, its clock is stepped, and what it would tell the enumerator and the wait
// for its return after a restart are recorded instead.

#include <chrono>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "dci/rtx/rtx_device.h"
#include "rtx_base_simulator.h"
#include "rtx_test_timing.h"

namespace ulvor::dci::testing {

// What the devices tell their enumerator: events with their device, headsets added and removed.
class RecordingEnumerator : public EnumerationDeviceInterface {
public:
    // The shared pointer keeps the device alive as long as the record exists, so a test can
    // inspect it after its removal.
    struct sent_t {
        enumerator_event_t event;
        std::shared_ptr<CDevice> device;
    };
    void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice> device) override {
        std::lock_guard lock(mutex_);
        sent_.push_back({event, std::move(device)});
    }
    // Accepts every hardware id, so no device is filtered out in a test.
    result_e apply_device_filter(const hardware_id_t&) override { return result_e::Success; }
    void remove_nested_device(std::shared_ptr<CDevice> device) override {
        std::lock_guard lock(mutex_);
        removed_.push_back(std::move(device));
    }
    void add_nested_device(std::shared_ptr<CDevice> device) override {
        std::lock_guard lock(mutex_);
        added_.push_back(std::move(device));
    }
    void check_and_cleanup_removed_device(std::shared_ptr<CDevice>) override {}
    void for_each_interface(CDevice*, const std::function<void(os_interface_t&)>&) override {}

    std::vector<sent_t> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::size_t added() {
        std::lock_guard lock(mutex_);
        return added_.size();
    }
    std::size_t removed() {
        std::lock_guard lock(mutex_);
        return removed_.size();
    }

private:
    std::mutex mutex_;
    std::vector<sent_t> sent_;
    std::vector<std::shared_ptr<CDevice>> added_, removed_;
};

// A nested enumerator that runs until told to stop, pausing briefly at each question.
class RunningNestedEnumerator : public NestedEnumeratorInterface {
public:
    void run_for_device(std::shared_ptr<CDevice>) override {}
    void pause() override {}
    void resume() override {}
    void restart() override {}
    // Once set, the flag stays set: restart and resume do nothing here, so a test that wants to
    // run again must clear it itself.
    void terminate_enumeration() override { stop = true; }
    int get_next_action(std::chrono::milliseconds) override {
        // The requested timeout is ignored in favour of this short sleep, which keeps a polling
        // loop from spinning. The flag is read after the sleep, so a stop that arrives meanwhile
        // is answered by this same question.
        std::this_thread::sleep_for(pause_ms.load() * std::chrono::milliseconds(1));
        return stop ? terminate_action : run_action;
    }
    std::atomic<bool> stop{false};
    // How long each question waits.
    std::atomic<int> pause_ms{1};
};

template <typename Base>
class SimulatedRtx : public Base {
public:
    SimulatedRtx(RtxBaseSimulator& sim, std::uint16_t product_id,
                 std::shared_ptr<SteppedRtxTiming> timing = std::make_shared<SteppedRtxTiming>(),
                 std::string product_name = "Ulvor Skarn 9400", std::weak_ptr<EnumerationDeviceInterface> enumerator = {})
        : Base(std::move(enumerator),
               internal_device_details_t(hardware_id_t{0x1395, product_id, 0x0100, {}, "Ulvor", product_name, ""}),
               timing, std::chrono::milliseconds(200)),
          stepped(std::move(timing)),
          sim_(sim) {
        // Set in the body because the member belongs to the base class, which a derived
        // constructor cannot initialise in its list.
        this->enumeration_cycle = std::chrono::milliseconds(0);
    }
    // Points into this object, which keeps ownership; the pointer is valid only while the device
    // lives.
    NestedEnumeratorInterface* get_nested_enumerator() override { return &nested; }

    RunningNestedEnumerator nested;

    std::unique_ptr<RawDeviceIO> create_trennic_headset_io() override {
        // No headset I/O is provided; the count shows how often the device asked for it.
        ++trennic_opened;
        return nullptr;
    }
    std::unique_ptr<RawDeviceIO> create_protocol_io() override {
        ++opened;
        return sim_.module().open_io();
    }
    // The event stops here and is not passed on, so an enumerator given to the constructor does
    // not receive it by this route.
    void send_event_to_enumerator(const enumerator_event_t& event) override {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    bool wait_for_return_after_update(const std::chrono::milliseconds& timeout) override {
        std::lock_guard lock(mutex_);
        return_waits_.push_back(timeout);
        return true;
    }
    bool wait_for_fwu_reboot(const std::chrono::milliseconds& timeout,
                             CDevice::fwu_reboot_expectation_e expectation) override {
        {
            // The lock covers just the recording and is released before the base class's wait,
            // which may block; holding it would stall events() and reboot_waits() for that whole
            // time.
            std::lock_guard lock(mutex_);
            reboot_waits_.emplace_back(timeout, expectation);
        }
        if (waits_for_its_return && expectation == CDevice::fwu_reboot_expectation_e::RebootAndReturn) {
            return Base::wait_for_fwu_reboot(timeout, expectation);
        }
        return true;
    }
    std::vector<std::pair<std::chrono::milliseconds, CDevice::fwu_reboot_expectation_e>> reboot_waits() {
        std::lock_guard lock(mutex_);
        return reboot_waits_;
    }
    std::vector<enumerator_event_t> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::chrono::milliseconds> return_waits() {
        std::lock_guard lock(mutex_);
        return return_waits_;
    }

    // The waits for a reboot the device must return from are the device's own (they end
    // when device_returned is told); the others end at once.
    bool waits_for_its_return = false;
    int opened = 0;
    int trennic_opened = 0;
    // Public so that tests can read the time slept. A test may also pass in its own clock and
    // share it between devices.
    const std::shared_ptr<SteppedRtxTiming> stepped;

private:
    RtxBaseSimulator& sim_;
    std::mutex mutex_;
    std::vector<enumerator_event_t> events_;
    std::vector<std::chrono::milliseconds> return_waits_;
    std::vector<std::pair<std::chrono::milliseconds, CDevice::fwu_reboot_expectation_e>> reboot_waits_;
};

using SimBase = SimulatedRtx<RtxDevice>;
using SimDongle = SimulatedRtx<RtxDongle>;

}  // namespace ulvor::dci::testing
