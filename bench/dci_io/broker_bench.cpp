// Request/response through the I/O broker over a simulated HID device that answers every
// output report at once: what the broker, its receive thread and the HID I/O add to one
// exchange. Reports p50 and p99 of the round trip.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "dci/io/device_io_broker.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"

namespace {

using namespace ulvor::dci;

const std::vector<std::uint8_t> kDescriptor = {
    0x06, 0x13, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x21, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,
    0x85, 0x02, 0x09, 0x22, 0x95, 0x3F, 0x91, 0x02, 0xC0,
};

void BrokerRequestResponse(benchmark::State& state) {
    auto device = ulvor::platform::sim::VirtualHidDevice::create(kDescriptor);
    device->on_output([d = device.get()](std::span<const std::uint8_t> r) {
        std::vector<std::uint8_t> in(64, 0);
        in[0] = 1;
        in[1] = r[1];
        d->push_input(std::move(in));
        return std::error_code{};
    });
    std::error_code e;
    DeviceIOBroker broker("Bench_0");
    broker.add_io(std::make_unique<PDeviceIO>(device->open(e), false));

    std::vector<double> micros;
    micros.reserve(1 << 16);
    packet_t request(64, 0), response;
    request[0] = 2;
    std::uint8_t tag = 0;
    for (auto _ : state) {
        request[1] = ++tag;
        const auto t0 = std::chrono::steady_clock::now();
        const result_e r = broker.send_and_wait_for_response(
            request, [tag](const packet_t& p) { return p[1] == tag; }, {std::chrono::milliseconds(1000), 1},
            response);
        const auto t1 = std::chrono::steady_clock::now();
        if (r != result_e::Success) {
            state.SkipWithError("no response");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BrokerRequestResponse)->UseRealTime();

}  // namespace
