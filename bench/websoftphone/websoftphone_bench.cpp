// The web softphone adapter on the web call-control listener's real ports, with a
// 2-thread stand-in executor, the recording core and logging off:
// - a headset accept from the core (the listener's AcceptCall) to the InCallAccepted
//   frame at a websocket softphone, beside a bare websocketpp server sending a frame of
//   the same size to its client;
// - a REST incoming-call request through the listener and the adapter to the core's
//   event, beside the same request answered by the listener with a recording softphone
//   side in place of the adapter (the two run one after the other: they share the ports);
// - 200 websocket softphones that connect, register, log in and close, one after another:
//   the time, and the memory the process keeps afterwards (the hub keeps closed adapters).
// Latencies are taken per round trip; counters give p50/p99 in microseconds and the p50 of
// the adapter's path as a ratio of its peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "AdapterListDouble.h"
#include "CoreProbe.h"
#include "ListenerSupport.h"
#include "RecordingFactory.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SdkTestSupport/TestCertificate.h"
#include "TestExecutor.h"
#include "WebCallWatcher/CWCWManager.h"
#include "WebSoftphoneBridge/CWSPBFactoryImpl.h"
#include "WebSoftphoneBridge/internal/FactoryServices.h"
#include "WsTestClient.h"

namespace {

using namespace weblistener_test;
using Clock = std::chrono::steady_clock;
using talv_sdk::websoftphonebridge::CWSPBFactoryImpl;
namespace probe = websoftphone_test::core_probe;

class QuietLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
};

class QuietHub : public talv_sdk::softphone_hub::ISPAdapterListener {
 public:
  void NotifyTcpPortChanged(int) override {}
  void UpdateSPLoginStatus(const std::string&, const std::string&, const std::string&, bool) override {}
};

double microsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void report(benchmark::State& state, std::vector<double>& micros, const std::string& prefix) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters[prefix + "p50_us"] = micros[micros.size() / 2];
  state.counters[prefix + "p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void ratio(benchmark::State& state, const std::string& mine, const std::string& peer) {
  if (state.counters.count(mine + "p50_us") == 0 || state.counters.count(peer + "p50_us") == 0) return;
  state.counters["p50_ratio"] = state.counters[mine + "p50_us"] / state.counters[peer + "p50_us"];
}

// The listener's ports and the program-data folder with its certificate.
struct Setting {
  Setting() {
    env.setVariable("XDG_DATA_HOME", env.root() / "xdg");
    env.unsetVariable("allusersprofile");
    env.setVariable("ALLUSERSPROFILE", env.programData());
    const auto folder = env.programData() / "TALVSDK" / "WCW";
    sdk_test::writeTestCertificate(folder / "UlvorLocal.crt", folder / "UlvorLocal.key");
  }
  ListenerPortLocks locks;
  sdk_test::SdkTestEnvironment env;
  std::shared_ptr<QuietLogHub> log = std::make_shared<QuietLogHub>();
  TestExecutor executor{2};
};

// The web softphone factory with its listener, as the hub runs it.
struct Bridge {
  explicit Bridge(Setting& setting) {
    CWSPBFactoryImpl::SetListenerPorts({});
    factory = CWSPBFactoryImpl::GetWSPBFactoryInstance(setting.log, hub, adapters);
    factory->StartWCWServices(true);
  }
  ~Bridge() {
    factory->DestroyWSPBFactory();
    factory.reset();
  }
  QuietHub hub;
  websoftphone_test::RecordingAdapterList adapters;
  std::shared_ptr<CWSPBFactoryImpl> factory;
};

std::string establish(const std::string& name) {
  return R"({"Event":"EstablishConnection","EventType":"Request","SPName":")" + name +
         R"(","ProtocolVersion":"2.0","MuteSupport":"Yes","OffHookSupport":"Yes"})";
}
constexpr const char* kLogin = R"({"Event":"SPLoggedIn","EventType":"Request"})";

// A bare websocketpp server that sends one frame to its one client when asked.
class BareSender {
 public:
  using Server = websocketpp::server<websocketpp::config::asio>;
  BareSender() {
    m_server.clear_access_channels(websocketpp::log::alevel::all);
    m_server.clear_error_channels(websocketpp::log::elevel::all);
    m_server.init_asio();
    m_server.set_open_handler([this](websocketpp::connection_hdl hdl) {
      std::lock_guard lock(m_mutex);
      m_hdl = hdl;
    });
    m_server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    m_server.start_accept();
    std::error_code ec;
    m_port = m_server.get_local_endpoint(ec).port();
    m_thread = std::thread([this] { m_server.run(); });
  }
  ~BareSender() {
    m_server.stop_listening();
    m_server.stop();
    m_thread.join();
  }
  std::uint16_t port() const { return m_port; }
  bool send(const std::string& text) {
    websocketpp::connection_hdl hdl;
    {
      std::lock_guard lock(m_mutex);
      hdl = m_hdl;
    }
    websocketpp::lib::error_code ec;
    m_server.send(hdl, text, websocketpp::frame::opcode::text, ec);
    return !ec;
  }

 private:
  Server m_server;
  std::mutex m_mutex;
  websocketpp::connection_hdl m_hdl;
  std::uint16_t m_port = 0;
  std::thread m_thread;
};

void BM_HeadsetAcceptToSoftphoneFrame(benchmark::State& state) {
  Setting setting;
  Bridge bridge(setting);
  BareSender bare;
  std::vector<double> mine, peer;
  {
    WsTestClient<false> softphone(41083);
    WsTestClient<false> bareClient(bare.port());
    const bool ready = softphone.waitState(WsTestClient<false>::State::open) &&
                       bareClient.waitState(WsTestClient<false>::State::open) && !softphone.message(0).empty() &&
                       !softphone.request(establish("BenchAccept")).empty() && !softphone.request(kLogin).empty();
    const auto session = probe::Find("BenchAccept");
    if (!ready || !session) {
      state.SkipWithError("no logged-in softphone");
      return;
    }
    const std::string frame = R"({"CallID":"1","Event":"InCallAccepted","EventType":"Notification"})";
    for (auto _ : state) {
      auto n = softphone.frameCount();
      auto start = Clock::now();
      probe::Command(session, "AcceptCall", "1");
      if (softphone.message(n).empty()) {
        state.SkipWithError("no InCallAccepted frame");
        break;
      }
      mine.push_back(microsSince(start));
      n = bareClient.frameCount();
      start = Clock::now();
      if (!bare.send(frame) || bareClient.message(n).empty()) {
        state.SkipWithError("no frame from the bare server");
        break;
      }
      peer.push_back(microsSince(start));
    }
  }
  report(state, mine, "adapter_");
  report(state, peer, "bare_");
  ratio(state, "adapter_", "bare_");
}
BENCHMARK(BM_HeadsetAcceptToSoftphoneFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One keep-alive POST and its answer.
double postOnce(Poco::Net::HTTPClientSession& session, const std::string& path, const std::string& body) {
  const auto start = Clock::now();
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
  request.setKeepAlive(true);
  request.setContentLength(static_cast<std::streamsize>(body.size()));
  session.sendRequest(request) << body;
  Poco::Net::HTTPResponse response;
  session.receiveResponse(response).ignore(std::numeric_limits<std::streamsize>::max());
  if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK) throw std::runtime_error("not answered 200");
  return microsSince(start);
}

std::string callBody(std::int64_t id) { return R"({"CallID":")" + std::to_string(id) + R"(","CallDirection":"Incoming"})"; }
constexpr const char* kRestLogin = R"({"SPName":"BenchRest","OffHookSupport":"Yes","MuteSupport":"Yes"})";

void BM_RestCallToCoreBesideRecordingSoftphone(benchmark::State& state) {
  Setting setting;
  std::vector<double> mine, peer;
  std::int64_t calls = 0;
  try {
    {
      Bridge bridge(setting);
      Poco::Net::HTTPClientSession session("127.0.0.1", 41085);
      postOnce(session, "/drovane/callcontroller/BenchRest/login-logout", kRestLogin);
      const auto core = probe::Find("BenchRest");
      if (!core) throw std::runtime_error("no logged-in REST softphone");
      for (auto _ : state) {
        mine.push_back(postOnce(session, "/drovane/callcontroller/BenchRest/call", callBody(++calls)));
      }
      // Every request reached the core as its incoming call.
      if (probe::EventsOf(core).size() != static_cast<std::size_t>(calls) + 1)
        throw std::runtime_error("calls missing at the core");
    }
    // The same requests, answered by the listener with a recording softphone side.
    RecordingFactory recording(setting.log);
    WebCallWatcher::CWCWManager manager(setting.log, &recording, 0, 0, 0, 0);
    manager.StartServices();
    {
      Poco::Net::HTTPClientSession session("127.0.0.1", 41085);
      postOnce(session, "/drovane/callcontroller/BenchRest/login-logout", kRestLogin);
      for (std::int64_t i = 1; i <= calls; ++i)
        peer.push_back(postOnce(session, "/drovane/callcontroller/BenchRest/call", callBody(i)));
    }
    manager.StopServices();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  report(state, mine, "adapter_");
  report(state, peer, "recording_");
  ratio(state, "adapter_", "recording_");
}
BENCHMARK(BM_RestCallToCoreBesideRecordingSoftphone)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The process's resident memory in KiB.
double residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_TwoHundredWebsocketSoftphonesInAndOut(benchmark::State& state) {
  constexpr int kSoftphones = 200;
  Setting setting;
  Bridge bridge(setting);
  int round = 0;
  const double before = residentKiB();
  for (auto _ : state) {
    for (int i = 0; i < kSoftphones; ++i) {
      WsTestClient<false> softphone(41083);
      const std::string name = "Crowd" + std::to_string(round) + "-" + std::to_string(i);
      if (!softphone.waitState(WsTestClient<false>::State::open) || softphone.message(0).empty() ||
          softphone.request(establish(name)).empty() || softphone.request(kLogin).empty()) {
        state.SkipWithError("a softphone did not log in");
        return;
      }
      softphone.close();
      softphone.waitState(WsTestClient<false>::State::closed);
    }
    ++round;
    // Every close has logged its softphone out.
    const auto limit = Clock::now() + kWaitLimit;
    while (probe::LiveCount() != 0 || bridge.factory->services().WebSocketAdapterCount() != 0) {
      if (Clock::now() > limit) {
        state.SkipWithError("closed softphones still logged in");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  state.counters["softphones"] = static_cast<double>(round * kSoftphones);
  state.counters["kept_adapters"] = static_cast<double>(bridge.adapters.adapters().size());
  state.counters["resident_growth_KiB"] = residentKiB() - before;
  state.counters["per_kept_adapter_KiB"] =
      round == 0 ? 0.0 : (residentKiB() - before) / static_cast<double>(round * kSoftphones);
}
BENCHMARK(BM_TwoHundredWebsocketSoftphonesInAndOut)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
