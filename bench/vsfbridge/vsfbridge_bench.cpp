// The VSF adapter's costs: cutting and classifying received documents on one thread;
// a call request's round trip to its acknowledgement over loopback (p50/p99); and the
// event sender from four core threads beside one (the ratio is the sender guard's cost).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "VsfBridge/CVsfBridgeFactory.h"
#include "VsfBridge/VsfClock.h"
#include "VsfBridge/internal/CVSFXMLMessage.h"
#include "VsfBridge/internal/CXMLMessageObject.h"
#include "VsfBridge/internal/VsfMessageKinds.h"
#include "VsfPeer/ScriptedVsfSoftphone.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace {

using namespace talv_sdk::vsfbridge;

void BM_ParseAndClassify(benchmark::State& state) {
  // Two requests joined in one string, as a single read from a stream can deliver them, so the
  // splitter has a boundary to find.
  const std::string read = vsf_test::VsfRequest("ReqIncomingCall", {{"ReqID", "3"}, {"SFID", "1"}, {"CallID", "c1"}}) +
                           vsf_test::VsfRequest("ReqCallEnded", {{"ReqID", "4"}, {"ConfID", "7"}});
  for (auto _ : state) {
    for (const auto& piece : internal::SplitIntoDocuments(read)) {
      internal::CXMLMessageObject message;
      message.parseXml(piece.c_str());
      // parseXml has to come first: the message name it reads is what the type is looked up from.
      message.setMessageType(internal::GetMessageTypeFromName(message.getMessageName()));
      benchmark::DoNotOptimize(message.getMessageType());
    }
  }
  // Two documents are handled in an iteration, so the reported rate is documents per second, not
  // reads.
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ParseAndClassify);

// Fills both the listener and the factory role, which is why the round trip passes the same hub
// twice to CreateInstance.
class NullHub : public talv_sdk::softphone_hub::ISPAdapterListener, public talv_sdk::softphone_hub::ISPFactoryInterface {
 public:
  // port is atomic, so a notification from another thread does not race with the benchmark reading
  // it.
  void NotifyTcpPortChanged(int port) override { this->port = port; }
  void UpdateSPLoginStatus(const std::string&, const std::string&, const std::string&, bool) override {}
  void AddAdapter(std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> a) override { adapters.push_back(a); }
  void RemoveAdapter(std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface> a) override {
    // Compares shared pointers, so it removes that very adapter; one that was not added changes
    // nothing.
    std::erase(adapters, a);
  }
  void UpdatePreferredSP(std::string_view) override {}
  std::atomic<int> port{0};
  std::vector<std::shared_ptr<talv_sdk::softphone_hub::ISPAdapterInterface>> adapters;
};

// Real time with pauses that return at once, so waits made through this clock add nothing to the
// measured round trip.
class NoPauseClock : public IVsfClock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
  void Pause(std::chrono::milliseconds) override {}
};

void BM_IncomingCallRoundTrip(benchmark::State& state) {
  auto executor = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
  // The executor is running and installed before the factory is created; the end of the function
  // undoes this in reverse order.
  executor->Start();
  talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(executor);
  NullHub hub;
  vsf_test::TakenPort taken;
  auto factory = CVsfBridgeFactory::CreateInstance(hub, hub, nullptr, taken.port, 0,
                                                   ulvor::platform::trayicons::MakeStatusNotifierSource(),
                                                   {std::make_shared<NoPauseClock>()});
  {
    // Connects to the port reported through NotifyTcpPortChanged. The phone's scope closes before
    // DestroyInstance, so the client is gone before the bridge is taken down.
    vsf_test::ScriptedVsfSoftphone phone(hub.port);
    phone.WaitFor("EvtSocketConnected");
    phone.Send(vsf_test::VsfRequest("ReqEstablishConnection", {{"ReqID", "1"}, {"SFName", "Bench Phone"}}) +
               vsf_test::VsfRequest("ReqSFLoggedIn", {{"ReqID", "2"}}));
    // The acknowledgement is not taken as proof of a session: the loop after it yields until one
    // exists under the SFName sent above, and measuring starts only then.
    phone.WaitFor("AckSFLoggedIn");
    while (!talv::callcontrol::sdk::FindCallControlSession("Bench Phone")) std::this_thread::yield();
    const std::string request = vsf_test::VsfRequest("ReqIncomingCall", {{"ReqID", "3"}, {"CallID", "c1"}});
    std::vector<double> micros;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      phone.Send(request);
      if (phone.WaitFor("AckIncomingCall").empty()) state.SkipWithError("no acknowledgement");
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
      state.counters["p50_us"] = micros[micros.size() / 2];
      // The integer product gives the index: 200 samples give 200 * 99 / 100 = 198, and 50 samples
      // give 49, the last one.
      state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
  }
  factory->DestroyInstance();
  talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
  executor->Stop();
}
BENCHMARK(BM_IncomingCallRoundTrip)->UseRealTime();

// 1000 mute events from each of `threads` threads into one connection's sender; a reader
// drains the other end. Run with 1 and 4 threads: the ratio is what the guard costs.
void BM_SenderEvents(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) state.SkipWithError("socketpair");
    // Without a reader the socket buffer would fill and the senders would block in their writes.
    std::thread reader([fd = fds[1]] {
      char buffer[65536];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    });
    {
      // One sender shared by the threads, so with four of them they contend for the same
      // connection.
      internal::CVSFXMLMessage sender(fds[0], nullptr);
      std::vector<std::thread> senders;
      for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&] {
          for (int i = 0; i < 1000; ++i) sender.SendMuteState("1", "VID_b0e&PID_0420", i % 2 == 0);
        });
      }
      // The threads hold the sender by reference and must end before its scope does.
      for (auto& s : senders) s.join();
    }
    ::shutdown(fds[0], SHUT_RDWR);
    // The shutdown makes recv return 0, which ends the reader's loop. The descriptors are closed
    // after the join, so the reader cannot call recv on a number already given back.
    reader.join();
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // With 4 threads an iteration counts 4000 events; its time also includes creating the sockets
  // and threads.
  state.SetItemsProcessed(state.iterations() * threads * 1000);
}
BENCHMARK(BM_SenderEvents)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace
