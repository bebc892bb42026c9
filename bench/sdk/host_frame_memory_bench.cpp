// The peak memory talv-sdk-host gives a websocket frame of 16 MiB on the web call-control
// listener's plain websocket port, beside a bare websocketpp server in this process that
// takes the same frame whole. Both are sent the same pre-built, masked frame from one buffer
// over a raw socket, so the sender adds nothing to either peak. The counters: each side's
// rise of its peak resident memory (VmHWM) in KiB, each as a share of the frame, and the
// host's rise over the bare server's (far below 1: the host does not buffer the frame).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include "SdkTestSupport/FixedPortLock.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "platform/sim/child_program.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrame = 16u * 1024u * 1024u;
constexpr std::uint16_t kUiPort = 41090;
constexpr std::uint16_t kPlainWebsocketPort = 41087;
constexpr auto kPatience = std::chrono::seconds(60);

// The peak resident memory of a process, in KiB (its VmHWM).
long peakMemoryKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A client's text frame of a JSON message of `size` bytes (a long list of zeros), masked
// as a client's must be. Written in place, so that making it leaves no freed memory behind
// for a later allocation of this process to reuse unseen.
std::vector<char> maskedFrame(std::size_t size) {
  const std::string head = R"({"CallID":"1","Data":[0)";
  const std::size_t header = 2 + 8 + 4;
  std::vector<char> frame(header + size);
  frame[0] = static_cast<char>(0x81);
  frame[1] = static_cast<char>(0x80 | 127);
  for (int i = 0; i < 8; ++i) frame[2 + i] = static_cast<char>((size >> (56 - 8 * i)) & 0xFF);
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  std::copy(mask, mask + 4, frame.begin() + 10);
  // Between the head and the closing "]}": pairs of ",0", after one blank when they do not
  // fill it evenly.
  const std::size_t blank = (size - head.size() - 2) % 2 == 1 ? head.size() : size;
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t from = blank == size ? head.size() : head.size() + 1;
    char c = i < head.size() ? head[i] : i == blank ? ' ' : ((i - from) % 2 == 0 ? ',' : '0');
    if (i + 2 == size) c = ']';
    if (i + 1 == size) c = '}';
    frame[header + i] = static_cast<char>(c ^ mask[i % 4]);
  }
  return frame;
}

// Opens a websocket to the port, sends the frame and waits until the server has closed the
// connection or has taken the whole frame (`taken`). False when the handshake failed or
// neither happened within the patience.
bool sendFrame(std::uint16_t port, const std::vector<char>& frame, const std::function<bool()>& taken) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  const std::string handshake = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (::send(fd, handshake.data(), handshake.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(handshake.size())) return false;
  std::string answer;
  const auto until = Clock::now() + kPatience;
  while (answer.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (Clock::now() > until || ::poll(&p, 1, 100) < 0) return false;
    if (!(p.revents & POLLIN)) continue;
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  if (answer.rfind("HTTP/1.1 101", 0) != 0) return false;
  // The server may refuse the frame before it has all of it: a failed send ends the sending.
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  while (Clock::now() < until) {
    if (taken && taken()) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) < 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    if (p.revents & POLLIN) {
      char buffer[4096];
      if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
    }
  }
  return false;
}

// talv-sdk-host on a fresh data root, as the process tests start it; the locks of the ports
// it listens on are held first.
struct Host {
  Host() {
    env.setVariable("ULVOR_REGISTRY_ROOT", env.root() / "Registry");
    for (std::uint16_t port = 41081; port <= 41088; ++port) locks.push_back(std::make_unique<sdk_test::FixedPortLock>(port));
    // Under AddressSanitizer freed memory is held back in a quarantine; it is not kept.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = (options ? std::string(options) + ":" : std::string()) +
                             "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    program = std::make_unique<ulvor::platform::sim::ChildProgram>(
        TALV_SDK_HOST_PATH, std::vector<std::string>{"--make-certificate"},
        std::map<std::string, std::string>{{"ASAN_OPTIONS", asan}});
  }
  bool ready() { return program->wait_for_line_ending("ready", kPatience); }

  sdk_test::FixedPortLock uiLock{kUiPort};
  std::vector<std::unique_ptr<sdk_test::FixedPortLock>> locks;
  sdk_test::SdkTestEnvironment env;
  std::unique_ptr<ulvor::platform::sim::ChildProgram> program;
};

void BM_SixteenMiBFrameBesideABareWebsocketServer(benchmark::State& state) {
  const auto frame = maskedFrame(kFrame);
  Host host;
  if (!host.ready()) {
    state.SkipWithError("the host never got ready");
    return;
  }
  using Bare = websocketpp::server<websocketpp::config::asio>;
  Bare bare;
  bare.clear_access_channels(websocketpp::log::alevel::all);
  bare.clear_error_channels(websocketpp::log::elevel::all);
  bare.init_asio();
  bare.set_max_message_size(2 * kFrame);
  std::atomic<std::size_t> bareTook{0};
  bare.set_message_handler(
      [&bareTook](websocketpp::connection_hdl, Bare::message_ptr msg) { bareTook = msg->get_payload().size(); });
  bare.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  bare.start_accept();
  std::error_code ec;
  const auto barePort = bare.get_local_endpoint(ec).port();
  std::thread bareThread([&bare] { bare.run(); });

  long hostRise = 0, bareRise = 0;
  bool flowed = true;
  for (auto _ : state) {
    const long hostBefore = peakMemoryKiB(host.program->pid());
    flowed = flowed && sendFrame(kPlainWebsocketPort, frame, nullptr);
    hostRise = peakMemoryKiB(host.program->pid()) - hostBefore;
    const long bareBefore = peakMemoryKiB(::getpid());
    bareTook = 0;
    flowed = flowed && sendFrame(barePort, frame, [&] { return bareTook.load() > 0; });
    bareRise = peakMemoryKiB(::getpid()) - bareBefore;
  }
  bare.stop_listening(ec);
  bare.stop();
  bareThread.join();
  host.program->stop(SIGTERM);
  if (!flowed) {
    state.SkipWithError("a frame was neither refused nor taken");
    return;
  }
  if (bareTook.load() + 64 < kFrame) {
    state.SkipWithError("the bare server did not take the whole frame");
    return;
  }
  const double frameKiB = static_cast<double>(kFrame) / 1024.0;
  state.counters["host_rise_KiB"] = static_cast<double>(hostRise);
  state.counters["bare_rise_KiB"] = static_cast<double>(bareRise);
  state.counters["host_rise_per_frame"] = static_cast<double>(hostRise) / frameKiB;
  state.counters["bare_rise_per_frame"] = static_cast<double>(bareRise) / frameKiB;
  state.counters["host_over_bare"] = bareRise > 0 ? static_cast<double>(hostRise) / static_cast<double>(bareRise) : 0.0;
}
BENCHMARK(BM_SixteenMiBFrameBesideABareWebsocketServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
