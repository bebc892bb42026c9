// The secure IPC channel's costs: the cryptor (with a per-call cipher context beside one
// reused context, and their ratio), the codec over every kind, one server pass over a
// full load, and a request's round trip through the polling server.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/interprocess/shared_memory_object.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <openssl/evp.h>

#include "flow_check.h"
#include "SecureIpc/CCryptor.h"
#include "SecureIpc/CJsonMessageUtil.h"
#include "SecureIpc/CSecureIPCServer.h"
#include "SecureIpc/CSharedMemIPCServer.h"
#include "SecureIpcPeer/ClientPeer.h"
#include "SecureIpcPeer/SharedMemClient.h"

namespace {
using namespace talv_sdk::internal::secure_ipc;
namespace sm = talv_sdk::internal::secure_ipc_server::shared_mem;

// Drops the text, so no log output is timed; building the string is still the caller's cost.
class QuietLogger : public ISecureIPCLogger {
 public:
  void WriteLog(int, const std::string&) override {}
};

// Bench constants only.
const KeyConstants kKeys{"0123456789abcdef0123456789ABCDEF", "fedcba9876543210FEDCBA9876543210"};
const Bytes kPlain(512, 'p');

// One item is an encryption followed by the decryption of its result, on one cryptor. The argument
// selects the mode: 0 is tagless, 1 is tag mode.
void BM_EncryptDecrypt512(benchmark::State& state) {
  QuietLogger logger;
  CCryptor cryptor(Bytes(16, 3), state.range(0) != 0, logger, kKeys);
  for (auto _ : state) {
    auto message = cryptor.Encrypt(kPlain);
    benchmark::DoNotOptimize(cryptor.Decrypt(message));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "tag mode" : "tagless");
}
BENCHMARK(BM_EncryptDecrypt512)->Arg(0)->Arg(1);

// The same pair on one cipher context kept across calls, the cost the per-call context
// is measured against.
struct ReusedContext {
  // Derives the key from the same constants and the same 16 bytes as the CCryptor runs, once and
  // outside the timed loop. The cipher is fetched once for the same reason.
  ReusedContext() : key(DeriveKey(kKeys, Bytes(16, 3))), cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr)) {}
  ~ReusedContext() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
  }
  // Both buffers must hold at least 512 bytes. GCM output is as long as its input, so the Final
  // calls add no bytes after the first `n`. The key is passed to each Init, so its setup is part
  // of every pair.
  void pair(Bytes& out, Bytes& back) {
    static const unsigned char nonce[12] = {};
    unsigned char tag[12];
    int n = 0, tail = 0;
    EVP_EncryptInit_ex2(ctx, cipher, key.data(), nonce, nullptr);
    EVP_EncryptUpdate(ctx, out.data(), &n, kPlain.data(), static_cast<int>(kPlain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    // The tag exists only after EncryptFinal, so it cannot be fetched earlier. Twelve bytes of it
    // are kept.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 12, tag);
    EVP_DecryptInit_ex2(ctx, cipher, key.data(), nonce, nullptr);
    EVP_DecryptUpdate(ctx, back.data(), &n, out.data(), static_cast<int>(kPlain.size()));
    // Has to precede DecryptFinal, which checks the data against this tag.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 12, tag);
    EVP_DecryptFinal_ex(ctx, back.data() + n, &tail);
  }
  Bytes key;
  EVP_CIPHER* cipher;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
};

void BM_EncryptDecrypt512ReusedContext(benchmark::State& state) {
  ReusedContext reused;
  Bytes out(512), back(512);
  for (auto _ : state) {
    reused.pair(out, back);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncryptDecrypt512ReusedContext);

void BM_CodecRoundTripEveryKind(benchmark::State& state) {
  QuietLogger logger;
  CJsonMessageUtil codec(logger);
  std::vector<CIPCMessage> records;
  // Builds the records for ids 1 to 27 ahead of the loop, all with the same fields filled. One
  // iteration encodes and decodes each of them, hence the factor 27 in the item count.
  for (int id = 1; id <= 27; ++id) {
    CIPCMessage m(id);
    m.softphoneName = "Phone";
    m.callId = "call-1";
    m.headsetInfo = IpcHeadsetInfo("inst", "friendly", "serial", "name", "", "-5", "42");
    records.push_back(m);
  }
  for (auto _ : state) {
    for (const auto& m : records) benchmark::DoNotOptimize(codec.JsonStrToMessage(codec.MessageToJsonStr(m)));
  }
  state.SetItemsProcessed(state.iterations() * 27);
}
BENCHMARK(BM_CodecRoundTripEveryKind);

class NullListener : public sm::ISharedMemIPCServerListener {
 public:
  void OnClientConnectionStatusChanged(const sm::Bytes&, bool, int) override {}
  void OnMessageReceived(const sm::Bytes&, const sm::Bytes& data) override { benchmark::DoNotOptimize(data.data()); }
};

// One pass over 10 clients' 10 messages each; the pass holds the channel mutex from
// start to end, so its time is the time held.
void BM_PassTenClientsTenMessages(benchmark::State& state) {
  QuietLogger logger;
  NullListener listener;
  sm::SharedMemOptions options;
  // The process id keeps two runs at the same time from sharing a segment or a mutex.
  options.sharedMemoryName = "ulvor-bench-sipc-" + std::to_string(::getpid());
  options.mutexName = options.sharedMemoryName + "-mutex";
  // Without its own thread the server reads only when RunPass is called, so the whole load is
  // still waiting when the timed pass starts.
  options.startThread = false;
  {
    // The inner block ends the server and the client before the mutex name is removed below.
    sm::CSharedMemIPCServer server(listener, &logger, options);
    secureipc_test::SharedMemClient client(options.sharedMemoryName, options.mutexName);
    const Bytes payload(300, 'm');
    std::int64_t worstUs = 0;
    for (auto _ : state) {
      // Filling the channel, 100 messages of 300 bytes, is kept out of the reported time.
      state.PauseTiming();
      for (std::uint8_t c = 0; c < 10; ++c) {
        const auto id = secureipc_test::MakeClientId(c);
        client.ClaimEntry(id, talv_sdk::internal::secure_ipc::SystemSteadyClock().NowMs());
        for (int i = 0; i < 10; ++i) client.WriteToServer(id, payload);
      }
      state.ResumeTiming();
      // Timed by hand as well, because the framework reports an average and the counter needs the
      // longest single pass. A worst pass of 2500 us is shown as 2.5 ms.
      const auto start = std::chrono::steady_clock::now();
      server.RunPass();
      worstUs = std::max<std::int64_t>(
          worstUs, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["held_worst_ms"] = static_cast<double>(worstUs) / 1000.0;
    // Shown beside the worst time for comparison; exceeding it does not fail the run.
    state.counters["held_limit_ms"] = 2000;
  }
  boost::interprocess::shared_memory_object::remove(options.mutexName.c_str());
}
BENCHMARK(BM_PassTenClientsTenMessages);

// A request from a client and the server's answer, through the real polling thread.
class EchoListener : public talv_sdk::internal::secure_ipc_server::ISecureIPCServerListener {
 public:
  void OnClientConnectionStatusChanged(const Bytes&, bool) override {}
  void OnMessageReceived(const Bytes& id, const CIPCMessage& message) override {
    if (server) server->SendMessage(id, message);
  }
  // Set after construction, since the server's constructor already needs the listener. While it is
  // null, messages get no answer.
  talv_sdk::internal::secure_ipc_server::ISecureIPCServer* server = nullptr;
};

void BM_RequestReply(benchmark::State& state) {
  SecureIpcSettings settings;
  settings.keys = kKeys;
  settings.sharedMemoryName = "ulvor-bench-sipc-rr-" + std::to_string(::getpid());
  settings.mutexName = settings.sharedMemoryName + "-mutex";
  EchoListener listener;
  auto server = std::make_shared<talv_sdk::internal::secure_ipc_server::CSecureIPCServer>(
      listener, std::make_shared<QuietLogger>(), settings);
  listener.server = server.get();
  std::vector<double> ms;
  {
    secureipc_test::ClientPeer peer(settings, secureipc_test::MakeClientId(1));
    peer.RequestConnection(4);
    // Connecting happens before the loop, so the handshake is not part of the first sample.
    peer.WaitFor("Connection Established V4.0", std::chrono::seconds(10));
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      peer.SendJson(R"({"MessageId":"MSG_SYSTEM_INFO"})");
      peer.WaitFor("MSG_SYSTEM_INFO", std::chrono::seconds(10));
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  // The server is shut down before its names are removed. Named shared memory can outlive the
  // process, so it is removed explicitly.
  server->DestroyInstance();
  boost::interprocess::shared_memory_object::remove(settings.sharedMemoryName.c_str());
  boost::interprocess::shared_memory_object::remove(settings.mutexName.c_str());
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    // With the four iterations set below, p50 is index 2, the third smallest, and p99 is index 3
    // (4 * 99 / 100, rounded down), the largest.
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    // Reported beside the latencies because a request waits for the polling thread to pick it up.
    state.counters["poll_ms"] = sm::kPollIntervalMs;
  }
}
BENCHMARK(BM_RequestReply)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both variants are called through the same std::function type, so that overhead is in both rates.
// 20000 pairs in 0.1 s give 200000 per second.
double pairsPerSecond(const std::function<void()>& pair) {
  constexpr int kPairs = 20000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairs; ++i) pair();
  return kPairs / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Runs the registered benchmarks first, then measures both variants again back to back for one
// printed ratio. The exit status comes from the benchmarks alone. A ratio above 1 means the reused
// context is faster: 300000 against 200000 pairs per second prints 1.50.
int main(int argc, char** argv) {
  const int status = ulvor::bench::runBenchmarks(argc, argv);
  QuietLogger logger;
  // Tag mode, to match ReusedContext, which also produces and checks a tag.
  CCryptor cryptor(Bytes(16, 3), true, logger, kKeys);
  ReusedContext reused;
  Bytes out(512), back(512);
  const double perCall = pairsPerSecond([&] { benchmark::DoNotOptimize(cryptor.Decrypt(cryptor.Encrypt(kPlain))); });
  const double kept = pairsPerSecond([&] { reused.pair(out, back); });
  std::printf("512-byte encrypt+decrypt pairs/s: per-call context %.0f, reused context %.0f, ratio %.2f\n", perCall,
              kept, kept / perCall);
  return status;
}
