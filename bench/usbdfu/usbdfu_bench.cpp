// The dongle driver on the simulated bus: ACL data through parked reads (the bus
// answering 1021-byte packets), an HCI event round trip, a cancel storm, and isochronous
// requests from their set-up to their completion (each well under a millisecond).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/simulated_usb_bus.h"
#include "platform/wdm/names.h"
#include "usbdfu/codes.h"
#include "usbdfu/driver.h"
#include "usbdfu/dongle_device.h"

using namespace ulvor;
using namespace ulvor::platform;
using namespace ulvor::platform::wdm;

namespace {

struct Dongle {
  Dongle() {
    registry_root.emplace(root);
    driver.driver_entry("\\Services\\UsbDfu64");
    bus = sim::SimulatedDongle::create(sim::SimulatedDongle::bluecore_script());
    driver.add_device(bus, "USB\\bench", device);
    call_and_wait(*device, Request::create(Major::Pnp, pnp::START_DEVICE));
    call_and_wait(*device, Request::create(Major::Create));
  }
  ~Dongle() {
    call_and_wait(*device, Request::create(Major::Pnp, pnp::REMOVE_DEVICE));
    registry_root.reset();
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root = std::filesystem::temp_directory_path() / ("usbdfu-bench-" + std::to_string(::getpid()));
  std::optional<registry::ScopedRegistryRoot> registry_root;
  usbdfu::UsbDfuDriver driver;
  std::shared_ptr<sim::SimulatedDongle> bus;
  std::shared_ptr<usbdfu::DongleDevice> device;
};

RequestPtr control(std::uint32_t code, std::uint32_t out) {
  auto r = Request::create(Major::DeviceControl);
  r->control_code = code;
  r->output_length = out;
  r->system_buffer.resize(out);
  return r;
}

void AclThroughParkedReads(benchmark::State& state) {
  Dongle d;
  const std::vector<std::uint8_t> packet(1021, 0x5A);
  std::vector<std::uint8_t> area(1021);
  d.device->call(control(usbdfu::IOCTL_READ_ACL_DATA, 0));
  for (auto _ : state) {
    auto read = Request::create(Major::Read);
    read->data = area;
    d.device->call(read);
    d.bus->wait_pending(0x82, 1);
    d.bus->send_in(0x82, packet);
    read->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1021);
}
BENCHMARK(AclThroughParkedReads);

void HciEventRoundTrip(benchmark::State& state) {
  Dongle d;
  const std::vector<std::uint8_t> event{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  std::vector<double> round_trips;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto read = control(usbdfu::IOCTL_READ_HCI_EVENT, 128);
    d.device->call(read);
    d.bus->wait_pending(0x81, 1);
    d.bus->send_in(0x81, event);
    read->wait();
    round_trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  // The median and the 99th percentile of the round trips, in microseconds.
  std::sort(round_trips.begin(), round_trips.end());
  const auto at = [&](double q) { return round_trips[static_cast<std::size_t>(q * static_cast<double>(round_trips.size() - 1))]; };
  if (!round_trips.empty()) {
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
  }
}
BENCHMARK(HciEventRoundTrip);

void CancelStormOf1000(benchmark::State& state) {
  Dongle d;
  for (auto _ : state) {
    std::vector<RequestPtr> parked;
    parked.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
      auto r = control(usbdfu::IOCTL_READ_HCI_EVENT, 128);
      d.device->call(r);
      parked.push_back(r);
    }
    for (auto& r : parked) r->cancel();
    for (auto& r : parked) r->wait();
  }
}
BENCHMARK(CancelStormOf1000);

RequestPtr control_in(std::uint32_t code, std::vector<std::uint8_t> in, std::uint32_t out) {
  auto r = control(code, out);
  r->input_length = static_cast<std::uint32_t>(in.size());
  in.resize(std::max<std::size_t>(in.size(), out));
  r->system_buffer = std::move(in);
  return r;
}

// The cut and split of a request into sub-requests alone.
void IsochronousPlan(benchmark::State& state) {
  const auto length = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(usbdfu::plan_isochronous(length, 49, false));
}
BENCHMARK(IsochronousPlan)->Arg(147)->Arg(2 * 255 * 49);

// A write with the 49-byte packets of alternate setting 5, from the device control to its
// completion by the bus: 3 packets (a SCO frame's size), and the most a full-speed request
// takes (two sub-requests of 255 packets). The bus keeps every transfer it saw, so the
// large one runs a fixed number of times.
void IsochronousWriteSetUpAndCompletion(benchmark::State& state) {
  Dongle d;
  call_and_wait(*d.device, control_in(usbdfu::IOCTL_SELECT_SCO_ALT_SETTING, {5, 0, 0, 0}, 0));
  const std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)), 0x33);
  for (auto _ : state) {
    auto write = control_in(usbdfu::IOCTL_ISOCH_WRITE, frame, 0);
    d.device->call(write);
    write->wait();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(IsochronousWriteSetUpAndCompletion)->Arg(147)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsochronousWriteSetUpAndCompletion)->Arg(2 * 255 * 49)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A read of two 49-byte packets, from the device control to its completion once the
// dongle has sent the bytes.
void IsochronousReadSetUpAndCompletion(benchmark::State& state) {
  Dongle d;
  call_and_wait(*d.device, control_in(usbdfu::IOCTL_SELECT_SCO_ALT_SETTING, {5, 0, 0, 0}, 0));
  // Reads run once a write has.
  auto first = control_in(usbdfu::IOCTL_ISOCH_WRITE, std::vector<std::uint8_t>(49, 0), 0);
  d.device->call(first);
  first->wait();
  const std::vector<std::uint8_t> bytes(98, 0x44);
  for (auto _ : state) {
    auto read = control(usbdfu::IOCTL_ISOCH_READ, 98);
    d.device->call(read);
    d.bus->wait_pending(0x83, 1);
    d.bus->send_in(0x83, bytes);
    read->wait();
  }
}
BENCHMARK(IsochronousReadSetUpAndCompletion)->Unit(benchmark::kMicrosecond);

}  // namespace
