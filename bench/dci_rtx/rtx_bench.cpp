// The RTX family on the simulated module:
// - firmware transfer on the paced link (one host-to-device report per 1 ms): the update
//   engine serving a 1 MiB image in the blocks the module asks for, beside a bare transfer
//   of the same bytes in 64-byte reports over the same link, each as payload bytes per
//   second divided by (report size x report rate), with the cap the block response's
//   layout allows (block data / 64 bytes per report of its frame);
// - the report filter over 10^6 messages of one to three reports;
// - the image CRC beside the common CRC-16 on the same bytes;
// - the event poller's CPU time on a quiet base.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

#include <fmt/format.h>

#include "dci/common/checksum.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/kelbrin_fwu.h"
#include "dci/rtx/rtx_datagram_io.h"
#include "dect_update_peer.h"
#include "kelbrin_test_image.h"
#include "rtx_simulated_device.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using namespace std::chrono_literals;

constexpr std::size_t image_bytes = 1 << 20;
constexpr std::uint32_t module_block = 0x3C0;  // what the simulated module asks for per block
constexpr double report_rate = 1000.0;         // reports per second on the paced link

class OneImage : public FirmwareBundle {
public:
    explicit OneImage(std::vector<std::uint8_t> image)
        : image_(std::make_shared<const std::vector<std::uint8_t>>(std::move(image))) {}
    std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t&) override { return image_; }
    bool has_component(const component_t&) override { return true; }
    bool get_component_details(const component_t&, const std::string&, std::string&) override { return false; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> image_;
};

double link_cap() {
    // The block response's frame: header, primitive, device number, context, address,
    // size, then the data; each report carries 63 frame bytes in 64.
    const std::size_t frame = 6 + 2 + 1 + 12 + module_block;
    const std::size_t reports = (frame + 62) / 63;
    return static_cast<double>(module_block) / static_cast<double>(reports * 64);
}

void BM_FirmwareTransferOnPacedLink(benchmark::State& state) {
    const fwu_date_t old_date{0x23, 1, 1, 1, 1};
    test_area_t lo;
    lo.start = 0x100000;
    lo.size = image_bytes;
    lo.device_id = 0x1234;
    lo.date = {0x24, 1, 1, 1, 1};
    lo.blocks = {{0x100000, test_data(image_bytes, 7)}};
    OneImage bundle(make_test_image(lo, {}));
    double engine_ratio = 0;
    double bare_ratio = 0;
    for (auto _ : state) {
        RtxModuleSimulator module;
        module.device->set_pace(std::chrono::microseconds(1000));
        DectUpdatePeer<protocol::Rtx> peer(module);
        peer.add_device({0, 0x1234, 0x01, old_date, 0x100000, static_cast<std::uint32_t>(image_bytes)});
        peer.set_block_size(module_block);
        auto broker = std::make_shared<DeviceIOBroker>("rtx_bench");
        broker->add_io(module.open_io());
        auto protocol = std::make_shared<RtxProtocol<protocol::Rtx>>(std::make_shared<RtxDatagramIo>(broker));
        std::atomic<bool> cancel{false};
        kelbrin::KelbFwuType<protocol::Rtx> engine(bundle, cancel);
        kelbrin::fwu_target_t target;
        target.base_station = true;
        target.component.type = component_type_e::BaseStationFirmware;

        const auto start = std::chrono::steady_clock::now();
        const auto result = engine.update(protocol, target, {}, std::chrono::seconds(1500));
        const double engine_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.status != fw_update_status_e::DeviceRebooted) {
            state.SkipWithError("the update did not complete");
            break;
        }
        engine_ratio = static_cast<double>(image_bytes) / engine_seconds / (64.0 * report_rate);

        // The same bytes as bare 64-byte reports on the same link.
        std::vector<packet_t> reports;
        for (std::size_t at = 0; at < image_bytes; at += 63) {
            packet_t r(64, 0xEE);
            r[0] = rtx_report_id;
            reports.push_back(std::move(r));
        }
        send_options_t options;
        options.timeout = 600s;
        options.attempts = 1;
        const auto bare_start = std::chrono::steady_clock::now();
        broker->send(reports, options);
        const double bare_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bare_start).count();
        bare_ratio = static_cast<double>(image_bytes) / bare_seconds / (64.0 * report_rate);
        broker->remove_io();
    }
    state.counters["engine_ratio"] = engine_ratio;
    state.counters["bare_ratio"] = bare_ratio;
    state.counters["layout_cap"] = link_cap();
    state.counters["engine_of_cap"] = engine_ratio / link_cap();
    fmt::print("firmware transfer: engine {:.3f}, bare {:.3f}, layout cap {:.3f}, engine/cap {:.3f}\n", engine_ratio,
               bare_ratio, link_cap(), engine_ratio / link_cap());
}
BENCHMARK(BM_FirmwareTransferOnPacedLink)->Iterations(1)->Unit(benchmark::kSecond);

std::vector<std::vector<packet_t>> filter_messages() {
    std::vector<std::vector<packet_t>> messages;
    for (int reports = 1; reports <= 3; ++reports) {
        for (const std::uint16_t primitive : {rtx_hw_test_cfm, fwu_primitive::get_block_ind}) {
            const std::size_t frame_size = static_cast<std::size_t>(reports) * 63 - 10;
            std::vector<std::uint8_t> payload(frame_size - 6, 0x11);
            payload[0] = static_cast<std::uint8_t>(primitive & 0xFF);
            payload[1] = static_cast<std::uint8_t>(primitive >> 8);
            std::vector<packet_t> cut;
            for (auto& r : rtx_module_reports(rtx_module_frame(payload))) {
                cut.push_back(std::move(r));
            }
            messages.push_back(std::move(cut));
        }
    }
    return messages;
}

void BM_PacketFilter(benchmark::State& state) {
    const auto messages = filter_messages();
    const RtxPacketFilter filter(RtxPacketFilter::kind_e::response, std::make_shared<HwTestRequest>(0x31, 0, std::vector<std::uint8_t>{}));
    std::int64_t accepted = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            const auto& m = messages[static_cast<std::size_t>(i) % messages.size()];
            std::vector<packet_t> gathered;
            gathered.reserve(m.size());
            for (const auto& r : m) {
                gathered.push_back(r);
                const auto verdict = filter(gathered);
                if (std::holds_alternative<packet_t>(verdict)) {
                    ++accepted;
                }
            }
        }
    }
    benchmark::DoNotOptimize(accepted);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_PacketFilter)->Unit(benchmark::kMillisecond);

void BM_ImageCrcBesideCommonCrc(benchmark::State& state) {
    const auto data = test_data(static_cast<std::size_t>(state.range(0)), 3);
    double image_ns = 0;
    double common_ns = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kelbrin::image_crc16(data.data(), data.size(), 0xFFFF));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(crc16_ccitt(data.data(), data.size()));
        auto t2 = std::chrono::steady_clock::now();
        image_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        common_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["image_over_common"] = common_ns > 0 ? image_ns / common_ns : 0;
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_ImageCrcBesideCommonCrc)->Arg(4096)->Arg(1 << 20);

class QuietBase : public SimBase {
public:
    using SimBase::SimBase;
    // The product's cycle and the enumerator's wait of 200 ms per question.
    void real_cycle() {
        enumeration_cycle = std::chrono::milliseconds(1000);
        nested.pause_ms = 200;
    }
};

void BM_PollerCpuOnAQuietBase(benchmark::State& state) {
    double cpu_share = 0;
    for (auto _ : state) {
        RtxBaseSimulator sim;
        auto device = std::make_shared<QuietBase>(sim, 0x0077);
        device->real_cycle();
        device->details().set_firmware_version(FirmwareVersion::make_rtx(0x0170));
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        std::thread loop([&] { device->enumerate_nested_devices(); });
        std::this_thread::sleep_for(3s);
        device->nested.stop = true;
        loop.join();
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        cpu_share = cpu / wall;
    }
    state.counters["cpu_share"] = cpu_share;
}
BENCHMARK(BM_PollerCpuOnAQuietBase)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
