#pragma once
// A simulated Qtil device on its two transports, over one shared model: a VirtualHidDevice
// with the Qtil usage (input and output report 1) and a VirtualRfcommPeer speaking the
// Bluetooth framing, whose answers can be cut into pieces anywhere in the stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dci/qtil/qtil_bt_framing.h"
#include "platform/sim/virtual_hid_device.h"
#include "platform/sim/virtual_rfcomm_peer.h"
#include "qtil_device_model.h"

namespace ulvor::dci::test {

// Vendor page 0xFFFF, usage 1; report 1 both ways, `report_bytes` bytes after its id.
std::vector<std::uint8_t> qtil_report_descriptor(std::uint16_t report_bytes);

class SimulatedQtilHid {
public:
    static constexpr std::uint16_t report_bytes = 254;

    // Reports of `bytes` bytes after the id; a long data command needs more than the default.
    explicit SimulatedQtilHid(std::shared_ptr<QtilDeviceModel> model, std::uint16_t bytes = report_bytes);
    // Unhooks itself from the model, which may outlive it.
    ~SimulatedQtilHid();
    platform::sim::VirtualHidDevice& device() { return *device_; }
    std::shared_ptr<platform::sim::VirtualHidDevice> shared_device() { return device_; }
    // Sends an event datagram (padded to the report) as the device would.
    void push_event(const std::vector<std::uint8_t>& datagram);
    // Runs as the device leaves the bus after its answer (a reboot, a scripted removal), on
    // the thread of the request and before that answer reaches the host; the device then
    // unplugs. Set before the device is used.
    void on_leaving(std::function<void()> at_leaving) { *at_leaving_ = std::move(at_leaving); }
    // The device leaves as it takes the request after which it would answer and leave: the
    // request's write fails with no_such_device and no answer comes. Set before the device
    // is used.
    void leave_before_answering() { *before_answering_ = true; }
    // The device leaves the bus at the first request `at` picks, given its words as the
    // model reads them (QtilDeviceModel::request_words): `at_leaving` runs then, on the
    // thread of the request and before its answer; the handles open until then lose the
    // device, and the answer is lost or, with `answered`, reaches them first (the host's next
    // request then fails). Set before the device is used.
    void leave_at(std::function<bool(const std::vector<std::uint16_t>&)> at, std::function<void()> at_leaving,
                  bool answered) {
        *leave_at_ = {std::move(at), std::move(at_leaving), answered};
    }

private:
    std::shared_ptr<QtilDeviceModel> model_;
    std::uint16_t bytes_;
    std::shared_ptr<platform::sim::VirtualHidDevice> device_;
    std::shared_ptr<std::function<void()>> at_leaving_ = std::make_shared<std::function<void()>>();
    std::shared_ptr<bool> before_answering_ = std::make_shared<bool>(false);
    struct leave_at_t {
        std::function<bool(const std::vector<std::uint16_t>&)> at;
        std::function<void()> at_leaving;
        bool answered = false;
    };
    std::shared_ptr<leave_at_t> leave_at_ = std::make_shared<leave_at_t>();
};

class SimulatedQtilRfcomm {
public:
    static constexpr std::uint32_t mtu = 1024;

    explicit SimulatedQtilRfcomm(std::shared_ptr<QtilDeviceModel> model);
    ~SimulatedQtilRfcomm();
    platform::sim::VirtualRfcommPeer& peer() { return peer_; }
    // Once the host has connected: the device starts answering.
    void serve();
    // Each later answer stream is written in two pieces, the first `bytes` long (0: whole).
    void cut_answers_at(std::size_t bytes);
    void push_event(const std::vector<std::uint8_t>& datagram);

private:
    void write(const std::vector<std::uint8_t>& datagrams_stream);

    std::shared_ptr<QtilDeviceModel> model_;
    std::mutex mutex_;
    std::vector<std::uint8_t> pending_;
    std::size_t cut_ = 0;
    bool first_frame_ = true;
    // Last, so that its thread, which runs the handler over the members above, ends first.
    platform::sim::VirtualRfcommPeer peer_{mtu};
};

}  // namespace ulvor::dci::test
