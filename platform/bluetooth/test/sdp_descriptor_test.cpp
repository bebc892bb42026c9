// A lookup made beside more open descriptors than select() takes, as in a server with its
// open-file limit raised and every low descriptor held by clients, reads the records of a
// stand-in for BlueZ's local SDP server on a /run of the test's own, or is refused when the
// descriptors kept low are all in use; the lookup never ends the program, and the server
// sees its connection end as the lookup ends.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bluetooth/sdp_client.h"
#include "platform/bluetooth/sdp_session.h"
#include "platform/processes/open_file_limit.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::platform::bluetooth {
namespace {

// The open descriptors beside the lookup: more than FD_SETSIZE, so none below it is free.
constexpr int kOpenBeside = 1100;
static_assert(kOpenBeside > FD_SETSIZE);
// The address libbluetooth reaches through the local server's unix socket.
constexpr std::array<std::uint8_t, 6> kLocalAddress = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
constexpr std::uint16_t kServiceClass = 0x1200;  // PnP Information
constexpr std::uint16_t kVendorIdAttribute = 0x0201;
constexpr std::uint16_t kVendorId = 0x1395;
// How long the lookup waits for the server to tell that a connection ended.
constexpr auto kPeerPatience = std::chrono::seconds(30);

// SDP's protocol data units and data elements as the server writes them.
constexpr std::uint8_t kErrorResponse = 0x01;
constexpr std::uint8_t kSearchAttributeRequest = 0x06;
constexpr std::uint8_t kSearchAttributeResponse = 0x07;
constexpr std::uint8_t kSequence8 = 0x35;
constexpr std::uint8_t kUint16 = 0x09;
constexpr std::uint8_t kUint32 = 0x0A;
constexpr std::uint8_t kUuid16 = 0x19;
constexpr std::size_t kHeader = 5;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The record the server holds: its handle, its class and a vendor id.
std::vector<std::uint8_t> pnp_record() {
  std::vector<std::uint8_t> body = {kUint16, 0x00, 0x00, kUint32, 0x00, 0x01, 0x00, 0x00,
                                    kUint16, 0x00, 0x01, kSequence8, 0x03, kUuid16};
  put16(body, kServiceClass);
  body.push_back(kUint16);
  put16(body, kVendorIdAttribute);
  body.push_back(kUint16);
  put16(body, kVendorId);
  std::vector<std::uint8_t> record = {kSequence8, static_cast<std::uint8_t>(body.size())};
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

// The answer to one request: its record when the search pattern names its class, none
// otherwise, with no continuation; an error for any other request.
std::vector<std::uint8_t> answer(const std::vector<std::uint8_t>& request) {
  const std::uint8_t* params = request.data() + kHeader;
  const std::size_t length = request.size() - kHeader;
  std::vector<std::uint8_t> out = {kSearchAttributeResponse, request[1], request[2]};
  if (request[0] != kSearchAttributeRequest) {
    out = {kErrorResponse, request[1], request[2], 0x00, 0x02, 0x00, 0x03};
    return out;
  }
  bool found = false;
  if (length >= 5 && params[0] == kSequence8 && params[2] == kUuid16)
    found = ((params[3] << 8) | params[4]) == kServiceClass;
  std::vector<std::uint8_t> lists = {kSequence8, 0};
  if (found) {
    const auto record = pnp_record();
    lists.insert(lists.end(), record.begin(), record.end());
    lists[1] = static_cast<std::uint8_t>(record.size());
  }
  put16(out, static_cast<std::uint16_t>(2 + lists.size() + 1));
  put16(out, static_cast<std::uint16_t>(lists.size()));
  out.insert(out.end(), lists.begin(), lists.end());
  out.push_back(0x00);
  return out;
}

// A pipe whose ends close with it.
struct Pipe {
  Pipe() {
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    for (const int end : ends) ::close(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ends[2] = {-1, -1};
};

// A stand-in for BlueZ's SDP server on its local unix socket: it takes many connections at
// once and answers each whole request on any of them, until destroyed. Each time a
// connection comes or ends it writes how many it holds, a line, to `told`.
class SdpServerStandIn {
 public:
  SdpServerStandIn(const std::string& path, int told) : told_(told) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(listener_, 64) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "stand-in SDP server " + path);
  }
  ~SdpServerStandIn() {
    if (stop_[1] >= 0) ::close(stop_[1]);
    serving_ = {};
    for (const auto& [fd, pending] : connections_) ::close(fd);
    ::close(listener_);
    if (stop_[0] >= 0) ::close(stop_[0]);
  }
  SdpServerStandIn(const SdpServerStandIn&) = delete;
  SdpServerStandIn& operator=(const SdpServerStandIn&) = delete;

  int listener() const { return listener_; }
  // Serves on a thread of its own from now on; connections made before wait in the backlog.
  void start() {
    serving_ = std::jthread([this] { serve(); });
  }

 private:
  void serve() {
    for (;;) {
      std::vector<pollfd> polled = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, pending] : connections_) polled.push_back({fd, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (polled[0].revents != 0) return;
      if (polled[1].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          connections_[fd];
          tell();
        }
      }
      for (std::size_t i = 2; i < polled.size(); ++i)
        if (polled[i].revents != 0) read_from(polled[i].fd);
    }
  }

  void read_from(int fd) {
    auto& pending = connections_[fd];
    std::uint8_t buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got <= 0) {
      ::close(fd);
      connections_.erase(fd);
      tell();
      return;
    }
    pending.insert(pending.end(), buffer, buffer + got);
    while (pending.size() >= kHeader) {
      const std::size_t whole = kHeader + ((pending[3] << 8) | pending[4]);
      if (pending.size() < whole) break;
      const auto reply = answer({pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole)});
      (void)!::write(fd, reply.data(), reply.size());
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    }
  }

  void tell() {
    const std::string line = std::to_string(connections_.size()) + "\n";
    (void)!::write(told_, line.data(), line.size());
  }

  int told_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::map<int, std::vector<std::uint8_t>> connections_;
  std::jthread serving_;
};

void say(int out, const std::string& line) { (void)!::write(out, (line + "\n").data(), line.size() + 1); }

// One lookup as the child tells it: its result and the vendor id it read.
std::string begin_and_read(std::unique_ptr<SdpLookup>& lookup) {
  const int begun = begin_sdp_lookup(kLocalAddress, kServiceClass, lookup);
  if (begun != 0) return std::string("refused: ") + std::strerror(begun);
  sdp_attributes_t attributes;
  const int next = lookup->next(attributes);
  if (next != 0) return std::string("no record: ") + std::strerror(next);
  const auto it = attributes.find(kVendorIdAttribute);
  if (it == attributes.end() || it->second.descriptor != SDP_UINT16) return "no vendor id";
  sdp_attributes_t after;
  return "vendor " + std::to_string(it->second.value) + (lookup->next(after) == ENODATA ? ", one record" : ", more");
}

// How many connections the server holds once it tells `want` (all it told read first), or the
// last number it told when the patience ends.
std::string peer_holds(int told, std::size_t want) {
  static std::string pending;
  std::string last = "nothing";
  const auto end = std::chrono::steady_clock::now() + kPeerPatience;
  for (;;) {
    for (std::size_t at; (at = pending.find('\n')) != std::string::npos; pending.erase(0, at + 1))
      last = pending.substr(0, at);
    if (last == std::to_string(want)) return last;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return last;
    pollfd polled{told, POLLIN, 0};
    if (::poll(&polled, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(told, buffer, sizeof(buffer));
    if (got <= 0) return last;
    pending.append(buffer, static_cast<std::size_t>(got));
  }
}

// The child's part, in a mount namespace of its own whose /run is `run`: only system calls
// until the lookups, which it tells on `out`, with what the server says it holds (`told`).
[[noreturn]] void look_up_beside_many(const std::string& run, int out, int told) {
  const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
  if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(run.c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) {
    say(out, std::string("no private /run: ") + std::strerror(errno));
    ::_exit(1);
  }
  // As both programs do at start.
  const std::string raised = processes::raiseOpenFileLimit();
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (!raised.empty() || limit.rlim_cur < static_cast<rlim_t>(2 * kOpenBeside)) {
    say(out, "open-file limit " + std::to_string(limit.rlim_cur) + " too low " + raised);
    ::_exit(77);
  }
  for (int i = 0; i < kOpenBeside; ++i) ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest < FD_SETSIZE) {
    say(out, "a descriptor below FD_SETSIZE is still free: " + std::to_string(lowest));
    ::_exit(1);
  }
  std::vector<std::unique_ptr<SdpLookup>> held(kSdpKeptLowDescriptors);
  for (auto& lookup : held) say(out, begin_and_read(lookup));
  std::unique_ptr<SdpLookup> one_more;
  say(out, begin_and_read(one_more));
  say(out, "ended: " + std::to_string(held.front()->end()));
  say(out, "peer holds " + peer_holds(told, held.size() - 1));
  say(out, begin_and_read(one_more));
  for (auto& lookup : held) lookup.reset();
  say(out, begin_and_read(one_more));
  say(out, "peer holds " + peer_holds(told, 1));
  ::_exit(0);
}

TEST(SdpClient, LooksUpBesideMoreDescriptorsThanSelectTakes) {
  sim::TempFolder run("ulvor-sdp-run");
  // Kept open until the server has gone, which may tell on it to the end.
  const Pipe counts;
  SdpServerStandIn server((run.path() / "sdp").string(), counts.ends[1]);
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  // Forked before the server's thread starts, so the child copies a single thread.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    ::close(server.listener());
    look_up_beside_many(run.path().string(), report[1], counts.ends[0]);
  }
  ::close(report[1]);
  server.start();
  std::string told;
  char buffer[256];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof(buffer))) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    ASSERT_GT(got, 0);
    told.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the lookup ended the program with signal " << WTERMSIG(status) << "\n"
                                    << told;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << told;
  ASSERT_EQ(WEXITSTATUS(status), 0) << told;

  const std::string read = "vendor " + std::to_string(kVendorId) + ", one record\n";
  std::string expected;
  for (int i = 0; i < kSdpKeptLowDescriptors; ++i) expected += read;
  expected += std::string("refused: ") + std::strerror(EMFILE) + "\n";
  expected += "ended: 0\npeer holds " + std::to_string(kSdpKeptLowDescriptors - 1) + "\n" + read + read +
              "peer holds 1\n";
  EXPECT_EQ(told, expected);
}

}  // namespace
}  // namespace ulvor::platform::bluetooth
