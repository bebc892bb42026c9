#pragma once
// A simulated HID device behind a hidraw node of a umockdev testbed, for tests that run a
// program as a process under the testbed's preload library: the program's open(), read(),
// write() and ioctl() calls on the node are answered by the simulated device in the test
// process while a thread iterates the default main context (umockdev may answer on a thread
// of its own). Usable only under umockdev-wrapper (ulvor_add_umockdev_test).

#include <umockdev.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid/hid_device.h"
#include "platform/sim/umockdev_node.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::platform::sim {

// A USB device of the testbed with one HID interface and its hidraw node.
struct usb_hid_t {
    std::string vendor, product, manufacturer, product_name, serial;  // ids as four hex digits
    std::vector<std::uint8_t> descriptor;
    // The USB release number (bcdDevice), four hex digits, which some families take as
    // their firmware version.
    std::string bcd_device = "0100";
};

// Adds the device to the testbed as USB port 1-<index + 2>, its hidraw node /dev/hidraw<index>,
// and answers that node's path; `hidraw_sysfs`, when given, receives the node's sysfs path
// (for remove_usb_hid).
std::string add_usb_hid(UMockdevTestbed* testbed, const usb_hid_t& device, int index,
                        std::string* hidraw_sysfs = nullptr);
// Takes the hidraw node out of the testbed with udev's "remove" event (umockdev cannot take
// an attached node's file away: the simulated device's unplug() makes its requests fail).
void remove_usb_hid(UMockdevTestbed* testbed, const std::string& hidraw_sysfs);

// The node's requests answered by the simulated device: every open() of the program is a
// handle of its own, as hidraw gives. The preload library passes one request of a
// descriptor at a time, so a read held here would hold the program's writes on the same
// descriptor back; reads are answered at once instead (a report, or EAGAIN), and the node
// is a FIFO that holds a byte exactly while some handle has a report waiting or has lost
// the device (it restarted or was unplugged), so the program's poll() sleeps until there is
// something to read or the device is gone for it, as it does on hidraw, whose reads then give
// EIO and whose writes and requests give ENODEV.
class SimulatedHidraw {
public:
    SimulatedHidraw(UMockdevTestbed* testbed, const std::string& node, std::shared_ptr<VirtualHidDevice> device);
    ~SimulatedHidraw();
    SimulatedHidraw(const SimulatedHidraw&) = delete;
    SimulatedHidraw& operator=(const SimulatedHidraw&) = delete;

    ::testing::AssertionResult attached() const;
    // How many descriptors the programs opened on the node so far.
    int opens() const { return opens_.load(); }
    // From now on the program's writes, and the reports it sets and gets, are taken by the
    // simulated device in turn on a thread of this node's own, each answered once the device
    // has taken it: one the device holds (as a device leaving the bus while it takes a
    // request does) holds no request to another node, where umockdev answers every node's
    // requests on one thread.
    void take_requests_apart();

private:
    // One open descriptor of the program: its handle and the reports it has not read yet.
    // umockdev answers the program's requests and lets its descriptors go on a thread of its
    // own while the timer collects on the main context: the list of descriptors, their
    // queues and the doorbell's state are under `lock`, which outlives this object.
    struct client_t {
        std::shared_ptr<std::mutex> lock;
        SimulatedHidraw* owner;
        std::unique_ptr<hid::HidDevice> handle;
        std::deque<std::vector<std::uint8_t>> reports;
        // The device left the bus under this descriptor: once its reports are read, reads fail.
        bool lost = false;
        // A read of this lost descriptor has failed: its reader knows, and the doorbell need
        // no longer ring for it (the node's other descriptors would wake for nothing).
        bool told = false;
    };

    client_t* client_of(UMockdevIoctlClient* client);
    void collect();
    static gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean on_tick(gpointer self);
    // Takes one request on this thread, or on the node's own while requests are taken apart.
    void answer(UMockdevIoctlClient* client, std::function<void()> request);
    void write(UMockdevIoctlClient* client);
    // A report the program sets or gets (`set`), a feature report or not.
    void report(UMockdevIoctlClient* client, UMockdevIoctlData* data, std::size_t size, bool feature, bool set);
    // What the node answers once its simulation has ended: the device is gone.
    static gboolean on_gone(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer);
    static gboolean on_gone_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer);

    std::shared_ptr<VirtualHidDevice> device_;
    std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
    UMockdevIoctlBase* handler_;
    bool numbered_ = true;
    bool attached_ = false;
    std::string reason_;
    guint timer_ = 0;
    int doorbell_ = -1;
    bool rung_ = false;
    std::vector<client_t*> clients_;
    std::atomic<int> opens_{0};
    // The requests taken apart, in turn, on `apart_thread_`; empty `apart` ends it.
    std::atomic<bool> apart_{false};
    std::mutex apart_lock_;
    std::condition_variable apart_wake_;
    std::deque<std::function<void()>> apart_requests_;
    bool apart_ending_ = false;
    std::thread apart_thread_;
};

}  // namespace ulvor::platform::sim
