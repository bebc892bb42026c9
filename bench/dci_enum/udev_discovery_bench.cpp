// USB devices with a HID interface and a hidraw node each on a umockdev testbed: discovery
// through our udev source and device enumerator until every device is available, beside a
// bare libudev enumeration of the same nodes walking to their USB devices and reading the
// same identity. Runs under umockdev-wrapper; prints each case's ratio to its bare peer.
// Every node opens as a real one does, answered by a simulated HID device that answers no
// query (family_testbed.h), while a thread of the benchmark serves the testbed.
//
// - Families: the devices the library meets, one model of each family from the product
//   catalogue in turn, each with its family's vendor id, its product text and the HID
//   usage its family opens. Goal: at most 2x the bare enumeration.
// - Interface search time-out: a Qtil product id on an interface without the Qtil HID
//   usage, so that each device searches for its interface until the search gives up
//   (30 x 100 ms). It measures that wait, not discovery.

#include <libudev.h>
#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dci/agent/product_catalogue.h"
#include "dci/camera/camera_factory_rows.h"
#include "discovery_fixture.h"
#include "family_testbed.h"
#include "flow_check.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

// A Qtil headset's identity on an interface with the telephony headset usage only.
std::vector<testbed_device_t> qtil_without_qtil_usage(int count) {
    return std::vector<testbed_device_t>(static_cast<std::size_t>(count),
                                         {ulvor_vendor_id, 0x002D, "Ulvor Link 370", 0x000B, 0x05});
}

// umockdev's preload library follows a few dozen open device nodes at most (and keeps
// each one that failed to open for good); every family device keeps its node open while
// it is listed.
constexpr int family_device_count = 40;
constexpr int timeout_device_count = 40;

enum class testbed_e { None, Families, InterfaceSearchTimeOut };

// Iterates the default main context, which answers the testbed's nodes, for the whole run.
class TestbedServer {
public:
    TestbedServer() : thread_([this] {
        while (!stop_) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }) {}
    ~TestbedServer() {
        stop_ = true;
        g_main_context_wakeup(nullptr);
        thread_.join();
    }
    TestbedServer(const TestbedServer&) = delete;
    TestbedServer& operator=(const TestbedServer&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Makes the asked testbed the current one; returns its device count.
int use_testbed(testbed_e kind) {
    static std::unique_ptr<FamilyTestbed> current;
    static testbed_e current_kind = testbed_e::None;
    if (current_kind != kind) {
        current.reset();
        current = std::make_unique<FamilyTestbed>(kind == testbed_e::Families
                                                      ? family_devices(family_device_count)
                                                      : qtil_without_qtil_usage(timeout_device_count));
        current_kind = kind;
    }
    return kind == testbed_e::Families ? family_device_count : timeout_device_count;
}

// Families: the time until the enumerator has made every device through its family's row,
// as the bare enumeration reads every identity. Their first queries are the devices' own
// work, and on umockdev's nodes nobody answers them; the shutdown after, which cuts them
// short, is not timed (shutdown_ms gives it).
// The time-out case also times the wait until every device's search has given up (its
// details come then); a shutdown would cut the searches short.
void our_discovery(benchmark::State& state, testbed_e kind) {
    const int count = use_testbed(kind);
    double shutdown_ms = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
        sources.push_back(
            std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
        auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                     make_device_factory());
        const bool searches = kind == testbed_e::InterfaceSearchTimeOut;
        auto listener = std::make_shared<RecordingListener>();
        if (searches) {
            e->add_listener(listener);
        }
        const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
        if (searches && !listener->wait_for("details", static_cast<std::size_t>(count))) {
            state.SkipWithError("not every device's interface search gave up");
            e->shutdown_devices();
            return;
        }
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        e->shutdown_devices();
        shutdown_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        e->remove_listener(listener);
        state.ResumeTiming();
        if (devices.size() != static_cast<std::size_t>(count)) {
            state.SkipWithError(fmt::format("{} of {} devices were found (run under umockdev-wrapper)", devices.size(),
                                            count).c_str());
            return;
        }
        for (const auto& d : devices) {
            if (kind == testbed_e::Families && std::dynamic_pointer_cast<PUnknownUsbDevice>(d)) {
                state.SkipWithError(fmt::format("no family took {:04x}:{:04x}", d->get_vendor_id(),
                                                d->get_product_id()).c_str());
                return;
            }
        }
    }
    state.counters["devices"] = count;
    state.counters["shutdown_ms"] = state.iterations() > 0 ? shutdown_ms / static_cast<double>(state.iterations()) : 0;
}

void bare_enumeration(benchmark::State& state, testbed_e kind) {
    const int count = use_testbed(kind);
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
        if (found != count) {
            state.SkipWithError("not every node was found: run under umockdev-wrapper");
            return;
        }
    }
    state.counters["devices"] = count;
}

void BM_FamiliesOurDiscoveryToAllAvailable(benchmark::State& state) { our_discovery(state, testbed_e::Families); }
BENCHMARK(BM_FamiliesOurDiscoveryToAllAvailable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FamiliesBareLibudevEnumeration(benchmark::State& state) { bare_enumeration(state, testbed_e::Families); }
BENCHMARK(BM_FamiliesBareLibudevEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

// One iteration: each takes the whole search time-out.
void BM_InterfaceSearchTimeOutOurDiscovery(benchmark::State& state) {
    our_discovery(state, testbed_e::InterfaceSearchTimeOut);
}
BENCHMARK(BM_InterfaceSearchTimeOutOurDiscovery)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InterfaceSearchTimeOutBareLibudevEnumeration(benchmark::State& state) {
    bare_enumeration(state, testbed_e::InterfaceSearchTimeOut);
}
BENCHMARK(BM_InterfaceSearchTimeOutBareLibudevEnumeration)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration for the ratios.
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

// Prints one case's ratio; false when either side did not run.
bool print_ratio(const std::map<std::string, double>& t, const char* label, const std::string& ours_name,
                 const std::string& bare_name, const char* goal) {
    const auto ours = t.find(ours_name + "/real_time");
    const auto bare = t.find(bare_name + "/real_time");
    if (ours == t.end() || bare == t.end() || bare->second <= 0) {
        return false;
    }
    std::printf("%s: discovery %.1f ms / bare libudev enumeration %.1f ms = %.2fx%s\n", label, ours->second,
                bare->second, ours->second / bare->second, goal);
    return true;
}

}  // namespace
}  // namespace ulvor::dci::test

int main(int argc, char** argv) {
    ulvor::dci::test::TestbedServer server;
    ulvor::dci::test::RatioReporter reporter;
    const int status = ulvor::bench::runBenchmarks(argc, argv, &reporter);
    const bool families =
        ulvor::dci::test::print_ratio(reporter.times, "families", "BM_FamiliesOurDiscoveryToAllAvailable",
                                      "BM_FamiliesBareLibudevEnumeration", " (goal: at most 2x)");
    const bool timeout = ulvor::dci::test::print_ratio(
        reporter.times, "interface search time-out", "BM_InterfaceSearchTimeOutOurDiscovery/iterations:1",
        "BM_InterfaceSearchTimeOutBareLibudevEnumeration", " (the search's 30 x 100 ms, not discovery)");
    if (!families && !timeout) {
        std::fprintf(stderr, "no discovery case ran beside its bare peer (umockdev's preload library not active?)\n");
        return 1;
    }
    return status;
}
