// An Avaya headset command's round trip to the scripted headset object on a private
// session bus (p50/p99), through the adapter's connection and straight on the interface
// proxy, with the share the connection adds (ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AvayaBridge/AvayaSettings.h"
#include "AvayaBridge/CAvayaConnection.h"
#include "AvayaBridge/HeadSetInterfaceLib.h"
#include "AvayaTestSupport/ScriptedAvayaHeadset.h"
#include "platform/sim/private_dbus.h"

namespace {

using namespace ulvor::platform::com;

void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// A connection that is never attached still carries commands while it holds the
// interface; no listener, no log.
class NoListener : public talv_sdk::avayabridge::IAvayaConnectionListener {
 public:
  void OnConnectionChanged(bool) override {}
  void OnEventReceived(DISPPARAMS*, DISPID) override {}
};

double g_proxyP50 = 0;

void BM_AvayaCommandOnTheProxy(benchmark::State& state) {
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  avaya_test::ScriptedAvayaHeadset headset;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<HeadSetInterfaceLib::IAvayaHeadsetInterface> proxy;
  if (FAILED(CoCreateInstance(HeadSetInterfaceLib::CLSID_AvayaHeadset, nullptr, CLSCTX_ALL,
                              HeadSetInterfaceLib::IID_IAvayaHeadsetInterface, proxy.PutVoid()))) {
    state.SkipWithError("no headset object");
    CoUninitialize();
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(proxy->AcceptCall(7));
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  reportPercentiles(state, us);
  g_proxyP50 = state.counters["p50_us"];
  proxy.Reset();
  CoUninitialize();
}
BENCHMARK(BM_AvayaCommandOnTheProxy)->UseRealTime();

void BM_AvayaCommandThroughTheConnection(benchmark::State& state) {
  ulvor::platform::sim::PrivateDbus bus(ulvor::platform::sim::bus_kind_e::session);
  avaya_test::ScriptedAvayaHeadset headset;
  NoListener listener;
  // The worker's poll sleep is not what is measured; the teardown waits it out.
  talv_sdk::avayabridge::SetAvayaPollInterval(std::chrono::milliseconds(5));
  auto connection = std::make_unique<talv_sdk::avayabridge::CAvayaConnection>(nullptr, &listener);
  // The worker holds the interface once the sink is subscribed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (headset.subscribers() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    connection->SendAvayaData("7", talv_sdk::avayabridge::kCommandAccept);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  reportPercentiles(state, us);
  if (g_proxyP50 > 0) state.counters["ratio_to_proxy_p50"] = state.counters["p50_us"] / g_proxyP50;
  connection->DestroyAvayaConnection();
  talv_sdk::avayabridge::SetAvayaPollInterval(talv_sdk::avayabridge::kAvayaPollInterval);
}
BENCHMARK(BM_AvayaCommandThroughTheConnection)->UseRealTime();

}  // namespace
