// The owner lookup of one loopback connection's peer (the kernel's socket diagnostics asked for
// that connection) with no other connection open and beside kCrowd others, and, as its peer in
// the same run, a whole read of the kernel's socket table (/proc/net/tcp), what a lookup costs
// that scans it. Each prints its time beside the crowd as a ratio of its time without
// ("over_alone"): near 1 for a lookup whose cost does not grow with the machine's sockets; the
// table read's also as a ratio of the lookup's beside the same crowd ("over_lookup"). The table
// holds the sockets of every network namespace, so its read grows with the whole machine's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/peercred/socket_table.h"

namespace {

constexpr std::int64_t kCrowd = 5000;

// A loopback listener on a port the system picks and `count` connections to it, both ends held
// here, and one more whose accepted end is measured.
class Connections {
 public:
  explicit Connections(std::int64_t count) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(listener_, 4096) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&in), &size) != 0)
      return;
    address_ = in;
    for (std::int64_t i = 0; i <= count; ++i)
      if ((measured_ = open()) < 0) return;
  }
  ~Connections() {
    for (const int fd : fds_) ::close(fd);
    ::close(listener_);
  }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // The accepted end of the last connection; -1 when one did not open.
  int measured() const { return measured_; }

 private:
  int open() {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return -1;
    fds_.push_back(client);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) return -1;
    const int served = ::accept(listener_, nullptr, nullptr);
    if (served >= 0) fds_.push_back(served);
    return served;
  }

  int listener_ = -1;
  sockaddr_in address_{};
  int measured_ = -1;
  std::vector<int> fds_;
};

// Each benchmark's time for each crowd, for the ratios of the runs after it.
std::map<std::pair<std::string, std::int64_t>, double>& timesTaken() {
  static std::map<std::pair<std::string, std::int64_t>, double> times;
  return times;
}

template <typename Work>
void measure(benchmark::State& state, const std::string& name, Work work) {
  const Connections connections(state.range(0));
  if (connections.measured() < 0) return state.SkipWithError("the connections did not open");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!work(connections.measured())) return state.SkipWithError("the lookup failed");
  const double each = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["us_each"] = each;
  auto& times = timesTaken();
  times[{name, state.range(0)}] = each;
  if (const auto alone = times.find({name, 0}); state.range(0) != 0 && alone != times.end())
    state.counters["over_alone"] = each / alone->second;
  if (const auto lookup = times.find({"lookup", state.range(0)}); name != "lookup" && lookup != times.end())
    state.counters["over_lookup"] = each / lookup->second;
}

void BM_PeerLookup(benchmark::State& state) {
  measure(state, "lookup", [](int fd) { return ulvor::platform::peercred::lookUpPeerOwner(fd).owner.has_value(); });
}
BENCHMARK(BM_PeerLookup)->Arg(0)->Arg(kCrowd)->UseRealTime();

void BM_WholeSocketTableRead(benchmark::State& state) {
  measure(state, "table", [](int) {
    const int fd = ::open("/proc/net/tcp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    std::size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) total += static_cast<std::size_t>(got);
    ::close(fd);
    benchmark::DoNotOptimize(total);
    return total > 0;
  });
}
BENCHMARK(BM_WholeSocketTableRead)->Arg(0)->Arg(kCrowd)->UseRealTime();

}  // namespace
