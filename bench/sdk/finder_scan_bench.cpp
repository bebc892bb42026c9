// One scan of the installed-softphone finder: 60 softphone table entries against 800
// installed applications spread over both uninstall views and the user's key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "SoftphoneHub/CSPAdapterFactory.h"
#include "SoftphoneHub/InstalledSPFinder.h"
#include "SoftphoneHubTestSupport/HeldScanTicker.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "platform/registry/registry.h"
#include "platform/registry/scoped_root.h"

namespace {

using namespace talv_sdk::softphone_hub;
namespace reg = ulvor::platform::registry;
namespace fs = std::filesystem;

constexpr int kTableEntries = 60;
constexpr int kInstalledApplications = 800;
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class NullListener : public IInstalledSPListener, public ISPAdapterListener {
 public:
  void DefaultSoftphoneConnected() override {}
  void InstalledSoftphoneNotice(const std::string&, const std::string&) override {}
  void InstalledSoftphonesChanged() override {}
  void NotifyTcpPortChanged(int) override {}
  void UpdateSPLoginStatus(const std::string&, const std::string&, const std::string&, bool) override {}
};

void writeRegistry() {
  for (int i = 0; i < kInstalledApplications; ++i) {
    const reg::View view = i % 8 < 3 ? reg::View::Bits32 : reg::View::Bits64;
    const reg::Hive hive = i % 8 == 7 ? reg::Hive::CurrentUser : reg::Hive::LocalMachine;
    auto key = reg::Key::create(hive, std::string(kUninstall) + "\\{app-" + std::to_string(i) + "}", view);
    // Every tenth application is a softphone of the table; the rest are other programs.
    const std::string name = i % 10 == 0 ? "Softphone " + std::to_string(i / 10) + " Desktop"
                                         : "Application Suite " + std::to_string(i);
    key.setString("DisplayName", name);
    key.setString("DisplayVersion", "1." + std::to_string(i));
    key.setString("Publisher", "Vendor " + std::to_string(i % 37));
    key.setString("DisplayIcon", "C:/Program Files/App/app.exe,0");
  }
}

SoftphoneTable makeTable() {
  SoftphoneTable table;
  for (int i = 0; i < kTableEntries; ++i) table[i + 1] = {{"Softphone " + std::to_string(i) + " ", "Vendor"}};
  return table;
}

void BM_FinderScan(benchmark::State& state) {
  const fs::path root = fs::temp_directory_path() / ("ulvor-finder-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  ::setenv("PROGRAMDATA", (root / "ProgramData").c_str(), 1);
  std::optional<reg::ScopedRegistryRoot> registryRoot{root / "Registry"};
  writeRegistry();

  NullListener listener;
  // The scan is measured, not the web softphones' listener: the hub makes its factory without one.
  talv_sdk::websoftphonebridge::CWSPBFactoryImpl::SetListenerPorts(talv_sdk::websoftphonebridge::ListenerPorts::None());
  auto factory = std::make_shared<CSPAdapterFactory>(nullptr, 0, listener, 0);
  auto ticker = std::make_shared<hub_test::HeldScanTicker>();
  auto finder = InstalledSPFinder::GetInstance(&listener, factory, 1000, false, makeTable(), nullptr, ticker);
  ticker->WaitForFirstScan();
  for (auto _ : state) finder->ScanInstalledSoftphones();
  state.counters["listed"] = static_cast<double>(finder->CopyInstalledSoftphones().size());

  InstalledSPFinder::ReleaseInstance();
  factory->DestroyFactory();
  registryRoot.reset();
  fs::remove_all(root);
}
BENCHMARK(BM_FinderScan)->Unit(benchmark::kMillisecond);

}  // namespace
