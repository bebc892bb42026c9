// n = 1, 20 and 50 Quelb busylights plugged at once into the running agent (UI router, UI
// server, core, device hub, bridge and the enumerator with the real device factory; each
// busylight simulated byte for byte behind the scripted source), with a UI client on the
// agent's TLS websocket: the device-list frames (2002) it receives, their bytes and list
// entries, and the time until one frame lists all n. Beside it, the device library alone
// finding the same simulated busylights until each has its details, the floor the agent
// stands on. Prints the ratio (goal: at most 2 at 50) and the bytes per device (goal: flat).

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcTestSupport.h"
#include "TempDir.h"
#include "UiMsgRouter/AppMessageHandlerFactory.h"
#include "UiMsgRouter/CAppMessageHandler.h"
#include "bridge/CDevBridge.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/common/product_ids.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/registry/device_registry.h"
#include "discovery_fixture.h"
#include "AgentCallControl/ScriptedCallControl.h"
#include "quelb_simulator.h"

namespace {

using namespace ulvor::ulvorlink;
using namespace ulvor::ulvorlink::testing;
namespace dci = ulvor::dci;

class QuietLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
  bool isLogged(int) const override { return false; }
};

std::string serialOf(int i) { return fmt::format("QB{:014d}", i); }

// The busylights and their records for the scripted source.
struct Busylights {
  explicit Busylights(int n) {
    for (int i = 0; i < n; ++i) {
      auto& sim = *simulators.emplace_back(
          std::make_unique<dci::testing::QuelbSimulator>(serialOf(i), std::array<std::uint8_t, 3>{1, 0, 3}));
      dci::scripted_interface_t r;
      r.kind = dci::scripted_interface_t::kind_e::hid;
      r.id = "quelb-" + std::to_string(i);
      r.device_group = "G-" + serialOf(i);
      r.port_path = fmt::format("1-{}", i + 1);
      r.hardware_id.vendor_id = dci::ulvor_vendor_id;
      r.hardware_id.product_id = dci::quelb_product_ids[0];
      r.hardware_id.vendor_name = "Ulvor";
      r.hardware_id.product_name = "Busylight";
      r.hardware_id.serial_number = serialOf(i);
      r.usages = {{0xFF00, 0x0001}};
      r.create_raw_io = [&sim]() -> std::unique_ptr<dci::RawDeviceIO> { return sim.open_io(); };
      r.create_hid_io = [&sim]() -> std::unique_ptr<dci::HIDDeviceIO> { return sim.open_io(); };
      records.push_back(r);
    }
  }
  std::vector<std::unique_ptr<dci::testing::QuelbSimulator>> simulators;
  std::vector<dci::scripted_interface_t> records;
};

// How many of the n busylights a 2002 frame lists; -1 when the text is no 2002 frame.
int listedIn(const std::string& text, int n) {
  std::error_code ec;
  const auto frame = web::json::value::parse(text, ec);
  if (ec || !frame.is_object() || !frame.has_field("MessageID") || frame.at("MessageID").as_integer() != 2002) return -1;
  if (!frame.has_field("Data") || !frame.at("Data").has_field("DeviceDetails")) return 0;
  const auto devices = frame.at("Data").at("DeviceDetails").as_string();
  int listed = 0;
  for (int i = 0; i < n; ++i) listed += devices.find(serialOf(i)) != std::string::npos ? 1 : 0;
  return listed;
}

// The peer: the device library alone finding the same busylights until it has told its
// listener each one's details (the event the agent's bridge acts on; a device's serial is
// there from its USB record before its details are read, so it tells nothing); its
// seconds, or a negative value when it did not tell them all. Both sides wait for their
// events: neither figure holds a polling period.
double foundByTheDeviceLibrary(int n) {
  Busylights lights(n);
  dci::test::Discovery d;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& r : lights.records) d.source->plug(r);
  d.start();
  const auto detailed = [&] {
    std::set<const dci::Device*> devices;
    for (const auto& e : d.listener->events())
      if (e.kind == "details") devices.insert(e.device.get());
    return devices.size();
  };
  const auto until = start + std::chrono::seconds(60);
  bool found = false;
  // A device may tell its details more than once: the wait goes on until n devices have.
  for (std::size_t events = static_cast<std::size_t>(n); !found && std::chrono::steady_clock::now() < until; ++events)
    found = d.listener->wait_for("details", events) && detailed() >= static_cast<std::size_t>(n);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return found ? seconds : -1;
}

void BM_PluggedIntoTheAgent(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const double peer = foundByTheDeviceLibrary(n);
    Busylights lights(n);
    TempDir root(true);
    ipc::writeSelfSignedCertificate(root.path() / "Ulvor" / "Secure");
    const std::string port = freePort();
    auto settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"},
                                           {kSettingServerPort, port},
                                           {kSettingClientIp, "127.0.0.1"},
                                           {kSettingClientPort, port},
                                           {kSettingClientCaFile, (root.path() / "Ulvor" / "Secure" / kCertificateFileName).string()}},
        (root.path() / "Ulvor" / "Ulvorlink").string());
    std::atomic<dci::ScriptedInterfaceEnumerator*> source{nullptr};
    dciDeviceDetails::getInstance()->clear();
    const CDevBridge::EnumeratorFactory makeEnumerator =
        [&source](const dci::DeviceEnumerator::configuration_t& configuration) {
          auto scripted = std::make_unique<dci::ScriptedInterfaceEnumerator>();
          source = scripted.get();
          std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
          sources.push_back(std::move(scripted));
          return std::make_shared<dci::CDeviceEnumerator>(configuration, std::move(sources),
                                                          dci::make_device_factory({}, configuration.family_settings));
        };
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubImpl::useAsDeviceHub();
    CallCtlModuleFactory::useModule<ScriptedCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    AppMessageHandlerFactory::ILoadIoCContainerAppMessageHandler();
    auto builder = IOCCManager::GetIOCBuilder();
    // The bridge makes its enumerator over the scripted discovery source.
    builder
        ->registerInstanceFactory<CDevBridge>(
            [makeEnumerator](ioc::Container&) { return std::make_shared<CDevBridge>(makeEnumerator); })
        .as<IDevBridge>()
        .singleInstance();
    builder->registerInstance<ILogHub>(std::make_shared<QuietLogHub>());
    builder->registerInstance<IIpcSettings>(settings);
    IOCCManager::SetIOCContainer(builder->build());
    std::atomic<bool> agentDone{false};
    CAppMessageHandler::setShutdownDoneHandler([&agentDone] { agentDone = true; });
    auto server = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI);
    auto handler = AppMessageHandlerFactory::getAppMessageHandler();
    handler->setCallbackInterface(server->getCommInterface());
    server->start(handler);
    RecordingListener ui;
    std::unique_ptr<IIPCClientInterface> client;
    bool ready = server->waitListening(std::chrono::seconds(20));
    if (ready) {
      client = CIPCFactory::createClientInstance(IPC_CLIENT_TYPE_WS, &ui, settings);
      client->start();
      ready = eventually([&] { return client->IsConnectionReady(); }) && eventually([&] { return source.load() != nullptr; });
    }
    // The frames of the agent's start-up are not the devices'.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t before = ui.messages().size();
    state.ResumeTiming();

    bool listed = false;
    std::chrono::duration<double> toListed{0};
    if (ready) {
      const auto start = std::chrono::steady_clock::now();
      for (const auto& r : lights.records) source.load()->plug(r);
      const auto until = start + std::chrono::seconds(60);
      for (std::size_t looked = before; !listed && std::chrono::steady_clock::now() < until;) {
        if (!ui.waitCount(looked + 1)) continue;
        const auto all = ui.messages();
        for (; !listed && looked < all.size(); ++looked) listed = listedIn(all[looked], n) == n;
      }
      toListed = std::chrono::steady_clock::now() - start;
    }
    state.SetIterationTime(toListed.count());
    state.PauseTiming();
    // What still comes after the list is complete belongs to the same arrivals.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double lists = 0, bytes = 0, entries = 0;
    const auto all = ui.messages();
    for (std::size_t i = before; i < all.size(); ++i) {
      const int in = listedIn(all[i], n);
      if (in < 0) continue;
      ++lists;
      bytes += static_cast<double>(all[i].size());
      entries += in;
    }
    client.reset();
    if (const auto hub = IOCCManager::Resolve<IDeviceHubInterface>()) hub->release();
    IOnExitAgentAsync([] {});
    IWaitForAgentThreadEnd(std::chrono::seconds(20));
    CAppMessageHandler::setShutdownDoneHandler(nullptr);
    server.reset();
    handler.reset();
    IOCCManager::SetIOCContainer(nullptr);
    dciDeviceDetails::getInstance()->clear();
    state.ResumeTiming();
    if (peer < 0) {
      state.SkipWithError("the device library did not find every busylight");
      return;
    }
    if (!ready) {
      state.SkipWithError("the agent's UI server or device handling never came up");
      return;
    }
    if (!listed) {
      state.SkipWithError("no device-list frame ever listed every busylight");
      return;
    }
    state.counters["devices"] = n;
    state.counters["peer_ms"] = peer * 1000;
    state.counters["of_peer"] = toListed.count() / peer;
    state.counters["goal_of_peer"] = 2;
    state.counters["lists"] = lists;
    state.counters["list_entries"] = entries;
    state.counters["bytes"] = bytes;
    state.counters["bytes_per_device"] = bytes / n;
    state.counters["entries_per_device"] = entries / n;
  }
}
BENCHMARK(BM_PluggedIntoTheAgent)->Arg(1)->Arg(20)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
