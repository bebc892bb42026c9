/*
 * Gives a umockdev testbed a USB HID device and answers a program's ioctls, reads and writes on
 * its hidraw node from a VirtualHidDevice. add_usb_hid makes the sysfs entries and returns the
 * node path that a SimulatedHidraw can be attached to. client_of gives a descriptor its own device
 * handle and report queue; collect moves reports from the handles to the queues, and on_read hands
 * them out. The node's file is a FIFO in which a single byte wakes pollers. lock_ guards the
 * queues and the client list, apart_lock_ the requests waiting for the separate thread.
 */
#include "platform/sim/umockdev_hidraw.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <thread>

#include "platform/hid/report_descriptor.h"
#include "platform/sim/umockdev_node.h"

namespace ulvor::platform::sim {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string take(gchar* text) {
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

// hidraw fails a report request to a device that left the bus with ENODEV, any other
// failed transfer with EPIPE.
int ioctl_errno(const std::error_code& e) {
    if (!e) return 0;
    return e == std::errc::no_such_device ? ENODEV : EPIPE;
}

}  // namespace

// Builds the chain of USB device, interface, hid device and hidraw node parent first, since each
// step needs the sysfs path the one before returned. Index 0 gives port 1-2, interface 1-2:1.3, a
// hid name ending in .0001 and the node /dev/hidraw0.
std::string add_usb_hid(UMockdevTestbed* testbed, const usb_hid_t& d, int index, std::string* hidraw_sysfs) {
    const std::string port = "1-" + std::to_string(index + 2);
    // The variable arguments are two lists of name and value pairs, first sysfs attributes and
    // then uevent properties, each closed by its own nullptr; without one of them the call would
    // read past its arguments.
    const std::string usb = take(umockdev_testbed_add_device(
        testbed, "usb", port.c_str(), nullptr, "idVendor", d.vendor.c_str(), "idProduct", d.product.c_str(),
        "bcdDevice", d.bcd_device.c_str(), "manufacturer", d.manufacturer.c_str(), "product", d.product_name.c_str(), "serial",
        d.serial.c_str(), "bDeviceClass", "00", nullptr, "DEVTYPE", "usb_device", nullptr));
    const std::string iface_name = port + ":1.3";
    const std::string iface =
        take(umockdev_testbed_add_device(testbed, "usb", iface_name.c_str(), usb.c_str(), "bInterfaceClass", "03",
                                         "bInterfaceNumber", "03", nullptr, "DEVTYPE", "usb_interface", nullptr));
    const std::string hid_name = "0003:" + d.vendor + ":" + d.product + ".000" + std::to_string(index + 1);
    const std::string hid =
        take(umockdev_testbed_add_device(testbed, "hid", hid_name.c_str(), iface.c_str(), nullptr, nullptr));
    auto descriptor = d.descriptor;
    umockdev_testbed_set_attribute_binary(testbed, hid.c_str(), "report_descriptor", descriptor.data(),
                                          static_cast<gint>(descriptor.size()));
    const std::string node = "hidraw" + std::to_string(index);
    const std::string devname = "/dev/" + node;
    const std::string dev = "241:" + std::to_string(index);
    const std::string hidraw = take(umockdev_testbed_add_device(testbed, "hidraw", node.c_str(), hid.c_str(), "dev",
                                                                dev.c_str(), nullptr, "DEVNAME", devname.c_str(), nullptr));
    if (hidraw_sysfs != nullptr) *hidraw_sysfs = hidraw;
    return devname;
}

// The remove event goes out while the entry it names is still in the testbed. Both calls name the
// hidraw entry alone, by the path add_usb_hid gave through hidraw_sysfs.
void remove_usb_hid(UMockdevTestbed* testbed, const std::string& hidraw_sysfs) {
    umockdev_testbed_uevent(testbed, hidraw_sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(testbed, hidraw_sysfs.c_str());
}

SimulatedHidraw::SimulatedHidraw(UMockdevTestbed* testbed, const std::string& node,
                                 std::shared_ptr<VirtualHidDevice> device)
    : device_(std::move(device)), handler_(umockdev_ioctl_base_new()) {
    std::error_code e;
    if (auto probe = device_->open(e)) {
        std::vector<std::uint8_t> descriptor;
        hid::report_descriptor_info_t info;
        if (!probe->get_report_descriptor(descriptor) && !hid::parse_report_descriptor(descriptor, info))
            numbered_ = info.numbered_reports;
    }
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&SimulatedHidraw::on_ioctl), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(&SimulatedHidraw::on_read), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(&SimulatedHidraw::on_write), this);
    GError* error = nullptr;
    attached_ = umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler_, &error);
    if (!attached_) {
        reason_ = error ? error->message : "";
        g_clear_error(&error);
    }
    // The node is an absolute path, so it is appended as text: joining it with the path operator
    // would drop the testbed's root and name the real /dev.
    const fs::path file = take(umockdev_testbed_get_root_dir(testbed)) + node;
    fs::create_directories(file.parent_path());
    fs::remove(file);
    // Opening a FIFO for both reading and writing succeeds on Linux with no other end open, and
    // lets one descriptor ring and drain the doorbell. O_NONBLOCK makes the draining read in
    // collect end instead of waiting.
    if (::mkfifo(file.c_str(), 0600) != 0 ||
        (doorbell_ = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
        attached_ = false;
        reason_ = "no FIFO at " + file.string();
    }
    // Every 2 ms collect runs from the default main context, so reports sent between requests
    // reach pollers only while that context is iterated.
    timer_ = g_timeout_add(2, &SimulatedHidraw::on_tick, this);
}

SimulatedHidraw::~SimulatedHidraw() {
    // The testbed keeps the handler for as long as the node is there: a program's later
    // request on a descriptor it opened here must not reach this object once it is gone,
    // nor the node's own file, and finds the device gone, as hidraw answers it.
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&SimulatedHidraw::on_gone), nullptr);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(&SimulatedHidraw::on_gone_read), nullptr);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(&SimulatedHidraw::on_gone), nullptr);
    {
        // The flag is set under the lock so the thread cannot check it, miss the notification and
        // then sleep for good.
        std::lock_guard held(apart_lock_);
        apart_ending_ = true;
    }
    apart_wake_.notify_all();
    // The thread leaves only with an empty queue, so requests still queued are run first. They use
    // this object and its clients, which is why the join comes before the clients are cut loose.
    if (apart_thread_.joinable()) apart_thread_.join();
    g_source_remove(timer_);
    {
        // A client may outlive this object; with a null owner its cleanup no longer touches
        // clients_.
        std::lock_guard lock(*lock_);
        for (auto* c : clients_) c->owner = nullptr;
    }
    g_object_unref(handler_);
    if (doorbell_ >= 0) ::close(doorbell_);
}

::testing::AssertionResult SimulatedHidraw::attached() const {
    return attached_ ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not attached: " << reason_;
}

// Finds the state tied to a descriptor, or on its first request opens a device handle for it and
// adds it to clients_. Gives null when the device cannot be opened, which callers answer as a gone
// device.
SimulatedHidraw::client_t* SimulatedHidraw::client_of(UMockdevIoctlClient* client) {
    auto* c = static_cast<client_t*>(g_object_get_data(G_OBJECT(client), "ulvor-hid"));
    if (c != nullptr) return c;
    std::error_code e;
    auto opened = device_->open(e);
    if (!opened) return nullptr;
    c = new client_t{lock_, this, std::move(opened), {}, false, false};
    {
        std::lock_guard lock(*lock_);
        clients_.push_back(c);
        ++opens_;
    }
    g_object_set_data_full(G_OBJECT(client), "ulvor-hid", c, [](gpointer p) {
        auto* c = static_cast<client_t*>(p);
        const auto held = c->lock;
        {
            std::lock_guard lock(*held);
            // The owner is checked under the lock, as the destructor clears it under the same one.
            if (c->owner != nullptr) std::erase(c->owner->clients_, c);
        }
        delete c;
    });
    return c;
}

// Moves what the simulator sent into the descriptors' queues and rings the doorbell while
// any of them holds a report or has lost the device (it restarted under it) and not yet
// read that, and for good once the device is unplugged: hidraw wakes a gone device's
// pollers at once, whose reads then fail. The node's descriptors share the doorbell, so one
// opened since a restart may wake with nothing to read (EAGAIN) until the lost ones have
// read their failure.
void SimulatedHidraw::collect() {
    std::lock_guard lock(*lock_);
    bool waiting = device_->unplugged();
    for (auto* c : clients_) {
        for (;;) {
            std::vector<std::uint8_t> buffer(4096);
            std::size_t received = 0;
            if (const auto e = c->handle->read(buffer, 0ms, received)) {
                // A device that restarted under this descriptor is gone for it, as for hidraw.
                c->lost = c->lost || e == std::errc::no_such_device;
                break;
            }
            buffer.resize(received);
            c->reports.push_back(std::move(buffer));
        }
        waiting = waiting || !c->reports.empty() || (c->lost && !c->told);
    }
    // Only a change touches the FIFO, so it holds at most one byte: three queued reports ring
    // once, and the doorbell is drained after the last is read.
    if (waiting == rung_) return;
    if (waiting) {
        const std::uint8_t byte = 1;
        rung_ = ::write(doorbell_, &byte, 1) == 1;
    } else {
        std::uint8_t drain[64];
        while (::read(doorbell_, drain, sizeof drain) > 0) {
        }
        rung_ = false;
    }
}

gboolean SimulatedHidraw::on_gone(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
}

gboolean SimulatedHidraw::on_gone_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    umockdev_ioctl_client_complete(client, -1, EIO);
    return true;
}

// Answers the two report descriptor requests directly and passes report requests through answer.
// Returning true marks a request as handled, even when its completion comes later from the other
// thread.
gboolean SimulatedHidraw::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<SimulatedHidraw*>(self_);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    const unsigned long size = _IOC_SIZE(request);
    std::vector<std::uint8_t> descriptor;
    auto* c = self->client_of(client);
    if (c == nullptr) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    auto& handle = *c->handle;
    handle.get_report_descriptor(descriptor);
    if (request == HIDIOCGRDESCSIZE) {
        const int n = static_cast<int>(descriptor.size());
        return answer_ioctl(client, &n, sizeof n);
    }
    if (request == HIDIOCGRDESC) {
        hidraw_report_descriptor d{};
        d.size = static_cast<std::uint32_t>(descriptor.size());
        std::copy(descriptor.begin(), descriptor.end(), d.value);
        return answer_ioctl(client, &d, sizeof d);
    }
    // These request numbers carry the buffer length, so they are rebuilt with the length found in
    // the request itself: a call made with HIDIOCGFEATURE(64) has size 64 and matches
    // HIDIOCGFEATURE(64).
    const bool feature = request == HIDIOCGFEATURE(size) || request == HIDIOCSFEATURE(size);
    if (feature || request == HIDIOCGINPUT(size) || request == HIDIOCSOUTPUT(size)) {
        UMockdevIoctlData* data = ioctl_buffer(client, size);
        if (data == nullptr) return true;
        const bool set = request == HIDIOCSFEATURE(size) || request == HIDIOCSOUTPUT(size);
        self->answer(client, [self, client, data, size, feature, set] { self->report(client, data, size, feature, set); });
        return true;
    }
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return true;
}

// Moves report ioctls and writes to a thread of their own, where they run one at a time in arrival
// order. A device call that blocks then holds up that thread instead of the main context. Calling
// it again does nothing.
void SimulatedHidraw::take_requests_apart() {
    std::lock_guard held(apart_lock_);
    if (apart_thread_.joinable()) return;
    apart_thread_ = std::thread([this] {
        std::unique_lock lock(apart_lock_);
        for (;;) {
            apart_wake_.wait(lock, [this] { return apart_ending_ || !apart_requests_.empty(); });
            // Waking with nothing queued means the object is ending; queued work is finished
            // before that.
            if (apart_requests_.empty()) return;
            auto request = std::move(apart_requests_.front());
            apart_requests_.pop_front();
            // The lock is released while a request runs, so answer can queue more meanwhile.
            lock.unlock();
            request();
            lock.lock();
        }
    });
    apart_ = true;
}

void SimulatedHidraw::answer(UMockdevIoctlClient* client, std::function<void()> request) {
    if (!apart_) {
        request();
        return;
    }
    // The handler returns before the request runs, so this reference keeps the client alive until
    // it has been completed.
    g_object_ref(client);
    {
        std::lock_guard held(apart_lock_);
        apart_requests_.emplace_back([client, request = std::move(request)] {
            request();
            g_object_unref(client);
        });
    }
    apart_wake_.notify_one();
}

void SimulatedHidraw::report(UMockdevIoctlClient* client, UMockdevIoctlData* data, std::size_t size, bool feature,
                             bool set) {
    auto* c = client_of(client);
    if (c == nullptr) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    auto& handle = *c->handle;
    std::span<std::uint8_t> report(static_cast<std::uint8_t*>(data->data), size);
    std::size_t received = size;
    const auto e = set       ? (feature ? handle.set_feature(report) : handle.set_output_report(report))
                   : feature ? handle.get_feature(report, received)
                             : handle.get_input_report(report, received);
    umockdev_ioctl_client_complete(client, e ? -1 : static_cast<long>(received), ioctl_errno(e));
    collect();
}

gboolean SimulatedHidraw::on_write(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    auto* self = static_cast<SimulatedHidraw*>(self_);
    self->answer(client, [self, client] { self->write(client); });
    return true;
}

// Sends the program's bytes to the device, waiting up to a second. A missing handle takes the same
// path as a device gone during the write.
void SimulatedHidraw::write(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* c = client_of(client);
    std::size_t written = 0;
    const auto e = c == nullptr ? std::make_error_code(std::errc::no_such_device)
                                : c->handle->write(std::span<const std::uint8_t>(
                                                       static_cast<std::uint8_t*>(arg->data), arg->data_len),
                                                   1000ms, written);
    // hidraw fails a write to a gone device with ENODEV, any other failed one with EIO.
    const int failure = e == std::errc::no_such_device ? ENODEV : EIO;
    umockdev_ioctl_client_complete(client, e ? -1 : static_cast<long>(written), e ? failure : 0);
    collect();
}

// A report when the descriptor has one; EAGAIN when not, as hidraw opened O_NONBLOCK
// answers; EIO once the device is gone and the descriptor has read what it sent before
// it went, as hidraw gives a gone device's reports first.
gboolean SimulatedHidraw::on_read(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self_) {
    // Reads do not go through answer, so they are not queued behind a slow request on the other
    // thread.
    auto* self = static_cast<SimulatedHidraw*>(self_);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto* c = self->client_of(client);
    if (c == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EIO);
        return true;
    }
    // Fetches what has arrived since the last tick, so a read does not fail with EAGAIN while a
    // report waits in the handle.
    self->collect();
    std::vector<std::uint8_t> report;
    {
        std::lock_guard lock(*self->lock_);
        const bool gone = self->device_->unplugged() || c->lost;
        if (c->reports.empty()) {
            // Once this failure has been handed out, a descriptor lost to a restart no longer
            // keeps the doorbell ringing.
            c->told = c->told || gone;
            umockdev_ioctl_client_complete(client, -1, gone ? EIO : EAGAIN);
            return true;
        }
        report = std::move(c->reports.front());
        c->reports.pop_front();
    }
    // hidraw gives an unnumbered report without its id byte.
    const std::size_t skip = self->numbered_ || report.empty() ? 0 : 1;
    // An unnumbered report of 65 bytes gives 64 to a large enough buffer and 16 to a 16-byte read;
    // the rest is dropped, since the report has left the queue. An empty report skips nothing,
    // which keeps the subtraction from wrapping.
    const std::size_t size = std::min<std::size_t>(report.size() - skip, arg->data_len);
    umockdev_ioctl_data_update(arg, 0, report.data() + skip, static_cast<gint>(size));
    umockdev_ioctl_client_complete(client, static_cast<long>(size), 0);
    self->collect();
    return true;
}

gboolean SimulatedHidraw::on_tick(gpointer self) {
    static_cast<SimulatedHidraw*>(self)->collect();
    return G_SOURCE_CONTINUE;
}

}  // namespace ulvor::platform::sim
