// UI round trip over TLS on loopback: one message in, its reply out, through IpcHub's
// server (parse, hand to a handler, serialise the reply, send) and, in the same run,
// through a bare websocketpp TLS echo server. Latencies are taken per round trip; the
// counters give p50/p99 in microseconds, round trips per second, and IpcHub's figures
// as a ratio of the bare server's.
#include "tls_roundtrip.h"

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IOCCManager.h"
#include "IpcHub/CIPCFactory.h"
#include "IpcHub/IIPCMessageHandler.h"
#include "IpcHub/IIPCServerCommIntf.h"
#include "IpcHub/MapIpcSettings.h"
#include "IpcHub/SelfSignedCertificate.h"

namespace {

using namespace ulvor::ulvorlink;
using ulvor::bench::BareEchoServer;
using ulvor::bench::RoundTripClient;

constexpr const char* kRequest = R"({"MessageID":2064,"MessageType":1,"Data":{"deviceid":"bench"}})";

class QuietLogHub : public ILogHub {
 public:
  void log(int, const std::string&, const std::string&) override {}
  void configure() override {}
  bool isLogged(int) const override { return false; }
};

// Replies at once, as the UI router does for a message it only acknowledges (its sendFrame).
class ReplyingHandler : public IIPCMessageHandler {
 public:
  bool ResolveMessage(web::json::value message) override {
    std::vector<std::pair<std::string, web::json::value>> fields;
    fields.reserve(3);
    fields.emplace_back("Data", web::json::value::object());
    fields.emplace_back("MessageID", web::json::value::number(message.at("MessageID").as_integer()));
    fields.emplace_back("MessageType", web::json::value::number(1));
    sender_->SendCallbackfunction(web::json::value::object(std::move(fields)));
    return true;
  }
  bool setCallbackInterface(IIPCServerCommIntf* sender) const override {
    sender_ = sender;
    return true;
  }

 private:
  mutable IIPCServerCommIntf* sender_ = nullptr;
};

// Both servers on loopback for the whole run.
struct Servers {
  Servers() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ipcbench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    ipc::writeSelfSignedCertificate(root / "Secure");
    ioc::ContainerBuilder builder;
    builder.registerInstance<ILogHub>(std::make_shared<QuietLogHub>());
    IOCCManager::SetIOCContainer(builder.build());
    const auto hubPort = ulvor::bench::freeLoopbackPort();
    auto settings = std::make_shared<MapIpcSettings>(
        std::map<std::string, std::string>{{kSettingServerIp, "127.0.0.1"}, {kSettingServerPort, std::to_string(hubPort)}},
        (root / "Ulvorlink").string());
    hub = CIPCFactory::createServerInstance(IPC_SERVER_TYPE_UI, settings);
    handler->setCallbackInterface(hub->getCommInterface());
    hub->start(handler);
    hub->waitListening(std::chrono::seconds(10));
    bare = std::make_unique<BareEchoServer>(root / "Secure" / "local.crt", root / "Secure" / "local.key");
    hubClient = std::make_unique<RoundTripClient>(hubPort);
    bareClient = std::make_unique<RoundTripClient>(bare->port());
  }
  ~Servers() {
    hubClient.reset();
    bareClient.reset();
    hub.reset();
    bare.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path root;
  std::shared_ptr<ReplyingHandler> handler = std::make_shared<ReplyingHandler>();
  std::shared_ptr<IIPCServerInterface> hub;
  std::unique_ptr<BareEchoServer> bare;
  std::unique_ptr<RoundTripClient> hubClient, bareClient;
};

Servers& servers() {
  static Servers s;
  return s;
}

void BM_IpcHubRoundTrip(benchmark::State& state) {
  ulvor::bench::measureRoundTrips(state, *servers().hubClient, kRequest);
}
BENCHMARK(BM_IpcHubRoundTrip)->UseRealTime();

void BM_BareEchoRoundTrip(benchmark::State& state) {
  ulvor::bench::measureRoundTrips(state, *servers().bareClient, kRequest);
}
BENCHMARK(BM_BareEchoRoundTrip)->UseRealTime();

// Alternates the two in one loop, so both see the same machine load; the ratios are
// IpcHub's latency (and throughput) over the bare server's.
void BM_IpcHubVersusBareEcho(benchmark::State& state) {
  auto& s = servers();
  ulvor::bench::measureVersus(state, *s.hubClient, kRequest, *s.bareClient, kRequest, "ipchub_");
}
BENCHMARK(BM_IpcHubVersusBareEcho)->UseRealTime();

}  // namespace
