// A 32 KiB S-record image written to a simulated CX2198x chip that answers at once, with
// real pauses: the wall time of the update beside the sum of the pauses the memory
// protocol asks for (1 ms before each request, 5 ms before each read-back), and their
// ratio, which shows the host's own overhead.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "cxnt_chip_simulator.h"
#include "dci/conexant/cxnt_device.h"
#include "dci/conexant/cxnt_firmware_update.h"
#include "update_fakes.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;

// Real sleeps, counted; the system wait of a new device is skipped.
class CountingTiming : public CxntTiming {
public:
    time_point now() const override { return clock::now(); }
    void sleep(std::chrono::milliseconds d) const override {
        asked += d.count();
        std::this_thread::sleep_for(d);
    }
    bool wait_for(std::condition_variable&, std::unique_lock<std::mutex>&, std::chrono::milliseconds,
                  const std::function<bool()>&) const override {
        return true;
    }
    mutable std::atomic<std::int64_t> asked{0};
};

class BenchDevice : public CxntDevice {
public:
    BenchDevice(CxntChipSimulator& sim, std::shared_ptr<const CxntTiming> timing)
        : CxntDevice({}, internal_device_details_t(hardware_id_t{0x1395, 0x0480, 0x0100, {}, "", "H", ""}),
                     std::move(timing)),
          sim_(sim) {}
    std::unique_ptr<RawDeviceIO> create_control_io() override { return sim_.open_io(); }

protected:
    std::unique_ptr<HIDDeviceIO> create_detection_interface() override { return sim_.open_io(); }

private:
    CxntChipSimulator& sim_;
};

std::string s3(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    const auto n = static_cast<unsigned>(data.size() + 5);
    unsigned sum = n + (address >> 24) + ((address >> 16) & 0xFF) + ((address >> 8) & 0xFF) + (address & 0xFF);
    std::string r = fmt::format("S3{:02X}{:08X}", n, address);
    for (auto b : data) {
        r += fmt::format("{:02X}", b);
        sum += b;
    }
    return r + fmt::format("{:02X}\n", static_cast<std::uint8_t>(~sum));
}

void BM_SRecordWritePass32KiB(benchmark::State& state) {
    std::string image = s3(0x0200, {'C', 'X', 'A'});
    for (std::uint32_t a = 0x1000; a < 0x1000 + 32 * 1024; a += 32) {
        image += s3(a, std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(a >> 5)));
    }
    image += "S70500000000FA\n";
    double wall = 0;
    double pauses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CxntChipSimulator sim(CxntChipSimulator::family_e::CX2198x, "ESTROVY_B");
        sim.poke_eeprom(0x0022, {0x15, 0x05, 0x80});
        sim.poke_eeprom(0x0038, {0x00, 0x00});
        auto timing = std::make_shared<CountingTiming>();
        auto device = std::make_shared<BenchDevice>(sim, timing);
        sim.on_restart([&] { device->device_returned(device->get_hardware_id()); });
        device->initialize_io();
        device->query_details();
        auto bundle = std::make_shared<FakeBundle>();
        bundle->data[component_type_e::Firmware] = std::vector<std::uint8_t>(image.begin(), image.end());
        auto options = std::make_shared<fw_update_options_t>();
        timing->asked = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto r = device->get_fwupdate_interface()->update_firmware_from_bundle(bundle, options, nullptr);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        pauses += static_cast<double>(timing->asked.load());
        state.PauseTiming();
        if (r != result_e::Success) {
            state.SkipWithError("update failed");
        }
        device->task_queue().clear();
        state.ResumeTiming();
    }
    state.counters["wall_ms"] = wall / static_cast<double>(state.iterations());
    state.counters["pauses_ms"] = pauses / static_cast<double>(state.iterations());
    state.counters["wall_per_pauses"] = pauses > 0 ? wall / pauses : 0;
}
BENCHMARK(BM_SRecordWritePass32KiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
