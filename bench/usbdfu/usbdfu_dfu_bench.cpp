// A whole DFU update through the driver: the device library's updater over the driver's
// firmware-update link, the driver's class requests on the simulated bus, a simulated DFU
// device behind them paced as a real full-speed device (64-byte control packets, one per
// 1 ms frame; each 1 KiB block programmed in the 5 ms its status answer gives, a 50 ms
// manifestation, whatever comes sooner stalled). The same update straight to the device's
// USB handle runs in the same program. Each reports the transfer's payload bytes per
// second, the rate the device's times allow and the ratio of the two (goal: at least 0.95),
// the finish (the updater's fixed 6 s wait after the download) and the manifestation apart,
// each beside its budget, and the whole update's ratio; the driver's run also the ratio of
// its transfer time to the direct one's. Whatever waits, waits asleep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "dci/common/device.h"
#include "dci/io/usb_io.h"
#include "dci/update/dfu_updater.h"
#include "dci/update/silent_update_listener.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"
#include "platform/sim/simulated_usb_bus.h"
#include "platform/sim/temp_folder.h"
#include "platform/sim/virtual_dfu_device.h"
#include "platform/wdm/names.h"
#include "full_speed_dfu.h"
#include "usb_dfu_transport.h"
#include "usbdfu/driver.h"
#include "usbdfu/dongle_device.h"
#include "usbdfu/port/driver_usb_io.h"

using namespace ulvor;
using namespace ulvor::platform::wdm;
using ulvor::platform::sim::SimulatedDongle;
using ulvor::platform::sim::VirtualDfuDevice;

namespace {

using dci::testing::kFullSpeedBlock;
constexpr std::size_t kBlocks = 64;
const auto kBudget = dci::testing::full_speed_phase_budgets(kBlocks);

// Runs one update with `transport` making the transport for each (re-)enumeration;
// returns its phases, or nothing when it failed.
template <typename MakeTransport>
std::optional<dci::testing::dfu_phases_t> update(VirtualDfuDevice& dfu, const std::vector<std::uint8_t>& payload, MakeTransport transport) {
  const auto image = dci::testing::make_dfu_image(payload, 0xFFFF, 0xFFFF);
  dci::retry_counters_t counters{dci::fwu_state_e::InProgress};
  dci::UpdateProgress progress(nullptr, std::make_shared<dci::testing::SilentUpdateListener>());
  dci::DfuUpdater updater(counters, progress, image);
  updater.set_transport(transport());
  dci::testing::DfuPhaseClock clock;
  clock.start();
  for (int r = updater.run();; r = updater.run()) {
    clock.step(updater.stage());
    if (r == dci::DfuUpdater::kFinished) break;
    if (r == dci::DfuUpdater::kWaitForReenumeration) updater.set_transport(transport());
  }
  const bool good = counters.state == dci::fwu_state_e::Succeeded && dfu.image() == payload && dfu.manifested() &&
                    dfu.early_requests() == 0;
  if (!good) return std::nullopt;
  return clock.phases();
}

double g_direct_transfer_seconds = 0;

void report(benchmark::State& state, const char* path, const dci::testing::dfu_phases_t& mean) {
  state.counters["payload_Bps"] = static_cast<double>(kFullSpeedBlock * kBlocks) / mean.transfer.count();
  state.counters["budget_Bps"] = static_cast<double>(kFullSpeedBlock * kBlocks) / kBudget.transfer.count();
  state.counters["budget_ratio"] = kBudget.total().count() / mean.total().count();
  dci::testing::report_phases(state, mean, kBudget);
  fmt::print("DFU update {}: transfer {:.3f} s (budget {:.3f} s, ratio {:.3f}, goal: at least 0.95), finish wait {:.3f} "
             "s (budget {:.3f} s), manifestation {:.3f} s (budget {:.3f} s), whole {:.3f}\n",
             path, mean.transfer.count(), kBudget.transfer.count(), kBudget.transfer.count() / mean.transfer.count(),
             mean.finish.count(), kBudget.finish.count(), mean.manifest.count(), kBudget.manifest.count(),
             kBudget.total().count() / mean.total().count());
}

dci::testing::dfu_phases_t mean_of(const dci::testing::dfu_phases_t& sum, double n) {
  return {sum.transfer / n, sum.finish / n, sum.manifest / n};
}

void add(dci::testing::dfu_phases_t& sum, const dci::testing::dfu_phases_t& p) {
  sum.transfer += p.transfer;
  sum.finish += p.finish;
  sum.manifest += p.manifest;
}

void DfuUpdateStraightToTheDevice(benchmark::State& state) {
  const std::vector<std::uint8_t> payload(kFullSpeedBlock * kBlocks, 0x5A);
  dci::testing::dfu_phases_t sum;
  for (auto _ : state) {
    auto dfu = VirtualDfuDevice::create(dci::testing::full_speed_dfu_device());
    const auto phases = update(*dfu, payload, [&] {
      return std::make_unique<dci::testing::UsbDfuTransport>(
          std::make_unique<dci::PUSBIO>(dfu->open(), dci::kDfuInterfaceClass, dci::kDfuInterfaceSubclass));
    });
    if (!phases) {
      state.SkipWithError("the update failed or spoke to the device too soon");
      return;
    }
    add(sum, *phases);
  }
  const auto mean = mean_of(sum, static_cast<double>(state.iterations()));
  g_direct_transfer_seconds = mean.transfer.count();
  report(state, "straight to the device", mean);
}
BENCHMARK(DfuUpdateStraightToTheDevice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void DfuUpdateThroughTheDriver(benchmark::State& state) {
  platform::sim::TempFolder root{"usbdfu-dfu-bench"};
  platform::registry::ScopedRegistryRoot registry_root{root.path()};
  const std::vector<std::uint8_t> payload(kFullSpeedBlock * kBlocks, 0x5A);
  dci::testing::dfu_phases_t sum;
  bool failed = false;
  for (auto _ : state) {
    usbdfu::UsbDfuDriver driver;
    driver.driver_entry("\\Services\\UsbDfu64");
    auto dfu = VirtualDfuDevice::create(dci::testing::full_speed_dfu_device());
    std::shared_ptr<usbdfu::DongleDevice> device;
    driver.add_device(SimulatedDongle::create_dfu(dfu), "USB\\VID_1395&PID_0074\\bench", device);
    call_and_wait(*device, Request::create(Major::Pnp, pnp::START_DEVICE));
    const auto phases = update(*dfu, payload, [&] {
      return std::make_unique<dci::testing::UsbDfuTransport>(std::make_unique<usbdfu::port::DriverUSBIO>(
          usbdfu::port::dfu_link_name(driver.fd_name(), 0), dci::kDfuInterfaceClass, dci::kDfuInterfaceSubclass));
    });
    call_and_wait(*device, Request::create(Major::Pnp, pnp::REMOVE_DEVICE));
    if (!phases) {
      state.SkipWithError("the update failed or spoke to the device too soon");
      failed = true;
      break;
    }
    add(sum, *phases);
  }
  if (failed) return;
  const auto mean = mean_of(sum, static_cast<double>(state.iterations()));
  report(state, "through the driver", mean);
  if (g_direct_transfer_seconds > 0) state.counters["vs_direct"] = mean.transfer.count() / g_direct_transfer_seconds;
}
BENCHMARK(DfuUpdateThroughTheDriver)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
