// The libudev tree and monitor against umockdev's mock sysfs: the nodes present, the walk
// from a hidraw node to its USB device with the identity and strings, and arrival and
// removal through synthesised uevents.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mock_usb_testbed.h"
#include "platform/udev/device_tree.h"
#include "platform/udev/monitor.h"

namespace ulvor::platform::udev::test {
namespace {

class UdevTree : public ::testing::Test {
protected:
    void SetUp() override { testbed_ = std::make_unique<MockUsbTestbed>(); }
    std::unique_ptr<MockUsbTestbed> testbed_;
};

// Both forms of the tree: one read at each question, and the one pass that reads each node once.
struct tree_form_t {
    const char* name;
    std::unique_ptr<DeviceTree> (*open)();
};
const tree_form_t tree_forms[] = {{"tree", open_udev_tree}, {"snapshot", open_udev_snapshot}};

TEST_F(UdevTree, WalksFromAHidrawNodeToItsUsbDevice) {
    const auto h = testbed_->add_headset("1-3", "1395", "002d", "A1B2C3D4E5F6G7H8");
    for (const auto& form : tree_forms) {
        SCOPED_TRACE(form.name);
        auto tree = form.open();
        const auto nodes = tree->list("hidraw");
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].syspath, h.hidraw);
        EXPECT_EQ(nodes[0].devnode, "/dev/hidraw0");
        const auto usb = tree->usb_device_of(h.hidraw);
        ASSERT_TRUE(usb);
        EXPECT_EQ(usb->syspath, h.usb);
        EXPECT_EQ(usb->port_path, "1-3");
        EXPECT_EQ(usb->vendor_id, 0x1395);
        EXPECT_EQ(usb->product_id, 0x002D);
        EXPECT_EQ(usb->version, 0x0112);
        EXPECT_EQ(usb->manufacturer, "ULVOR");
        EXPECT_EQ(usb->product, "Headset 70");
        EXPECT_EQ(usb->serial, "A1B2C3D4E5F6G7H8");
        EXPECT_EQ(tree->usb_device_of(tree->list("tty").at(0).syspath)->syspath, h.usb);
        const auto descriptor = tree->binary_attribute(h.hidraw, "report_descriptor", true);
        ASSERT_TRUE(descriptor);
        ASSERT_EQ(descriptor->size(), 25u);
        EXPECT_EQ((*descriptor)[1], 0x0B);
    }
}

// Listing USB interfaces by an attribute's value gives the update-mode interface alone,
// not the interfaces of another class; with any value, every interface that has the
// attribute and none of the USB devices.
TEST_F(UdevTree, ListsTheUsbInterfacesWhoseAttributeMatches) {
    testbed_->add_headset("1-3", "1395", "002d", "A1B2C3D4E5F6G7H8");
    const auto dfu = testbed_->add_dfu_device("1-4", "1395", "002e");
    for (const auto& form : tree_forms) {
        SCOPED_TRACE(form.name);
        auto tree = form.open();
        const auto nodes = tree->list_usb_interfaces("bInterfaceClass", "[fF][eE]");
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].syspath, dfu);
        EXPECT_TRUE(tree->list_usb_interfaces("bInterfaceClass", "ff").empty());
        // The headset's HID and audio interfaces and the update interface; its serial
        // interface has no class here.
        const auto interfaces = tree->list_usb_interfaces("bInterfaceClass", "*");
        EXPECT_EQ(interfaces.size(), 3u);
        for (const auto& n : interfaces) {
            EXPECT_NE(n.sysname.find(':'), std::string::npos) << n.syspath;
        }
        EXPECT_GE(tree->list("usb").size(), 6u);
    }
}

TEST_F(UdevTree, ANodeWithoutAUsbDeviceAboveHasNone) {
    auto tree = open_udev_tree();
    EXPECT_TRUE(tree->list("hidraw").empty());
    EXPECT_FALSE(tree->usb_device_of("/sys/devices/none"));
}

TEST_F(UdevTree, TheMonitorSeesArrivalAndRemoval) {
    auto monitor = make_udev_monitor({"hidraw"});
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uevent_t> events;
    ASSERT_TRUE(monitor->start([&](const uevent_t& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
        changed.notify_all();
    }));
    // Adding a device to the testbed announces it as the kernel would.
    const auto h = testbed_->add_headset("1-4", "1395", "002d", "");
    testbed_->uevent(h.hidraw, "remove");
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return !events.empty() && events.back().action == "remove"; }));
    EXPECT_EQ(events.front().action, "add");
    EXPECT_EQ(events.front().node.syspath, h.hidraw);
    EXPECT_EQ(events.back().node.syspath, h.hidraw);
    lock.unlock();
    monitor->stop();
}

// The changes one monitor was handed, to wait on.
class Seen {
public:
    Monitor::callback_t callback() {
        return [this](const uevent_t& e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
            changed_.notify_all();
        };
    }
    bool wait_for(const std::string& action, const std::string& syspath) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return has_locked(action, syspath); });
    }
    bool has(const std::string& action, const std::string& syspath) {
        std::lock_guard lock(mutex_);
        return has_locked(action, syspath);
    }
    std::vector<uevent_t> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    bool has_locked(const std::string& action, const std::string& syspath) const {
        for (const auto& e : events_) {
            if (e.action == action && e.node.syspath == syspath) return true;
        }
        return false;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uevent_t> events_;
};

// The threads of this process that read udev's changes.
int monitor_threads() {
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        n += name == "udev_monitor";
    }
    return n;
}

// Monitors of different subsystems listen through one thread; each is handed its own
// subsystems' changes only, one that stops is handed nothing more while the other goes on,
// and the thread ends with the last and comes back with the next start.
TEST_F(UdevTree, MonitorsShareOneThreadAndEachSeesItsOwnSubsystems) {
    auto hidraw = make_udev_monitor({"hidraw"});
    auto usb = make_udev_monitor({"usb"});
    Seen hidraw_seen, usb_seen;
    ASSERT_TRUE(hidraw->start(hidraw_seen.callback()));
    ASSERT_TRUE(usb->start(usb_seen.callback()));
    EXPECT_FALSE(usb->start(usb_seen.callback()));
    EXPECT_EQ(monitor_threads(), 1);

    const auto h = testbed_->add_headset("1-4", "1395", "002d", "");
    ASSERT_TRUE(hidraw_seen.wait_for("add", h.hidraw));
    ASSERT_TRUE(usb_seen.wait_for("add", h.usb));
    for (const auto& [seen, subsystem] : {std::pair<Seen*, const char*>{&hidraw_seen, "hidraw"}, {&usb_seen, "usb"}}) {
        SCOPED_TRACE(subsystem);
        for (const auto& e : seen->events()) EXPECT_EQ(e.node.subsystem, subsystem) << e.node.syspath;
    }

    // The changes come in the order they were made, so the USB device's removal is handed
    // out after the hidraw node's would have been.
    hidraw->stop();
    testbed_->uevent(h.hidraw, "remove");
    testbed_->uevent(h.usb, "remove");
    ASSERT_TRUE(usb_seen.wait_for("remove", h.usb));
    EXPECT_FALSE(hidraw_seen.has("remove", h.hidraw));

    usb->stop();
    EXPECT_EQ(monitor_threads(), 0);
    ASSERT_TRUE(hidraw->start(hidraw_seen.callback()));
    EXPECT_EQ(monitor_threads(), 1);
    testbed_->uevent(h.hidraw, "add");
    testbed_->uevent(h.hidraw, "remove");
    EXPECT_TRUE(hidraw_seen.wait_for("remove", h.hidraw));
    hidraw.reset();
    EXPECT_EQ(monitor_threads(), 0);
}

}  // namespace
}  // namespace ulvor::platform::udev::test
