// The Qtil transport's costs: a command round trip through the datagram engine and the
// command layer over the simulated device on a virtual HID device (no added latency),
// measured beside a bare broker exchange of the same report in the same run; a device event
// to its decoded record; the check of one received report; and the Bluetooth framing
// beside a plain copy of the bytes; and a device event to the enumerator's listener through
// a Qtil device found by the real enumerator and factory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <condition_variable>
#include <mutex>

#include "dci/common/checksum.h"
#include "dci/common/default_listeners.h"
#include "dci/common/device_filter.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/io/device_io_broker.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_bt_framing.h"
#include "dci/qtil/qtil_datagram_io.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_event_decoder.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_pelnar_generated.h"
#include "qtil_simulated_device.h"
#include "dci/registry/device_registry.h"

// The replaced global allocation functions count every allocation; they pair malloc with
// free themselves, which the compiler cannot tell from a mismatched new and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Counts for the whole process, whichever thread allocates. The benchmarks only use differences
// between two readings, so relaxed ordering is enough for the increment.
std::atomic<std::size_t> allocations{0};

}  // namespace

// The default array form forwards here, so vectors and arrays are counted too. A size of 0 becomes
// 1, since malloc(0) may return null while operator new must return a usable pointer or throw.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Both forms must release with free, because the operator new above takes its memory from malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ulvor::dci;
using clock_type = std::chrono::steady_clock;

// Sorts the caller's samples in place, so their order in time is lost. The index is size * pct /
// 100: with 200 samples and pct 99 it is 198, the second largest. The clamp keeps pct 100 inside
// the vector, and no samples give 0.
double percentile(std::vector<double>& v, int pct) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(pct) / 100)];
}

// Each iteration runs the two exchanges back to back on the same broker, so both sides meet the
// same machine load. t1 ends the first measurement and starts the second.
void CommandRoundTripBesideBareBroker(benchmark::State& state) {
    auto model = std::make_shared<test::QtilDeviceModel>(test::QtilDeviceModel::profile_t{});
    test::SimulatedQtilHid hid(model);
    std::error_code e;
    auto broker = std::make_shared<DeviceIOBroker>("QtilBench");
    broker->add_io(std::make_unique<PDeviceIO>(hid.device().open(e), false));
    QtilPelnarparserGenerated pelnar(std::make_unique<QtilDatagramIO>(broker, IQtilDatagramIO::pelnarparser_address_t{}));

    // The same request the command layer sends, exchanged through the broker alone.
    const std::vector<std::uint8_t> payload{0x01, 0x00, 0x03, 0x00};
    // Serialized and brought to the output report length once, before the loop, so the bare side's
    // time holds no packet building.
    packet_t request = QtilRequest(BufferView(payload.data(), payload.size()), {}).serialize();
    request.resize(broker->get_output_report_length(), 0);
    packet_t response;
    // The size test comes first so that bytes 13 and 15 exist. They are compared with the request
    // payload's bytes 0 and 2, the values 0x01 and 0x03.
    const auto accept = [](const packet_t& p) { return p.size() > 15 && p[13] == 0x01 && p[15] == 0x03; };

    std::vector<double> qtil_us, bare_us;
    std::size_t qtil_allocations = 0;
    std::array<std::uint16_t, 3> version{};
    for (auto _ : state) {
        // The counter is read outside the t0 to t1 span, so reading it adds nothing to the
        // command's time. The difference takes in what other threads allocate during the command;
        // the bare exchange is left out.
        const auto a0 = allocations.load();
        const auto t0 = clock_type::now();
        const result_e r = pelnar.Service_GetSwVersion(version);
        const auto t1 = clock_type::now();
        qtil_allocations += allocations.load() - a0;
        const result_e b = broker->send_and_wait_for_response(request, accept, {std::chrono::milliseconds(1000), 1},
                                                              response);
        const auto t2 = clock_type::now();
        if (r != result_e::Success || b != result_e::Success) {
            state.SkipWithError("no answer");
            break;
        }
        qtil_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        bare_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    if (!qtil_us.empty()) {
        const double n = static_cast<double>(qtil_us.size());
        state.counters["qtil_p50_us"] = percentile(qtil_us, 50);
        state.counters["qtil_p99_us"] = percentile(qtil_us, 99);
        state.counters["bare_p50_us"] = percentile(bare_us, 50);
        state.counters["bare_p99_us"] = percentile(bare_us, 99);
        // The ratio of the two medians; the floor of 1e-9 keeps a zero median from dividing by
        // zero.
        state.counters["ratio_p50"] = state.counters["qtil_p50_us"] / std::max(1e-9, double(state.counters["bare_p50_us"]));
        state.counters["allocs_per_command"] = static_cast<double>(qtil_allocations) / n;
    }
    // The break after a failed exchange comes through here too, so the I/O is removed while hid
    // still exists.
    broker->remove_io();
}
// The exchange spends time on other threads and in waiting, which the calling thread's CPU time
// would miss; hence real time.
BENCHMARK(CommandRoundTripBesideBareBroker)->UseRealTime();

// A device event from the simulated device's input report to its decoded record on the
// subscriber's thread: the broker's receive thread, the event filter, the queue and the decoder.
void EventToDecodedRecord(benchmark::State& state) {
    auto model = std::make_shared<test::QtilDeviceModel>(test::QtilDeviceModel::profile_t{});
    test::SimulatedQtilHid hid(model);
    std::error_code e;
    auto broker = std::make_shared<DeviceIOBroker>("QtilEventBench");
    broker->add_io(std::make_unique<PDeviceIO>(hid.device().open(e), false));
    QtilDatagramIO io(broker, IQtilDatagramIO::pelnarparser_address_t{});
    // Subscribed before the first push, so that the first event already has a queue to arrive in.
    auto events = io.subscribe_events();
    const auto datagram = test::QtilDeviceModel::event({18, 240, 4, 55});
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        hid.push_event(datagram);
        const auto item = events->pop(std::chrono::milliseconds(1000));
        // An empty item means the wait ended without one; an item can also hold something other
        // than a packet. Either ends the run.
        if (!item || !std::holds_alternative<packet_t>(*item)) {
            state.SkipWithError("no event");
            break;
        }
        // bytes refers into item, which lives to the end of the iteration, so the views taken from
        // it below stay valid while the event is decoded.
        const auto& bytes = std::get<packet_t>(*item);
        const QtilReceivedPacket packet(BufferView(bytes.data(), bytes.size()));
        const BufferView payload = packet.get_payload();
        benchmark::DoNotOptimize(decode_qtil_event(payload.data(), payload.size()));
        micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    // If the first event fails, micros is empty and both counters read 0.
    state.counters["p50_us"] = percentile(micros, 50);
    state.counters["p99_us"] = percentile(micros, 99);
    broker->unsubscribe(events);
    broker->remove_io();
}
BENCHMARK(EventToDecodedRecord)->UseRealTime();

// Turns the enumerator's callbacks into counters the benchmark thread can wait on. Both counters
// change only under the mutex and are never reset, so a waiter must ask for a running total.
class CountingListener : public DefaultDeviceListener {
public:
    void device_notification(std::shared_ptr<Device>, device_notification_e) override {
        std::lock_guard lock(mutex);
        ++notifications;
        changed.notify_all();
    }
    void device_components_available(std::shared_ptr<Device>, const std::vector<component_t>&,
                                     component_status_e) override {
        std::lock_guard lock(mutex);
        ++components;
        changed.notify_all();
    }
    // The counter is passed by reference so that the predicate rereads it under the lock at each
    // wake-up; it must be one of this object's own two counters. A total already reached returns
    // at once, and false means ten seconds passed without it.
    bool wait(const std::size_t& counter, std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return counter >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t notifications = 0;
    std::size_t components = 0;
};

class AcceptAll : public DeviceFilter {
public:
    bool match(const hardware_id_t&) const override { return true; }
};

// A headset's event to the listener's callback: the broker's receive thread, the device's
// event loop, its decoder and handler, and the enumerator's delivery.
void EventToListenerCallback(benchmark::State& state) {
    auto profile = test::QtilDeviceModel::profile_t{};
    // The same product id is set in the plugged record below, so the simulated device and its
    // announced identity agree.
    profile.product_id = 0x0190;
    auto model = std::make_shared<test::QtilDeviceModel>(profile);
    test::SimulatedQtilHid hid(model);
    auto source = std::make_unique<ScriptedInterfaceEnumerator>();
    // The raw pointer is taken before the move, which hands ownership on to the enumerator but
    // leaves the object where it is. It is usable only while the enumerator keeps its source.
    auto* scripted = source.get();
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::move(source));
    auto enumerator = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                          make_device_factory());
    auto listener = std::make_shared<CountingListener>();
    // Added before tracking starts, so that no component report is missed by the count below.
    enumerator->add_listener(listener);
    scripted_interface_t record;
    record.kind = scripted_interface_t::kind_e::hid;
    record.id = "qtil-bench";
    record.device_group = "bench";
    record.hardware_id.vendor_id = 0x1395;
    record.hardware_id.product_id = 0x0190;
    record.usages = {qtil_datagram_usage};
    auto device = hid.shared_device();
    // Each call opens the device anew. The captured shared pointer keeps the device alive for as
    // long as a copy of the function exists.
    record.create_raw_io = [device]() -> std::unique_ptr<RawDeviceIO> {
        std::error_code error;
        return std::make_unique<PDeviceIO>(device->open(error), false);
    };
    scripted->plug(record);
    enumerator->start_device_tracking(std::make_shared<AcceptAll>());
    // The second component report comes once the device reads its events.
    if (!listener->wait(listener->components, 2)) {
        // There is no return here: after SkipWithError the loop below runs no iteration, and
        // control still reaches the shutdown at the end.
        state.SkipWithError("the headset did not start");
    }
    const auto datagram = test::QtilDeviceModel::event({16, 240, 2, 1});
    std::vector<double> micros;
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        hid.push_event(datagram);
        // The wait is for the running total: the third iteration needs at least three
        // notifications. One event is in flight at a time, as the next is pushed only after this
        // wait.
        if (!listener->wait(listener->notifications, ++sent)) {
            state.SkipWithError("no callback");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - t0).count());
    }
    state.counters["p50_us"] = percentile(micros, 50);
    state.counters["p99_us"] = percentile(micros, 99);
    // Tracking stops first, then the devices shut down, and the listener goes last, so it stays
    // registered throughout. A failed iteration leaves by break and passes here too.
    enumerator->stop_device_tracking();
    enumerator->shutdown_devices();
    enumerator->remove_listener(listener);
}
// With 500 full samples the p99 index is 500 * 99 / 100 = 495, the fifth largest.
BENCHMARK(EventToListenerCallback)->UseRealTime()->Iterations(500);

void ValidatePerReport(benchmark::State& state) {
    std::vector<std::uint8_t> report(64, 0);
    const std::uint8_t header[] = {0x01, 0xEB, 0xFE, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00};
    // The header fills bytes 0 to 10. Byte 11 takes the checksum, byte 12 stays 0 and the ten
    // payload bytes follow from 13 to 22.
    std::memcpy(report.data(), header, sizeof header);
    for (std::size_t i = 0; i < 10; ++i) {
        report[13 + i] = static_cast<std::uint8_t>(i * 7);
    }
    // Must come after the payload is filled, since it is computed over those ten bytes.
    report[11] = crc8(report.data() + 13, 10);
    const auto a0 = allocations.load();
    for (auto _ : state) {
        const QtilReceivedPacket packet(BufferView(report.data(), report.size()));
        benchmark::DoNotOptimize(packet.validate());
        benchmark::DoNotOptimize(packet.get_payload());
    }
    // Covers everything allocated during the loop, divided by the iterations; the floor of 1
    // avoids dividing by zero.
    state.counters["allocs_per_report"] =
        static_cast<double>(allocations.load() - a0) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}
BENCHMARK(ValidatePerReport);

void FramingBesideCopy(benchmark::State& state) {
    // A datagram's worth of bytes with delimiters and escape bytes among them.
    std::vector<std::uint8_t> data(256);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The delimiter wins where both rules apply, as at i = 0. In 256 bytes the rules place 16
        // delimiters (0, 17, up to 255) and 11 escape bytes (23, 46, up to 253); the other bytes
        // hold their own index.
        data[i] = i % 17 == 0 ? qtil_bt_delimiter : (i % 23 == 0 ? qtil_bt_escape : static_cast<std::uint8_t>(i));
    }
    std::vector<std::uint8_t> escaped, unescaped, copy(data.size());
    // Capacity for 2 * 256 + 2 = 514 bytes is taken before timing starts. clear() keeps it, so
    // output within that size needs no allocation in the timed spans.
    escaped.reserve(2 * data.size() + 2);
    unescaped.reserve(data.size());
    double escape_ns = 0, unescape_ns = 0, copy_ns = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        escaped.clear();
        qtil_bt_escape_frame(data, false, escaped);
        const auto t1 = clock_type::now();
        unescaped.clear();
        // The frame is passed without its last byte. This relies on the escape step just before,
        // since size() - 1 needs a non-empty frame.
        qtil_bt_unescape_frame(std::span<const std::uint8_t>(escaped).first(escaped.size() - 1), unescaped);
        const auto t2 = clock_type::now();
        std::memcpy(copy.data(), data.data(), data.size());
        // A compiler barrier between the copy and the clock reading that ends its span.
        benchmark::ClobberMemory();
        const auto t3 = clock_type::now();
        escape_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        unescape_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        copy_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    const double n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["escape_ns"] = escape_ns / n;
    state.counters["unescape_ns"] = unescape_ns / n;
    state.counters["copy_ns"] = copy_ns / n;
    // Ratios of the summed times, so the iteration count cancels out: 900 ns of escaping against
    // 30 ns of copying gives 30 however many iterations ran.
    state.counters["escape_vs_copy"] = escape_ns / std::max(1e-9, copy_ns);
    state.counters["unescape_vs_copy"] = unescape_ns / std::max(1e-9, copy_ns);
}
BENCHMARK(FramingBesideCopy);

}  // namespace
