// The Trennic base station over its simulated HID interface:
// - a 128 KiB image to the dongle in the base's USB-A port by HID DFU through the tunnel
//   on the paced link (one host-to-device report per 1 ms), beside a bare transfer of the
//   same bytes in full reports over the same link, in the same run. Both as payload bytes
//   per second over what the link carries (report size x report rate), and the transfer's
//   rate over the bare one's (goal: at least 0.95). What the transfer pays for its framing
//   shows as its host reports over the bare transfer's: each block travels as a dongle
//   datagram (SOH, stuffing, CRC, EOT) in reports without a length byte, and each block
//   costs a status read.
// - a command round trip (ping) on an instant simulator beside a bare broker exchange of
//   the same reports.

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "dci/io/device_io_broker.h"
#include "dci/qtil/qtil_hid_dfu_transport.h"
#include "dci/trennic/trennic_datagram_io.h"
#include "dci/trennic/trennic_dongle_device_io.h"
#include "dci/trennic/trennic_firmware_updater.h"
#include "dci/trennic/trennic_pelnarparser.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/update_progress.h"
#include "trennic_base_simulator.h"
#include "update_fakes.h"
#include "os/usb_dfu_transport.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t image_bytes = 128 * 1024;
constexpr double report_rate = 1000.0;  // host reports per second on the paced link
constexpr double report_size = 64.0;

std::vector<std::uint8_t> payload(std::size_t n) {
    std::vector<std::uint8_t> p(n);
    std::uint32_t x = 0x12345678;
    for (auto& b : p) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return p;
}

void BM_HidDfuThroughTheTunnelOnPacedLink(benchmark::State& state) {
    const auto data = payload(image_bytes);
    const auto image = make_dfu_image(data, 0x1395, 0x002D);
    double dfu_ratio = 0;
    double bare_ratio = 0;
    double dfu_reports = 0;
    double bare_reports = 0;
    for (auto _ : state) {
        TrennicBaseSimulator sim;
        sim.with_dongle([](TrennicSimDongle& d) { d.enter_dfu(); });
        sim.device->set_pace(std::chrono::microseconds(1000));
        auto broker = std::make_shared<DeviceIOBroker>("trennic_bench");
        broker->add_io(sim.open_io());
        auto io = std::make_shared<TrennicDatagramIO>(broker);
        auto dongle = std::make_unique<TrennicDongleDeviceIO>(
            io, TrennicDongleDeviceIO::options_t{},
            TrennicDongleDeviceIO::report_lengths_t{0, 0, trennic_fwu::default_dfu_feature_length});
        UpdateProgress progress(nullptr, std::make_shared<RecordingUpdateListener>());
        retry_counters_t counters{fwu_state_e::InProgress};
        DfuUpdater updater(counters, progress, image, std::nullopt, dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
        updater.set_transport(std::make_unique<QtilHidDfuTransport>(std::move(dongle)));

        const auto start = std::chrono::steady_clock::now();
        int answer = DfuUpdater::kCallAgain;
        while ((answer = updater.run()) == DfuUpdater::kCallAgain || answer == DfuUpdater::kBusyCallAgain) {
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto dongle_state = sim.dongle();
        if (answer != DfuUpdater::kFinished || counters.state != fwu_state_e::Succeeded || dongle_state.image != data) {
            state.SkipWithError("the transfer did not complete");
            break;
        }
        dfu_reports = static_cast<double>(sim.tunnel_reports().size());
        dfu_ratio = static_cast<double>(data.size()) / seconds / (report_size * report_rate);

        // The same bytes as bare full reports on the same link.
        std::vector<packet_t> reports;
        for (std::size_t at = 0; at < data.size(); at += 63) {
            packet_t r(64, 0x00);
            r[0] = trennic_dongle_report_id;
            reports.push_back(std::move(r));
        }
        send_options_t options;
        options.timeout = 600s;
        options.attempts = 1;
        const auto bare_start = std::chrono::steady_clock::now();
        bare_reports = static_cast<double>(reports.size());
        if (broker->send(reports, options) != result_e::Success) {
            state.SkipWithError("the bare transfer did not complete");
            break;
        }
        const double bare_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - bare_start).count();
        bare_ratio = static_cast<double>(data.size()) / bare_seconds / (report_size * report_rate);
        broker->remove_io();
    }
    const double over_bare = bare_ratio > 0 ? dfu_ratio / bare_ratio : 0;
    const double reports_over_bare = bare_reports > 0 ? dfu_reports / bare_reports : 0;
    state.counters["dfu_of_link"] = dfu_ratio;
    state.counters["bare_of_link"] = bare_ratio;
    state.counters["dfu_over_bare"] = over_bare;
    state.counters["reports_over_bare"] = reports_over_bare;
    fmt::print("HID DFU through the tunnel: dfu {:.3f} of the link, bare {:.3f} of the link, dfu/bare {:.3f} (goal: at "
               "least 0.95); the transfer sent {:.3f}x the bare transfer's reports\n",
               dfu_ratio, bare_ratio, over_bare, reports_over_bare);
}
BENCHMARK(BM_HidDfuThroughTheTunnelOnPacedLink)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommandRoundTripBesideBareExchange(benchmark::State& state) {
    TrennicBaseSimulator sim;
    auto broker = std::make_shared<DeviceIOBroker>("trennic_bench");
    broker->add_io(sim.open_io());
    auto io = std::make_shared<TrennicDatagramIO>(broker);
    TrennicPelnarparser parser(io, trennic_base_report_id, 1000ms);
    if (parser.Service_Ping(ITrennicPelnarparser::slave_e::host) != result_e::Success) {
        state.SkipWithError("no answer to ping");
        return;
    }
    const auto sent = sim.device->outputs();
    const std::vector<packet_t> request(sent.begin(), sent.end());
    send_options_t options;
    options.timeout = 1000ms;
    options.attempts = 1;
    double command_ns = 0;
    double bare_ns = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const result_e a = parser.Service_Ping(ITrennicPelnarparser::slave_e::host);
        const auto t1 = std::chrono::steady_clock::now();
        packet_t response;
        const result_e b = broker->send_and_wait_for_response(
            request, packet_filter_t([](const packet_t& p) { return !p.empty() && p[0] == trennic_base_report_id; }),
            options, response);
        const auto t2 = std::chrono::steady_clock::now();
        if (a != result_e::Success || b != result_e::Success) {
            state.SkipWithError("a round trip failed");
            break;
        }
        command_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bare_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["command_ns"] = n > 0 ? command_ns / n : 0;
    state.counters["bare_ns"] = n > 0 ? bare_ns / n : 0;
    state.counters["command_over_bare"] = bare_ns > 0 ? command_ns / bare_ns : 0;
    broker->remove_io();
}
BENCHMARK(BM_CommandRoundTripBesideBareExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulvor::dci::testing
