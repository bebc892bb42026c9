// Firmware transfers of the accessories over a paced simulated HID link (one host-to-device
// report per millisecond, its answer ready within it): payload bytes per second as a
// share of the link's report budget (report size x report rate), beside a bare transfer
// of the same bytes in full reports over the same link in the same run. The packet
// layouts cap that share at 60/64 for the Quelb busylight and (L - 25)/L for the Xandrel
// camera; the goal is at least 0.95 of the cap ("of_cap"). The Quelb ringtone, whose
// chunks each drain input with a 1 ms read first, is reported without a goal, and the
// YKUSH port switch as the time of one set_setting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "dci/camera/xandrel_protocol.h"
#include "dci/common/checksum.h"
#include "dci/quelb/quelb_firmware_update.h"
#include "dci/quelb/quelb_protocol.h"
#include "dci/ykush/ykush_device.h"
#include "quelb_simulator.h"
#include "xandrel_simulator.h"
#include "ykush_simulator.h"

namespace {

using namespace ulvor::dci;
using clock_type = std::chrono::steady_clock;

constexpr auto link_interval = std::chrono::microseconds(1000);
constexpr double reports_per_second = 1e6 / 1000.0;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The same bytes in full output reports over a paced link that answers nothing.
double bare_output_share(std::size_t bytes, std::size_t report) {
    testing::QuelbSimulator sim("BARE000000000000", {1, 0, 0});
    sim.device->on_output([](std::span<const std::uint8_t>) { return std::error_code{}; });
    sim.device->set_pace(link_interval);
    auto io = sim.open_io();
    std::vector<std::uint8_t> r(report, 0x5A);
    r[0] = 0x01;
    const auto t0 = clock_type::now();
    for (std::size_t sent = 0; sent < bytes; sent += report) {
        std::uint32_t n = 0;
        io->send_data(r.data(), static_cast<std::uint32_t>(report), n, std::chrono::milliseconds(1000));
    }
    return static_cast<double>(bytes) / seconds_since(t0) / (static_cast<double>(report) * reports_per_second);
}

double bare_feature_share(std::size_t bytes, std::uint32_t length) {
    testing::XandrelSimulator sim(length);
    sim.device->on_set_feature([](std::span<const std::uint8_t>) { return std::error_code{}; });
    sim.device->set_pace(link_interval);
    auto io = sim.open_io();
    std::vector<std::uint8_t> r(length, 0x5A);
    r[0] = 0x01;
    const auto t0 = clock_type::now();
    for (std::size_t sent = 0; sent < bytes; sent += length) {
        io->set_feature(r.data(), length);
    }
    return static_cast<double>(bytes) / seconds_since(t0) / (static_cast<double>(length) * reports_per_second);
}

// Image (slot 0xFF, one reply per chunk) or ringtone (slot 3, drain and long wait).
void QuelbTransfer(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto slot = static_cast<std::uint8_t>(state.range(1));
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 31);
    }
    double share = 0;
    double bare = 0;
    for (auto _ : state) {
        testing::QuelbSimulator sim("QB00000000000001", {1, 0, 0});
        sim.device->set_pace(link_interval);
        quelb::Protocol protocol(std::shared_ptr<RawDeviceIO>(sim.open_io()));
        const auto t0 = clock_type::now();
        for (std::size_t offset = 0; offset < size; offset += quelb::data_chunk_size) {
            quelb::TransmitData::chunk_t chunk{};
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset),
                        std::min(quelb::data_chunk_size, size - offset), chunk.begin());
            if (protocol.transmit_data(quelb::TransmitData::Request(slot, chunk)) != result_e::Success) {
                state.SkipWithError("chunk refused");
                return;
            }
        }
        protocol.transmit_data(quelb::TransmitData::Request(slot));
        std::uint32_t device_checksum = 0;
        if (slot == quelb::firmware_slot &&
            (protocol.read_checksum(quelb::Checksum::Request(slot, quelb::image_checksum(image)), device_checksum) !=
                 result_e::Success ||
             device_checksum != quelb::image_checksum(image))) {
            state.SkipWithError("checksum differs");
            return;
        }
        share = static_cast<double>(size) / seconds_since(t0) / (64.0 * reports_per_second);
        bare = bare_output_share(size, 64);
    }
    const double cap = 60.0 / 64.0;
    state.counters["share"] = share;
    state.counters["bare_share"] = bare;
    state.counters["of_cap"] = share / cap;
    state.counters["vs_bare"] = bare > 0 ? share / bare : 0;
    state.SetBytesProcessed(static_cast<int64_t>(size) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(QuelbTransfer)
    ->ArgNames({"bytes", "slot"})
    ->Args({512 * 1024, 0xFF})
    ->Args({393216, 3})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void XandrelTransfer(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto length = static_cast<std::uint32_t>(state.range(1));
    std::vector<std::uint8_t> image(size, 0xA5);
    double share = 0;
    double bare = 0;
    for (auto _ : state) {
        testing::XandrelSimulator sim(length);
        sim.device->set_pace(link_interval);
        XandrelProtocol protocol(std::shared_ptr<HIDDeviceIO>(sim.open_io()));
        std::uint8_t digest[16] = {};
        md5_digest(image.data(), static_cast<std::uint32_t>(size), digest);
        const auto t0 = clock_type::now();
        protocol.enter_update_mode();
        protocol.probe_update_mode();
        protocol.send_firmware_info("bench_1", static_cast<std::uint32_t>(size), 1);
        protocol.send_firmware_md5(digest, static_cast<std::uint32_t>(size), 1);
        protocol.commit_update();
        const std::size_t payload = protocol.max_payload();
        const auto count = static_cast<std::uint32_t>((size + payload - 1) / payload);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = i * payload;
            const std::vector<std::uint8_t> data(image.begin() + static_cast<std::ptrdiff_t>(at),
                                                 image.begin() + static_cast<std::ptrdiff_t>(std::min(size, at + payload)));
            if (protocol.send_firmware_packet(data, i, count, 1) != result_e::Success) {
                state.SkipWithError("packet refused");
                return;
            }
        }
        share = static_cast<double>(size) / seconds_since(t0) / (static_cast<double>(length) * reports_per_second);
        if (sim.image().size() != size) {
            state.SkipWithError("image incomplete");
            return;
        }
        bare = bare_feature_share(size, length);
    }
    const double cap = static_cast<double>(length - 25) / length;
    state.counters["share"] = share;
    state.counters["bare_share"] = bare;
    state.counters["of_cap"] = share / cap;
    state.counters["vs_bare"] = bare > 0 ? share / bare : 0;
    state.SetBytesProcessed(static_cast<int64_t>(size) * static_cast<int64_t>(state.iterations()));
}
BENCHMARK(XandrelTransfer)
    ->ArgNames({"bytes", "L"})
    ->Args({1024 * 1024, 64})
    ->Args({1024 * 1024, 4096})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

class BenchYkush : public YkushDevice {
public:
    explicit BenchYkush(testing::YkushSimulator& sim)
        : YkushDevice({}, internal_device_details_t(hardware_id_t{0x04D8, 0xF11B, 0x0100, {}, "", "YKUSH", "YKB"})),
          sim_(sim) {}
    std::unique_ptr<RawDeviceIO> open_io() override { return sim_.open_io(); }

private:
    testing::YkushSimulator& sim_;
};

void YkushSetPort(benchmark::State& state) {
    testing::YkushSimulator sim;
    auto hub = std::make_shared<BenchYkush>(sim);
    auto settings = hub->create_settings_interface();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        if (settings->set_setting({device_feature_e::YkushPort1,
                                   on ? feature_value_e::YkushPortOn : feature_value_e::YkushPortOff}) !=
            result_e::Success) {
            state.SkipWithError("port switch failed");
            break;
        }
    }
}
BENCHMARK(YkushSetPort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
