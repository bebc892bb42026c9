// 200 USB devices with a HID interface and a hidraw node each on a umockdev testbed:
// discovery through our udev source and device enumerator until every device is
// available, beside a bare libudev enumeration of the same nodes walking to their USB
// devices and reading the same identity. Runs under umockdev-wrapper; prints the ratio.

#include <libudev.h>
#include <umockdev.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dci/camera/camera_factory_rows.h"
#include "discovery_fixture.h"
#include "flow_check.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

constexpr int device_count = 200;

// The testbed, built once for the whole run (building it is not what is measured).
class Testbed {
public:
    Testbed() : testbed_(umockdev_testbed_new()) {
        static unsigned char descriptor[] = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x20, 0x15,
                                                   0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,
                                                   0x75, 0x07, 0x95, 0x01, 0x81, 0x03, 0xC0};
        for (int i = 0; i < device_count; ++i) {
            const std::string port = fmt::format("1-{}", i + 1);
            const std::string serial = fmt::format("SERIAL{:010d}", i);
            const std::string usb = take(umockdev_testbed_add_device(
                testbed_, "usb", port.c_str(), nullptr, "idVendor", "1395", "idProduct", "002d", "bcdDevice", "0112",
                "manufacturer", "ULVOR", "product", "Headset 70", "serial", serial.c_str(), "bDeviceClass", "00",
                nullptr, "DEVTYPE", "usb_device", nullptr));
            const std::string iface = take(umockdev_testbed_add_device(testbed_, "usb", (port + ":1.3").c_str(),
                                                                       usb.c_str(), "bInterfaceClass", "03", nullptr,
                                                                       "DEVTYPE", "usb_interface", nullptr));
            const std::string hid = take(umockdev_testbed_add_device(
                testbed_, "hid", fmt::format("0003:1395:002D.{:04X}", i + 1).c_str(), iface.c_str(), nullptr, nullptr));
            umockdev_testbed_set_attribute_binary(testbed_, hid.c_str(), "report_descriptor", descriptor,
                                                  sizeof descriptor);
            const std::string node = fmt::format("hidraw{}", i);
            take(umockdev_testbed_add_device(testbed_, "hidraw", node.c_str(), hid.c_str(), nullptr, "DEVNAME",
                                             ("/dev/" + node).c_str(), nullptr));
        }
    }
    ~Testbed() { g_object_unref(testbed_); }

private:
    static std::string take(gchar* path) {
        std::string s = path != nullptr ? path : "";
        g_free(path);
        return s;
    }
    UMockdevTestbed* testbed_;
};

Testbed& testbed() {
    static Testbed t;
    return t;
}

void BM_OurDiscoveryToAllAvailable(benchmark::State& state) {
    testbed();
    for (auto _ : state) {
        std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
        sources.push_back(std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
        auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                     make_device_factory());
        const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
        if (devices.size() != static_cast<std::size_t>(device_count)) {
            state.SkipWithError("not every device was found: run under umockdev-wrapper");
            e->shutdown_devices();
            return;
        }
        e->shutdown_devices();
    }
    state.counters["devices"] = device_count;
}
BENCHMARK(BM_OurDiscoveryToAllAvailable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareLibudevEnumeration(benchmark::State& state) {
    testbed();
    for (auto _ : state) {
        udev* u = udev_new();
        udev_enumerate* en = udev_enumerate_new(u);
        udev_enumerate_add_match_subsystem(en, "hidraw");
        udev_enumerate_scan_devices(en);
        int found = 0;
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en)) {
            udev_device* node = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (node == nullptr) continue;
            udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
            udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
            if (hid != nullptr && usb != nullptr) {
                benchmark::DoNotOptimize(udev_device_get_sysattr_value(hid, "report_descriptor"));
                for (const char* a : {"idVendor", "idProduct", "bcdDevice", "serial", "product", "manufacturer"}) {
                    benchmark::DoNotOptimize(udev_device_get_sysattr_value(usb, a));
                }
                benchmark::DoNotOptimize(udev_device_get_devnode(node));
                ++found;
            }
            udev_device_unref(node);
        }
        udev_enumerate_unref(en);
        udev_unref(u);
        if (found != device_count) {
            state.SkipWithError("not every node was found: run under umockdev-wrapper");
            return;
        }
    }
    state.counters["devices"] = device_count;
}
BENCHMARK(BM_BareLibudevEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

}  // namespace
}  // namespace ulvor::dci::test

int main(int argc, char** argv) {
    ulvor::dci::test::RatioReporter reporter;
    const int status = ulvor::bench::runBenchmarks(argc, argv, &reporter);
    const auto& t = reporter.times;
    const auto ours = t.find("BM_OurDiscoveryToAllAvailable/real_time");
    const auto bare = t.find("BM_BareLibudevEnumeration/real_time");
    if (ours == t.end() || bare == t.end() || bare->second <= 0) {
        std::fprintf(stderr, "a discovery benchmark did not run (umockdev's preload library not active?)\n");
        return 1;
    }
    std::printf("discovery to all available / bare libudev enumeration: %.2fx (goal: at most 2x)\n",
                ours->second / bare->second);
    return status;
}
