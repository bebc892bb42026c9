// The CX31993 paths on a simulated headset that answers at once: a 512 KiB main-firmware
// transfer in 32-byte packets (packets a second, without the protocol's pauses, which
// are counted instead), one 4096-byte serial-flash block written and read back with real
// pauses (wall time beside the pauses, the difference being the host's own time), and
// Fletcher-32 beside zlib's CRC-32 over one buffer.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cx31993_device_simulator.h"
#include "dci/conexant/cxnt31993_firmware_update.h"
#include "dci/conexant/cxnt_spi_updater.h"
#include "dci/conexant/fletcher32.h"
#include "dci/update/silent_update_listener.h"
#include "dci/update/update_progress.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;

class CountingTiming : public CxntTiming {
public:
    explicit CountingTiming(bool real) : real_(real) {}
    time_point now() const override { return clock::now(); }
    void sleep(std::chrono::milliseconds d) const override {
        asked += d.count();
        if (real_) {
            std::this_thread::sleep_for(d);
        }
    }
    bool wait_for(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds,
                  const std::function<bool()>&) const override {
        return true;
    }
    mutable std::atomic<std::int64_t> asked{0};

private:
    bool real_;
};

std::vector<std::uint8_t> buffer(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return v;
}

void BM_Fm3Transfer512KiB(benchmark::State& state) {
    constexpr std::size_t payload = 512 * 1024;
    auto image = std::make_shared<std::vector<std::uint8_t>>(32, 0);
    const auto data = buffer(payload);
    image->insert(image->end(), data.begin(), data.end());
    double seconds = 0, pauses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Cx31993Simulator sim;
        sim.storage.dsp_version.clear();
        auto timing = std::make_shared<CountingTiming>(false);
        auto device = std::make_shared<SimulatedCxnt31993Device>(sim, cx31993_id(0x0285), timing);
        device->initialize_io();
        auto update = std::static_pointer_cast<Cxnt31993FirmwareUpdate>(device->get_fwupdate_interface());
        update->set_image(image);
        UpdateProgress progress(device, std::make_shared<SilentUpdateListener>());
        const auto stage = progress.add_stage();
        update->start(update->create_cx31993_header(), progress, stage);
        timing->asked = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        update->send_firmware(progress);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pauses += static_cast<double>(timing->asked.load());
        state.PauseTiming();
        if (sim.fwu.size() != 1 + payload / 32) {
            state.SkipWithError("packets lost");
        }
        device->task_queue().clear();
        state.ResumeTiming();
    }
    const double packets = static_cast<double>(payload / 32) * static_cast<double>(state.iterations());
    state.counters["packets_per_s"] = seconds > 0 ? packets / seconds : 0;
    state.counters["pauses_ms"] = pauses / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Fm3Transfer512KiB)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SpiBlockWriteAndVerify(benchmark::State& state) {
    Cx31993Simulator sim;
    auto timing = std::make_shared<CountingTiming>(true);
    auto device = std::make_shared<SimulatedCxnt31993Device>(sim, cx31993_id(0x0784), timing);
    device->initialize_io();
    auto& protocol = device->get_protocol();
    protocol.spimem_tunnel_auto_configure();
    protocol.spimem_tunnel_open(CxntSpiUpdater::block_size);
    auto image = buffer(CxntSpiUpdater::block_size);
    std::memcpy(image.data(), "SFSE", 4);
    UpdateProgress progress(device, std::make_shared<SilentUpdateListener>());
    CxntSpiUpdater updater(image.data(), image.size(), protocol, progress, progress.add_stage());
    std::vector<std::uint8_t> back(CxntSpiUpdater::block_size);
    double wall = 0, pauses = 0;
    for (auto _ : state) {
        timing->asked = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = updater.write_block(5, image.data(), image.size()) == result_e::Success &&
                        updater.read_block(5, back.data(), back.size()) == result_e::Success && back == image;
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        pauses += static_cast<double>(timing->asked.load());
        if (!ok) {
            state.SkipWithError("block not written");
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = wall / n;
    state.counters["pauses_ms"] = pauses / n;
    state.counters["host_ms"] = (wall - pauses) / n;
    device->task_queue().clear();
}
BENCHMARK(BM_SpiBlockWriteAndVerify)->Iterations(3)->Unit(benchmark::kMillisecond);

// Both checksums over the same 64 KiB in one run; the counter is Fletcher-32's time over
// CRC-32's.
void BM_Fletcher32BesideCrc32(benchmark::State& state) {
    const auto data = buffer(64 * 1024);
    double fletcher = 0, crc = 0;
    std::uint32_t sink = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        sink ^= fletcher32(data, word_order_e::LittleEndian).value();
        auto t1 = std::chrono::steady_clock::now();
        sink ^= static_cast<std::uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
        auto t2 = std::chrono::steady_clock::now();
        fletcher += std::chrono::duration<double, std::micro>(t1 - t0).count();
        crc += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(sink);
    const double n = static_cast<double>(state.iterations());
    state.counters["fletcher32_us"] = fletcher / n;
    state.counters["crc32_us"] = crc / n;
    state.counters["fletcher_per_crc"] = crc > 0 ? fletcher / crc : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Fletcher32BesideCrc32);

}  // namespace
