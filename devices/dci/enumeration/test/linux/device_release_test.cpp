// Devices let go of their nodes and are freed once they are gone: through the udev source
// and the device enumerator, a device of each family on a umockdev testbed whose node
// opens as a real one does. One that is shut down with its enumerator released leaves no
// descriptor open in the process, one unplugged while discovery goes on closes its node
// and is freed while the enumerator lives, and one still starting, its node silent or
// slow, is let go without waiting out its start-up's time-outs. Runs under
// umockdev-wrapper.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dci/camera/camera_factory_rows.h"
#include "dci/conexant/cxnt_device.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/quelb/quelb_protocol.h"
#include "dci/registry/device_registry.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dci/trennic/trennic_datagram_io.h"
#include "dci/ykush/ykush_device.h"
#include "discovery_fixture.h"
#include "family_testbed.h"
#include "platform/sim/umockdev_node.h"

namespace ulvor::dci::test {
namespace {

using platform::sim::serve_while;

// The process's open descriptors, each with what it names.
std::map<int, std::string> open_descriptors() {
    std::map<int, std::string> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return open;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::stoi(entry->d_name);
        if (fd == own) {
            continue;
        }
        char target[512];
        const ssize_t n = ::readlinkat(own, entry->d_name, target, sizeof target);
        open[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }
    ::closedir(dir);
    return open;
}

// How many of the process's descriptors are open on `file` (also once it is deleted).
int descriptors_on(const std::string& file) {
    int count = 0;
    for (const auto& [fd, target] : open_descriptors()) {
        count += target == file || target == file + " (deleted)" ? 1 : 0;
    }
    return count;
}

// The descriptors of `now` that `before` did not have, as "fd -> target" lines.
std::string opened_since(const std::map<int, std::string>& before, const std::map<int, std::string>& now) {
    std::string out;
    for (const auto& [fd, target] : now) {
        const auto was = before.find(fd);
        if (was == before.end() || was->second != target) {
            out += fmt::format("\n  {} -> {}", fd, target);
        }
    }
    return out;
}

// Whether `condition` holds within a bound: no event says when a device has opened its
// node, nor when the last holder of a removed device (a thread still returning from its
// removal) has let it go.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Whether GLib's worker thread ("gmain") runs in this process.
bool glib_worker_runs() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "gmain") {
            return true;
        }
    }
    return false;
}

// The testbed's first device was reported added; its "add" is sent again while umockdev
// loses it.
bool first_added(RecordingListener& listener, FamilyTestbed& testbed) {
    return platform::sim::seen_or_sent_again([&] { return listener.wait_for("added"); },
                                             [&] { platform::sim::on_main_loop([&] { testbed.announce_again(0); }); });
}

// The families whose devices open their HID node as they start (the others open it when
// the application first asks for something).
bool opens_as_it_starts(ulvorlink::product_family_e family) {
    using f = ulvorlink::product_family_e;
    switch (family) {
    case f::Quelb:
    case f::Xandrel:
    case f::Ykush:
        return false;
    default:
        return true;
    }
}

std::shared_ptr<CDeviceEnumerator> make_enumerator() {
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(
        std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
    return std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                               make_device_factory());
}

class DeviceRelease : public ::testing::TestWithParam<family_interface_t> {};

TEST_P(DeviceRelease, AShutDownDeviceLeavesNoDescriptorOpenOnceItsEnumeratorIsReleased) {
    FamilyTestbed testbed;
    testbed.add(first_model(GetParam()));
    ASSERT_TRUE(testbed.attached());
    const std::string node = testbed.node_file(0);
    // One open and close of the node first: umockdev's serving starts GLib's worker thread,
    // which keeps its descriptor for the rest of the process. The thread may start a moment
    // after the close.
    serve_while([&] {
        const int fd = ::open(testbed.node(0).devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
        eventually(glib_worker_runs);
    });
    const auto before = open_descriptors();
    const int node_before = descriptors_on(node);
    std::weak_ptr<CDevice> weak;
    bool added = false;
    bool opened = false;
    serve_while([&] {
        auto listener = std::make_shared<RecordingListener>();
        auto e = make_enumerator();
        e->add_listener(listener);
        if (const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
            devices.size() == 1 && !std::dynamic_pointer_cast<PUnknownUsbDevice>(devices.front())) {
            weak = devices.front();
        }
        added = first_added(*listener, testbed);
        if (opens_as_it_starts(GetParam().family)) {
            opened = eventually([&] { return testbed.node(0).served->opens() > 0 || descriptors_on(node) > node_before; });
        }
        e->shutdown_devices();
        e->remove_listener(listener);
    });
    ASSERT_TRUE(added) << "no device of the family was made";
    EXPECT_EQ(opened, opens_as_it_starts(GetParam().family)) << "the device did not open its node";
    EXPECT_TRUE(weak.expired()) << "the device outlived its enumerator";
    EXPECT_EQ(descriptors_on(node), node_before) << "the device's node is still open";
    // umockdev lets its side of a closed node go on a thread of its own, a moment later.
    eventually([&] { return opened_since(before, open_descriptors()).empty(); });
    EXPECT_EQ(opened_since(before, open_descriptors()), "") << "descriptors left open";
}

TEST_P(DeviceRelease, AnUnpluggedDeviceClosesItsNodeAndIsFreedWhileDiscoveryGoesOn) {
    FamilyTestbed testbed;
    std::weak_ptr<CDevice> weak;
    std::string node;
    int node_before = 0;
    bool added = false;
    bool opened = false;
    bool removed = false;
    bool freed = false;
    bool closed = false;
    serve_while([&] {
        auto listener = std::make_shared<RecordingListener>();
        auto e = make_enumerator();
        e->add_listener(listener);
        e->start_device_tracking(std::make_shared<AcceptAll>());
        if (!listener->wait_for("started")) {
            return;
        }
        // Counted before udev announces the node: the device may open it as soon as it hears.
        platform::sim::on_main_loop([&] {
            testbed.add(first_model(GetParam()), [&](const std::string& file) {
                node = file;
                node_before = descriptors_on(file);
            });
        });
        added = first_added(*listener, testbed);
        if (const auto devices = e->get_devices();
            devices.size() == 1 && !std::dynamic_pointer_cast<PUnknownUsbDevice>(devices.front())) {
            weak = devices.front();
        }
        if (opens_as_it_starts(GetParam().family)) {
            opened = eventually([&] { return testbed.node(0).served->opens() > 0 || descriptors_on(node) > node_before; });
        }
        platform::sim::on_main_loop([&] { testbed.unplug(0); });
        removed = listener->wait_for("removed");
        // What the application held of the device goes with its listener.
        e->remove_listener(listener);
        listener.reset();
        freed = eventually([&] { return weak.expired(); });
        closed = eventually([&] { return descriptors_on(node) == node_before; });
        e->stop_device_tracking();
        e->shutdown_devices();
    });
    ASSERT_TRUE(added) << "no device of the family was made";
    EXPECT_EQ(opened, opens_as_it_starts(GetParam().family)) << "the device did not open its node";
    EXPECT_TRUE(removed) << "the unplugged device was not removed";
    EXPECT_TRUE(freed) << "the unplugged device was not freed while its enumerator lives";
    EXPECT_TRUE(closed) << "the unplugged device's node is still open";
}

INSTANTIATE_TEST_SUITE_P(Families, DeviceRelease, ::testing::ValuesIn(family_interfaces),
                         [](const ::testing::TestParamInfo<family_interface_t>& info) {
                             return std::string(info.param.name);
                         });

// The first time-out a device of the family can wait out once it is made: the least time
// its start-up awaits its node's first answer (or, Conexant, the pause before its first
// request). None: the start-up awaits nothing of its node (the camera takes what udev
// tells of it).
std::optional<std::chrono::milliseconds> first_startup_timeout(ulvorlink::product_family_e family) {
    using f = ulvorlink::product_family_e;
    switch (family) {
    case f::Qtil: return qtil_depth_allowance;
    case f::Rtx: return rtx_confirm_timeout;
    case f::Trennic: return std::min(trennic_response_timeout, rtx_confirm_timeout);
    case f::Conexant: return cxnt_os_settle_wait;
    case f::Zoltrik: return std::min(zoltrik_write_timeout, zoltrik_read_timeout);
    case f::Quelb: return quelb::io_timeout;
    case f::Ykush: return std::chrono::seconds(ykush::request_timeout_seconds);
    default: return std::nullopt;
    }
}

// Whether the start-up's first wait is for its node's answer (rather than a pause of its own).
bool asks_first(ulvorlink::product_family_e family) { return family != ulvorlink::product_family_e::Conexant; }

enum class node_e { Silent, Slow };
enum class end_e { ShutDown, Unplugged };

struct startup_case_t {
    family_interface_t family;
    node_e node;
    end_e end;
};

std::string case_name(const startup_case_t& c) {
    return std::string(c.family.name) + (c.node == node_e::Silent ? "_Silent" : "_Slow") +
           (c.end == end_e::ShutDown ? "_ShutDown" : "_Unplugged");
}

// gtest names a case by it.
void PrintTo(const startup_case_t& c, std::ostream* os) { *os << case_name(c); }

std::vector<startup_case_t> startup_cases() {
    std::vector<startup_case_t> cases;
    for (const auto& f : family_interfaces) {
        if (!first_startup_timeout(f.family)) {
            continue;
        }
        for (const auto node : {node_e::Silent, node_e::Slow}) {
            for (const auto end : {end_e::ShutDown, end_e::Unplugged}) {
                cases.push_back({f, node, end});
            }
        }
    }
    return cases;
}

// Records when the first device was reported added: its start-up begins after that.
class AddedAtListener : public RecordingListener {
public:
    void device_added(std::shared_ptr<Device> d) override {
        {
            std::lock_guard lock(mutex_);
            if (!added_at_) {
                added_at_ = std::chrono::steady_clock::now();
            }
        }
        RecordingListener::device_added(std::move(d));
    }
    std::chrono::steady_clock::time_point added_at() {
        std::lock_guard lock(mutex_);
        return added_at_.value_or(std::chrono::steady_clock::time_point{});
    }

private:
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> added_at_;
};

class StartingDeviceRelease : public ::testing::TestWithParam<startup_case_t> {};

TEST_P(StartingDeviceRelease, IsLetGoBeforeItsStartUpsFirstTimeOutCouldHaveEnded) {
    const auto& c = GetParam();
    const auto timeout = *first_startup_timeout(c.family.family);
    FamilyTestbed testbed;
    bool added = false;
    bool asked = false;
    bool removed = false;
    bool freed = false;
    std::chrono::steady_clock::time_point added_at;
    std::chrono::steady_clock::time_point released_at;
    serve_while([&] {
        auto listener = std::make_shared<AddedAtListener>();
        auto e = make_enumerator();
        e->add_listener(listener);
        e->start_device_tracking(std::make_shared<AcceptAll>());
        if (!listener->wait_for("started")) {
            return;
        }
        platform::sim::on_main_loop([&] {
            testbed.add(first_model(c.family));
            if (c.node == node_e::Slow) {
                // Busy elsewhere: it takes one report per pause, well within the time-out,
                // and answers none.
                testbed.node(0).device->set_pace(std::chrono::duration_cast<std::chrono::microseconds>(timeout / 4));
            }
        });
        added = first_added(*listener, testbed);
        added_at = listener->added_at();
        std::weak_ptr<CDevice> weak;
        if (const auto devices = e->get_devices(); devices.size() == 1) {
            weak = devices.front();
        }
        // The device waits for its node's answer (or in its own pause) when its end comes.
        const auto& device = *testbed.node(0).device;
        asked = !asks_first(c.family.family) ||
                eventually([&] { return !device.outputs().empty() || !device.features_set().empty(); });
        if (c.end == end_e::ShutDown) {
            e->shutdown_devices();
            released_at = std::chrono::steady_clock::now();
            e->remove_listener(listener);
        } else {
            platform::sim::on_main_loop([&] { testbed.unplug(0); });
            removed = listener->wait_for("removed");
            // What the application held of the device goes with its listener.
            e->remove_listener(listener);
            listener.reset();
            freed = eventually([&] { return weak.expired(); });
            released_at = std::chrono::steady_clock::now();
        }
        e->stop_device_tracking();
        e->shutdown_devices();
    });
    ASSERT_TRUE(added) << "no device of the family was made";
    ASSERT_TRUE(asked) << "the device never asked its node anything";
    if (c.end == end_e::Unplugged) {
        EXPECT_TRUE(removed) << "the unplugged device was not removed";
        EXPECT_TRUE(freed) << "the unplugged device was not freed";
    }
    EXPECT_LT(released_at - added_at, timeout) << "the device was let go only after its start-up could have timed out";
}

INSTANTIATE_TEST_SUITE_P(Families, StartingDeviceRelease, ::testing::ValuesIn(startup_cases()),
                         [](const ::testing::TestParamInfo<startup_case_t>& info) { return case_name(info.param); });

}  // namespace
}  // namespace ulvor::dci::test
