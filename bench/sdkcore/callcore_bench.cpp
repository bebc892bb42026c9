// A headset button through the call-control core: one input report of a simulated headset
// (behind the device library's HID I/O and call control) until the softphone adapter's
// listener is called, beside the same report read by a bare reader that hands it to a
// callback, alternated in one loop. Counters: both latencies' p50 and p99 and the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "SdkCallCore/CSdkCallCore.h"
#include "dci/common/device_listener.h"
#include "dci/device/call_control.h"
#include "dci/io/pdevice_io.h"
#include "platform/sim/virtual_hid_device.h"
#include "stub_device.h"

namespace {

using namespace talv::callcontrol::sdk;
using Clock = std::chrono::steady_clock;
using ulvor::platform::sim::VirtualHidDevice;

// Bounds the wait for the headset to connect and the wait for each button press, so a lost event
// ends the run as a skipped benchmark instead of hanging it.
constexpr auto kWaitLimit = std::chrono::seconds(5);

// Report 2: hook and redial buttons, then the off-hook and ring lights.
const std::vector<std::uint8_t> kDescriptor = {
    0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x06, 0x13, 0xFF, 0x09, 0x20, 0x09, 0x24, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x02, 0x81, 0x02, 0x95, 0x06, 0x81, 0x01, 0x85, 0x02, 0x06, 0x95, 0xFF, 0x09,
    0x17, 0x09, 0x18, 0x95, 0x02, 0x91, 0x02, 0x95, 0x06, 0x91, 0x01, 0xC0,
};
// The second of the two one-bit buttons in report 2, hence bit 1. A press is pushed as the bytes
// {0x02, 0x02}, report id then button bits, and a release as {0x02, 0x00}.
constexpr std::uint8_t kRedial = 0x02;

// Both measured paths open their device here, so the cost of the HID I/O and the call control is
// in both latencies and the ratio shows what the core adds. The returned object owns the I/O
// object, which in turn owns the handle. A failed open gives null and the error code is dropped.
std::unique_ptr<ulvor::dci::CallControl> openCallControl(const std::shared_ptr<VirtualHidDevice>& hid) {
  std::error_code error;
  auto handle = hid->open(error);
  if (!handle) return nullptr;
  return std::make_unique<ulvor::dci::CCallControl>(std::make_unique<ulvor::dci::PDeviceIO>(std::move(handle), false), 2,
                                                    2, false);
}

class BenchHeadset : public ulvor::dci::test::StubDevice {
 public:
  std::string get_instance_id() override { return "bench"; }
  bool supports_callcontrol() override { return true; }
  std::unique_ptr<ulvor::dci::CallControl> create_callcontrol_interface() override { return openCallControl(hid); }
  // Public because the benchmark loop pushes its reports into the same simulated device that the
  // core reads through create_callcontrol_interface.
  std::shared_ptr<VirtualHidDevice> hid = VirtualHidDevice::create(kDescriptor);
};

// Hands the core exactly one headset. The device is announced from inside add_listener, on the
// caller's thread, and that is the sole way it gets there: enumerate_devices returns an empty list
// and tracking does nothing.
class OneDevice : public ulvor::dci::DeviceEnumerator {
 public:
  explicit OneDevice(std::shared_ptr<ulvor::dci::Device> device) : device_(std::move(device)) {}
  void add_listener(std::shared_ptr<ulvor::dci::DeviceListener> listener) override { listener->device_added(device_); }
  void remove_listener(std::shared_ptr<ulvor::dci::DeviceListener> listener) override { listener->device_removed(device_); }
  void clear_listeners() override {}
  std::list<std::shared_ptr<ulvor::dci::CDevice>> enumerate_devices(std::shared_ptr<ulvor::dci::DeviceFilter>) override {
    return {};
  }
  void start_device_tracking(std::shared_ptr<ulvor::dci::DeviceFilter>) override {}
  void stop_device_tracking() override {}
  void shutdown_devices() override {}

 private:
  std::shared_ptr<ulvor::dci::Device> device_;
};

// Counts arrivals and lets the loop wait for the next one.
class Arrivals {
 public:
  void arrive() {
    {
      // Count and time change under one lock, so a waiter that sees the new count also reads the
      // time that belongs to it. The stamp is taken on the delivering thread, which keeps the
      // wake-up of the benchmark thread out of the latency.
      std::lock_guard lock(mutex_);
      ++count_;
      at_ = Clock::now();
    }
    cv_.notify_all();
  }
  // The time of the arrival after `seen`, or none within the limit.
  std::optional<Clock::time_point> waitBeyond(long seen) {
    std::unique_lock lock(mutex_);
    // An arrival before the wait begins is not lost, because the count is compared and not the
    // notification: with `seen` 4 and a count already at 5 this returns at once.
    if (!cv_.wait_for(lock, kWaitLimit, [&] { return count_ > seen; })) return std::nullopt;
    return at_;
  }
  long count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long count_ = 0;
  Clock::time_point at_;
};

class RedialListener : public ICallControlListener {
 public:
  explicit RedialListener(Arrivals& arrivals) : arrivals_(arrivals) {}
  void LoginStatusChanged(LoginStatus) override {}
  void HeadsetAvailable(const HeadsetInfoSt&) override {}
  void HeadsetRemoved(const HeadsetInfoSt&) override {}
  // Called by the core while the benchmark thread polls the flag, hence the atomic.
  void HeadsetConnected(const HeadsetInfoSt&) override { connected = true; }
  void HeadsetDisconnected(const HeadsetInfoSt&) override {}
  void AcceptCall(const std::string&) override {}
  void HoldCall(const std::string&) override {}
  void ResumeCall(const std::string&) override {}
  void EndCall(const std::string&) override {}
  void RejectCall(const std::string&) override {}
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool) override {}
  void OffHook(const std::string&) override {}
  void Redial(const std::string&) override { arrivals_.arrive(); }
  void ResponseSystemInformation(const std::string&, const std::string&) override {}
  std::atomic<bool> connected{false};

 private:
  // Not owned: the Arrivals object has to outlive the last Redial call.
  Arrivals& arrivals_;
};

// Sorts its own copy, so the caller's samples keep their order. The index is rounded down: with 10
// samples p50 gives 4.5 and takes index 4, p99 gives 8.91 and takes index 8, the second largest.
double percentileUs(std::vector<Clock::duration> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return std::chrono::duration<double, std::micro>(samples[index]).count();
}

void BM_HeadsetButtonToSoftphoneBesideBareReader(benchmark::State& state) {
  auto headset = std::make_shared<BenchHeadset>();
  auto core = std::make_shared<CSdkCallCore>(nullptr, [headset] { return std::make_shared<OneDevice>(headset); });
  core->Start();
  Arrivals viaCore;
  auto listener = std::make_shared<RedialListener>(viaCore);
  auto object = core->CreateCallControl(CallControlKind::Plain, {"Bench", "", ""}, listener, nullptr);
  object->GetSoftphoneEventHandler()->SoftphoneLoggedIn();

  // The bare path: the same kind of device and call control, a reader and a callback.
  auto bareHid = VirtualHidDevice::create(kDescriptor);
  auto bareControl = openCallControl(bareHid);
  Arrivals bare;
  std::jthread reader([&] {
    std::uint8_t value = 0;
    // Runs until the first result other than Success, which the cancel() after the loop brings
    // about. Release reports have the redial bit clear and so do not count as arrivals.
    while (bareControl->receive_value(value, std::chrono::milliseconds(0)) == ulvor::dci::result_e::Success) {
      if (value & kRedial) bare.arrive();
    }
  });

  const auto ready = Clock::now() + kWaitLimit;
  while (!listener->connected && Clock::now() < ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<Clock::duration> pathSamples, bareSamples;
  // A headset that never connected is handled like a lost press: the loop is left at once, but the
  // teardown below still runs before the benchmark is marked as skipped.
  bool failed = !listener->connected;
  for (auto _ : state) {
    if (failed) break;
    // Read before the push. Read afterwards, the count could already include this press, and the
    // wait would run into its limit.
    auto seen = viaCore.count();
    auto start = Clock::now();
    headset->hid->push_input({0x02, kRedial});
    const auto coreAt = viaCore.waitBeyond(seen);
    // Lets the button go, so that the next iteration is a new press. The arrival time is already
    // taken, so the release adds nothing to this sample.
    headset->hid->push_input({0x02, 0x00});
    seen = bare.count();
    const auto bareStart = Clock::now();
    bareHid->push_input({0x02, kRedial});
    const auto bareAt = bare.waitBeyond(seen);
    bareHid->push_input({0x02, 0x00});
    if (!coreAt || !bareAt) {
      failed = true;
      break;
    }
    pathSamples.push_back(*coreAt - start);
    bareSamples.push_back(*bareAt - bareStart);
  }
  // Must come before the join: the reader's lambda does not look at the jthread's stop token, so
  // without the cancel the join could wait forever.
  bareControl->cancel();
  reader.join();
  object.reset();
  core->Stop();
  if (failed) {
    state.SkipWithError("a button press did not arrive");
    return;
  }
  state.counters["core_p50_us"] = percentileUs(pathSamples, 0.50);
  state.counters["core_p99_us"] = percentileUs(pathSamples, 0.99);
  state.counters["bare_p50_us"] = percentileUs(bareSamples, 0.50);
  state.counters["bare_p99_us"] = percentileUs(bareSamples, 0.99);
  const double bareP50 = percentileUs(bareSamples, 0.50), bareP99 = percentileUs(bareSamples, 0.99);
  state.counters["p50_ratio"] = bareP50 > 0 ? percentileUs(pathSamples, 0.50) / bareP50 : 0;
  state.counters["p99_ratio"] = bareP99 > 0 ? percentileUs(pathSamples, 0.99) / bareP99 : 0;
}
// Wall time, because the work happens on other threads. The time per iteration covers both paths
// together; the separate latencies are in the counters.
BENCHMARK(BM_HeadsetButtonToSoftphoneBesideBareReader)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
