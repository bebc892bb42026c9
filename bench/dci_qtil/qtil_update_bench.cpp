// Qtil firmware transfers on a paced link: the simulated devices take one host-to-device
// report per 1 ms, as a device polled at that interval does. Each benchmark runs the
// update path and, in the same run, a bare transfer of the same bytes in full reports over
// the same kind of link, and reports the payload rate over the link's rate (report size x
// report rate) for both; the layouts cap the update's ratio at (L - 6) / L for the
// application upgrade and DFU reports, and at the data over the datagram report for the
// over-the-air blocks. The legacy DFU transport is measured beside the plain USB DFU
// transport over the simulated USB DFU device, where the 10 ms pause after each download
// sets the budget.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "dci/common/device.h"
#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/io/pdevice_io.h"
#include "dci/io/usb_io.h"
#include "dci/qtil/legacy_dfu_transport.h"
#include "dci/qtil/qtil_application_update.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_hid_dfu_transport.h"
#include "dci/qtil/qtil_otau.h"
#include "dci/qtil/qtil_pelnar_generated.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/silent_update_listener.h"
#include "platform/sim/virtual_dfu_device.h"
#include "platform/sim/virtual_hid_device.h"
#include "qtil_hid_dfu_device.h"
#include "qtil_simulated_device.h"
#include "qtil_upgrade_service.h"
#include "usb_dfu_transport.h"

namespace {

using namespace ulvor::dci;
using ulvor::platform::sim::VirtualDfuDevice;
using ulvor::platform::sim::VirtualHidDevice;
using seconds_d = std::chrono::duration<double>;
using bytes_t = std::vector<std::uint8_t>;

constexpr auto report_interval = std::chrono::microseconds(1000);
constexpr double reports_per_second = 1e6 / 1000.0;

class Bundle : public FirmwareBundle {
public:
    explicit Bundle(bytes_t image) : image_(std::make_shared<const bytes_t>(std::move(image))) {}
    std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t&) override { return image_; }
    bool has_component(const component_t&) override { return true; }
    bool get_component_details(const component_t&, const std::string&, std::string& version) override {
        version = "2.0.0";
        return true;
    }

private:
    std::shared_ptr<const bytes_t> image_;
};

bytes_t pattern(std::size_t size) {
    bytes_t data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return data;
}

std::unique_ptr<PDeviceIO> open_io(VirtualHidDevice& device) {
    std::error_code e;
    auto handle = device.open(e);
    if (!handle) {
        throw dci_exception(result_e::DeviceRemoved, e.message());
    }
    return std::make_unique<PDeviceIO>(std::move(handle), false);
}

// The same bytes in full reports of `length` (id included) over a paced device: output
// reports, or feature reports.
double bare_rate(std::size_t bytes, std::uint32_t length, bool feature, const bytes_t& descriptor) {
    auto device = VirtualHidDevice::create(descriptor);
    device->on_output([](std::span<const std::uint8_t>) { return std::error_code{}; });
    device->on_set_feature([](std::span<const std::uint8_t>) { return std::error_code{}; });
    device->set_pace(report_interval);
    auto io = open_io(*device);
    bytes_t report(length, 0x5A);
    report[0] = 0x01;
    const std::size_t payload = length - 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < bytes; sent += payload) {
        std::uint32_t written = 0;
        const auto r = feature ? io->set_feature(report.data(), length) : io->send_data(report.data(), length, written);
        if (r != result_e::Success) {
            return 0;
        }
    }
    return static_cast<double>(bytes) / seconds_d(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double rate, double bare, double length, double cap, std::size_t bytes, int runs) {
    const double link = length * reports_per_second;
    state.counters["payload_Bps"] = rate;
    state.counters["bare_Bps"] = bare;
    state.counters["ratio"] = rate / link;
    state.counters["bare_ratio"] = bare / link;
    state.counters["cap"] = cap;
    state.counters["ratio_of_cap"] = rate / link / cap;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * runs);
}

// A 1 MiB application upgrade: data messages in output report 5.
void QtilApplicationUpgradePaced(benchmark::State& state) {
    constexpr std::uint8_t report_bytes = 255;
    constexpr std::size_t size = 1024 * 1024;
    const auto image = pattern(size);
    Bundle bundle(image);
    component_t component;
    component.type = component_type_e::Firmware;
    double rate_sum = 0, bare_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        test::QtilUpgradeService service(report_bytes);
        service.set_request_size(static_cast<std::uint32_t>(size));
        service.device()->set_pace(report_interval);
        UpdateProgress progress(nullptr, std::make_shared<testing::SilentUpdateListener>());
        std::atomic<bool> cancel{false}, running{false};
        QtilApplicationUpdate update(open_io(*service.device()), progress);
        update.sleep = [](std::chrono::milliseconds) {};
        const auto t0 = std::chrono::steady_clock::now();
        try {
            update.perform_upgrade(bundle, component, {cancel, running},
                                   [&service](std::shared_ptr<HIDDeviceIO>& io, std::chrono::milliseconds) {
                                       io = open_io(*service.device());
                                   });
        } catch (const dci_exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const double elapsed = seconds_d(std::chrono::steady_clock::now() - t0).count();
        if (service.committed_image() != image) {
            state.SkipWithError("the device did not commit the image");
            return;
        }
        rate_sum += static_cast<double>(size) / elapsed;
        bare_sum += bare_rate(size, report_bytes + 1, false, test::QtilUpgradeService::report_descriptor(report_bytes));
        ++runs;
    }
    const double length = report_bytes + 1;
    report(state, rate_sum / runs, bare_sum / runs, length, (length - 6) / length, size, runs);
}
BENCHMARK(QtilApplicationUpgradePaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1 MiB download by DFU over HID feature report 1.
void QtilHidDfuPaced(benchmark::State& state) {
    constexpr std::uint8_t block_report_bytes = 255;
    constexpr std::size_t size = 1024 * 1024;
    const auto payload = pattern(size);
    const auto image = testing::make_dfu_image(payload, 0x1395, 0x8190);
    double rate_sum = 0, bare_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        test::SimulatedHidDfu dfu(block_report_bytes);
        dfu.device->set_pace(report_interval);
        retry_counters_t counters{fwu_state_e::InProgress};
        UpdateProgress progress(nullptr, std::make_shared<testing::SilentUpdateListener>());
        DfuUpdater updater(counters, progress, image, std::nullopt, dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
        updater.set_transport(std::make_unique<QtilHidDfuTransport>(dfu.open()));
        const auto t0 = std::chrono::steady_clock::now();
        while (updater.run() != DfuUpdater::kFinished) {
        }
        const double elapsed = seconds_d(std::chrono::steady_clock::now() - t0).count();
        if (counters.state != fwu_state_e::Succeeded || dfu.image != payload) {
            state.SkipWithError("the download failed");
            return;
        }
        rate_sum += static_cast<double>(size) / elapsed;
        bare_sum += bare_rate(size, block_report_bytes + 1, true,
                              {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95,
                               block_report_bytes, 0xB1, 0x02, 0xC0});
        ++runs;
    }
    const double length = block_report_bytes + 1;
    report(state, rate_sum / runs, bare_sum / runs, length, (length - 6) / length, size, runs);
}
BENCHMARK(QtilHidDfuPaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 4 MiB over-the-air transfer in ProcessData620 blocks through the parser, the datagram
// engine and the broker; the datagram report holds the 13-byte header, the command words,
// the offset and the 620 data bytes.
void QtilOverTheAirPaced(benchmark::State& state) {
    constexpr std::uint16_t report_bytes = 640;
    constexpr std::size_t size = 4 * 1024 * 1024;
    Bundle bundle(pattern(size));
    component_t component;
    component.type = component_type_e::Firmware;
    double rate_sum = 0, bare_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        auto model = std::make_shared<test::QtilDeviceModel>(test::QtilDeviceModel::profile_t{});
        model->upgrade_capability_bits = 0x01;
        model->max_payload = 620;
        test::SimulatedQtilHid hid(model, report_bytes);
        hid.device().set_pace(report_interval);
        auto broker = std::make_shared<DeviceIOBroker>("qtil_bench");
        broker->add_io(open_io(hid.device()));
        QtilPelnarParser parser(std::make_unique<QtilPelnarparserGenerated>(
            std::make_unique<QtilDatagramIO>(broker, IQtilDatagramIO::pelnarparser_address_t{0x00, 0x01, 0x00, 0})));
        UpdateProgress progress(nullptr, std::make_shared<testing::SilentUpdateListener>());
        OTAU otau({IQtilPelnarParser::upgrade_capabilities_command_e::ProcessData620, 620}, parser, bundle);
        component_updaters_t updaters;
        otau.add_application_updaters(component, progress, updaters);
        progress.set_current_stage(updaters.at(0)->stage());
        const auto t0 = std::chrono::steady_clock::now();
        try {
            updaters[0]->prepare();
            std::atomic<bool> cancel{false};
            updaters[0]->update(cancel);
        } catch (const dci_exception& e) {
            state.SkipWithError(e.what());
            broker->remove_io();
            return;
        }
        const double elapsed = seconds_d(std::chrono::steady_clock::now() - t0).count();
        broker->remove_io();
        const auto partitions = model->partitions();
        if (partitions.size() != 1 || partitions[0].received != size) {
            state.SkipWithError("the device did not receive the image");
            return;
        }
        rate_sum += static_cast<double>(size) / elapsed;
        bare_sum += bare_rate(size, report_bytes + 1, false, test::qtil_report_descriptor(report_bytes));
        ++runs;
    }
    const double length = report_bytes + 1;
    report(state, rate_sum / runs, bare_sum / runs, length, 620.0 / length, size, runs);
}
BENCHMARK(QtilOverTheAirPaced)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Legacy DFU through the USB driver's interface beside the plain USB DFU transport over
// the same paced device (64-byte packets, one per 1 ms frame); each download is followed
// by at least 10 ms, which sets the budget per block.
void QtilLegacyDfuBesideUsbDfu(benchmark::State& state) {
    constexpr std::uint16_t block = 256;
    constexpr std::size_t blocks = 64;
    const auto payload = pattern(std::size_t{block} * blocks);
    const auto image = testing::make_dfu_image(payload, 0xFFFF, 0xFFFF);
    const auto run = [&](bool legacy) -> double {
        auto dfu = VirtualDfuDevice::create({.transfer_size = block, .status_waits_for_block = true, .packet_size = 64});
        retry_counters_t counters{fwu_state_e::InProgress};
        UpdateProgress progress(nullptr, std::make_shared<testing::SilentUpdateListener>());
        DfuUpdater updater(counters, progress, image, std::nullopt, dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
        auto io = std::make_unique<PUSBIO>(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass);
        if (legacy) {
            updater.set_transport(std::make_unique<LegacyDfuTransport>(std::move(io)));
        } else {
            updater.set_transport(std::make_unique<testing::UsbDfuTransport>(std::move(io)));
        }
        const auto t0 = std::chrono::steady_clock::now();
        while (updater.run() != DfuUpdater::kFinished) {
        }
        const double elapsed = seconds_d(std::chrono::steady_clock::now() - t0).count();
        return counters.state == fwu_state_e::Succeeded && dfu->image() == payload
                   ? static_cast<double>(payload.size()) / elapsed
                   : 0;
    };
    double legacy_sum = 0, plain_sum = 0;
    int runs = 0;
    for (auto _ : state) {
        const double legacy = run(true);
        const double plain = run(false);
        if (legacy == 0 || plain == 0) {
            state.SkipWithError("the download failed");
            return;
        }
        legacy_sum += legacy;
        plain_sum += plain;
        ++runs;
    }
    // Per block the pause after its download (its packets travel within it) and the status
    // request's frame; then the end of the download, its status and the reset.
    const auto frame = std::chrono::milliseconds(1);
    const seconds_d budget_time = blocks * (LegacyDfuTransport::download_pacing + frame) +
                                  LegacyDfuTransport::download_pacing + 2 * frame;
    const double budget = static_cast<double>(payload.size()) / budget_time.count();
    state.counters["legacy_Bps"] = legacy_sum / runs;
    state.counters["usb_dfu_Bps"] = plain_sum / runs;
    state.counters["legacy_over_usb_dfu"] = legacy_sum / plain_sum;
    state.counters["legacy_budget_ratio"] = legacy_sum / runs / budget;
    state.SetBytesProcessed(static_cast<std::int64_t>(payload.size()) * runs);
}
BENCHMARK(QtilLegacyDfuBesideUsbDfu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
