// USB devices with a HID interface and a hidraw node each on a umockdev testbed: discovery
// through our udev source and device enumerator until every device is available, beside a
// bare libudev enumeration of the same nodes walking to their USB devices and reading the
// same identity. Runs under umockdev-wrapper; prints each case's ratio to its bare peer.
//
// - Families: the devices the library meets, one model of each family from the product
//   catalogue in turn, each with its family's vendor id, its product text and the HID
//   usage its family opens. Goal: at most 2x the bare enumeration.
// - Interface search time-out: a Qtil product id on an interface without the Qtil HID
//   usage, so that each device searches for its interface until the search gives up
//   (30 x 100 ms). It measures that wait, not discovery.

#include <libudev.h>
#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dci/agent/product_catalogue.h"
#include "dci/camera/camera_factory_rows.h"
#include "discovery_fixture.h"
#include "flow_check.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

using ulvorlink::product_family_e;

// The HID usage each family opens its protocol on, and its vendor id.
struct family_interface_t {
    product_family_e family;
    std::uint16_t vendor_id;
    std::uint16_t usage_page;
    std::uint8_t usage;
};

// clang-format off
constexpr family_interface_t family_interfaces[] = {
    {product_family_e::Qtil,     ulvor_vendor_id, 0xFFFF, 0x01},
    {product_family_e::Rtx,      ulvor_vendor_id, 0xFF58, 0x01},
    {product_family_e::Trennic,  ulvor_vendor_id, 0xFF58, 0x01},
    {product_family_e::Conexant, ulvor_vendor_id, 0x000C, 0x01},
    {product_family_e::Zoltrik,  ulvor_vendor_id, 0x000C, 0x01},
    {product_family_e::Quelb,    ulvor_vendor_id, 0xFF00, 0x01},
    {product_family_e::Xandrel,  ulvor_vendor_id, 0xFFC0, 0x01},
    {product_family_e::Ykush,    ykush_vendor_id, 0xFF00, 0x01},
};
// clang-format on

struct testbed_device_t {
    std::uint16_t vendor_id;
    std::uint16_t product_id;
    std::string product;
    std::uint16_t usage_page;
    std::uint8_t usage;
};

// A top-level application collection of the usage with 63-byte input and output reports.
std::vector<unsigned char> report_descriptor(std::uint16_t page, std::uint8_t usage) {
    std::vector<unsigned char> d;
    if (page > 0xFF) {
        d = {0x06, static_cast<unsigned char>(page & 0xFF), static_cast<unsigned char>(page >> 8)};
    } else {
        d = {0x05, static_cast<unsigned char>(page)};
    }
    const unsigned char rest[] = {0x09, usage, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
                                  0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
    d.insert(d.end(), std::begin(rest), std::end(rest));
    return d;
}

// The first catalogue model of each family in turn, as many as asked for.
std::vector<testbed_device_t> family_devices(int count) {
    std::vector<testbed_device_t> firsts;
    for (const auto& f : family_interfaces) {
        for (const auto& row : ulvorlink::ProductCatalogue) {
            if (row.family == f.family) {
                firsts.push_back({f.vendor_id, row.product_ids[0], std::string(row.display_name), f.usage_page, f.usage});
                break;
            }
        }
    }
    std::vector<testbed_device_t> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(firsts[static_cast<std::size_t>(i) % firsts.size()]);
    }
    return devices;
}

// A Qtil headset's identity on an interface with the telephony headset usage only.
std::vector<testbed_device_t> qtil_without_qtil_usage(int count) {
    return std::vector<testbed_device_t>(static_cast<std::size_t>(count),
                                         {ulvor_vendor_id, 0x002D, "Ulvor Link 370", 0x000B, 0x05});
}

// umockdev's preload library follows a few dozen open device nodes at most; every family
// device keeps its node open while it is listed.
constexpr int family_device_count = 40;
constexpr int timeout_device_count = 40;

enum class testbed_e { None, Families, InterfaceSearchTimeOut };

// One testbed at a time (umockdev's preload library follows one); building it is not
// what is measured.
class Testbed {
public:
    explicit Testbed(const std::vector<testbed_device_t>& devices) : testbed_(umockdev_testbed_new()) {
        int i = 0;
        for (const auto& d : devices) {
            const std::string port = fmt::format("1-{}", i + 1);
            const std::string serial = fmt::format("SERIAL{:010d}", i);
            const std::string vid = fmt::format("{:04x}", d.vendor_id);
            const std::string pid = fmt::format("{:04x}", d.product_id);
            const std::string usb = take(umockdev_testbed_add_device(
                testbed_, "usb", port.c_str(), nullptr, "idVendor", vid.c_str(), "idProduct", pid.c_str(), "bcdDevice",
                "0112", "manufacturer", "ULVOR", "product", d.product.c_str(), "serial", serial.c_str(), "bDeviceClass",
                "00", nullptr, "DEVTYPE", "usb_device", nullptr));
            const std::string iface = take(umockdev_testbed_add_device(testbed_, "usb", (port + ":1.3").c_str(),
                                                                       usb.c_str(), "bInterfaceClass", "03", nullptr,
                                                                       "DEVTYPE", "usb_interface", nullptr));
            const std::string hid = take(umockdev_testbed_add_device(
                testbed_, "hid", fmt::format("0003:{:04X}:{:04X}.{:04X}", d.vendor_id, d.product_id, i + 1).c_str(),
                iface.c_str(), nullptr, nullptr));
            auto descriptor = report_descriptor(d.usage_page, d.usage);
            umockdev_testbed_set_attribute_binary(testbed_, hid.c_str(), "report_descriptor", descriptor.data(),
                                                  descriptor.size());
            const std::string node = fmt::format("hidraw{}", i);
            take(umockdev_testbed_add_device(testbed_, "hidraw", node.c_str(), hid.c_str(), nullptr, "DEVNAME",
                                             ("/dev/" + node).c_str(), nullptr));
            ++i;
        }
    }
    ~Testbed() { g_object_unref(testbed_); }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

private:
    static std::string take(gchar* path) {
        std::string s = path != nullptr ? path : "";
        g_free(path);
        return s;
    }
    UMockdevTestbed* testbed_;
};

// Makes the asked testbed the current one; returns its device count.
int use_testbed(testbed_e kind) {
    static std::unique_ptr<Testbed> current;
    static testbed_e current_kind = testbed_e::None;
    if (current_kind != kind) {
        current.reset();
        current = std::make_unique<Testbed>(kind == testbed_e::Families ? family_devices(family_device_count)
                                                                        : qtil_without_qtil_usage(timeout_device_count));
        current_kind = kind;
    }
    return kind == testbed_e::Families ? family_device_count : timeout_device_count;
}

// Families: the time until the enumerator has made every device through its family's row,
// as the bare enumeration reads every identity. Their first queries are the devices' own
// work, and on umockdev's nodes nobody answers them, so the shutdown after is not timed.
// The time-out case times the shutdown as well: it waits for the interface searches.
void our_discovery(benchmark::State& state, testbed_e kind) {
    const int count = use_testbed(kind);
    double shutdown_ms = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
        sources.push_back(
            std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
        auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                     make_device_factory());
        const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
        const bool timed_shutdown = kind == testbed_e::InterfaceSearchTimeOut;
        if (!timed_shutdown) state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        e->shutdown_devices();
        shutdown_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!timed_shutdown) state.ResumeTiming();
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
