// A UI client's frame text run to its end as the client handler runs it: parsed,
// validated, dispatched to its command's handler and answered, with the SDK core's own
// UI interface behind it (no softphones, no headsets) and its settings store on a folder
// of the run's own, so that what a client sets is checked and kept. No exception leaves
// the handler.

#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "SdkHost/CCoreUIInterface.h"
#include "UiBridge/CULClientHandler.h"
#include "UiBridge/CUiBridgeFactory.h"

namespace {

using Handler = talv_sdk::uibridge::CULClientHandler<websocketpp::config::asio_tls>;

struct Fixture {
  Fixture() {
    auto factory = talv_sdk::uibridge::CUiBridgeFactory::CreateUiBridgeFactoryInstance(nullptr, 0);
    folder = (std::filesystem::temp_directory_path() / "ulvor-fuzz-settings-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) std::abort();
    store = std::make_shared<talv::callcontrol::sdk::CoreSettingsStore>(
        std::filesystem::path(folder) / talv::callcontrol::sdk::kCoreSettingsFileName, nullptr);
    store->Load();
    core = std::make_shared<talv::callcontrol::sdk::CCoreUIInterface>(nullptr, nullptr, store);
    factory->RegisterUIInterface(core);
    client = std::make_shared<Handler>(websocketpp::connection_hdl{}, "fuzz", nullptr);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::shared_ptr<talv::callcontrol::sdk::CoreSettingsStore> store;
  std::shared_ptr<talv::callcontrol::sdk::CCoreUIInterface> core;
  std::shared_ptr<Handler> client;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  f.client->HandleJsonMessage(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
