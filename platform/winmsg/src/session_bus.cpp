// The link to the session bus: one per process, made on first need and made again when
// the bus address changes or the bus went away. Two connections: the serving one, which
// owns the process's name, answers other processes' calls and hears broadcasts on a
// thread of its own that only fills queues; and the calling one, which the posting
// threads share under a lock. The serving thread never calls out, so two processes that
// call each other at once cannot wait on each other.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "winmsg_internal.h"

namespace ulvor::platform::winmsg::internal {
namespace {

// These names are the wire contract between processes: the sending and receiving halves of Link
// use the same interface, path and member names, and kBroadcastMatch spells the interface and the
// signal name out again. Change them together, or processes stop hearing each other.
constexpr const char* kInterface = "org.ulvor.WinMsg";
constexpr const char* kObjectPath = "/org/ulvor/WinMsg";
constexpr const char* kNamePrefix = "org.ulvor.WinMsg.p";
constexpr const char* kBroadcastMatch = "type='signal',interface='org.ulvor.WinMsg',member='Broadcast'";
// A process that does not answer must not hold the poster for long.
constexpr auto kCallTimeout = std::chrono::milliseconds(500);

// A window handle carries its process id, so this is enough to find the owner without a lookup:
// pid 4242 is reached at org.ulvor.WinMsg.p4242. The letter before the number is needed because an
// element of a bus name may not begin with a digit.
std::string busNameOf(pid_t pid) { return kNamePrefix + std::to_string(pid); }

// Posting threads enter through broadcast, post, isWindow and find, which use m_client and
// m_emitter under m_clientMutex. The serving thread runs serve on m_server and answers from the
// window table of this process. An sdbus::Error from the constructor or from these calls goes up
// to the Bus functions or currentLink, which turn it into a plain failure.
class Link {
 public:
  // The thread starts last because serve uses m_server and m_wake, and because a throw from an
  // earlier bus step then leaves no running thread behind. Calls that arrive once the name is
  // taken wait until that thread processes them, when the methods are already registered.
  explicit Link(std::string address) : m_address(std::move(address)) {
    m_server = sdbus::createSessionBusConnectionWithAddress(m_address);
    m_server->requestName(busNameOf(::getpid()));
    m_object = sdbus::createObject(*m_server, kObjectPath);
    // The value the handler returns is the reply that post stores in the calling process.
    m_object->registerMethod("Post").onInterface(kInterface).implementedAs(
        [](std::uint64_t window, const std::string& name, std::uint32_t message, std::uint64_t wParam,
           std::int64_t lParam) { return DeliverFromBus(window, name, message, wParam, lParam); });
    m_object->registerMethod("IsWindow").onInterface(kInterface).implementedAs(
        [](std::uint64_t window) { return IsLocalWindow(window); });
    m_object->registerMethod("FindWindow").onInterface(kInterface).implementedAs(
        [](bool anyClass, const std::string& className, bool anyTitle, const std::string& title) {
          // D-Bus has no empty optional, so find sends a flag with each string. When the flag is
          // set the string is filler and is dropped here.
          return static_cast<std::uint64_t>(FindLocalWindow(anyClass ? std::nullopt : std::optional(className),
                                                            anyTitle ? std::nullopt : std::optional(title)));
        });
    m_object->registerSignal("Broadcast")
        .onInterface(kInterface)
        .withParameters<std::string, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t>();
    m_object->finishRegistration();
    // Signals reach a process only if it asks for them. The floating slot ties the match to the
    // connection, so no handle has to be kept.
    m_server->addMatch(
        kBroadcastMatch,
        [](sdbus::Message& m) {
          std::string name;
          std::uint32_t message = 0, pid = 0;
          std::uint64_t wParam = 0;
          std::int64_t lParam = 0;
          // The order and types must mirror what broadcast passes to withArguments.
          m >> name >> message >> wParam >> lParam >> pid;
          if (static_cast<pid_t>(pid) == ::getpid()) return;  // delivered here when posted
          // kNoWindow stands for every window of this process here.
          DeliverFromBus(kNoWindow, name, message, wParam, lParam);
        },
        sdbus::floating_slot);

    m_client = sdbus::createSessionBusConnectionWithAddress(m_address);
    // The signal is declared a second time because broadcasts leave through the calling
    // connection, which needs an object of its own to emit from.
    m_emitter = sdbus::createObject(*m_client, kObjectPath);
    m_emitter->registerSignal("Broadcast")
        .onInterface(kInterface)
        .withParameters<std::string, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t>();
    m_emitter->finishRegistration();

    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { serve(); });
  }

  ~Link() {
    // The flag is set before the wake-up is written, so the thread sees it when poll returns. The
    // eventfd is never read and stays readable, so a write that comes just before poll is not
    // lost.
    m_stop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_wake);
    // Both objects refer to their connections and go before either connection is destroyed.
    m_emitter.reset();
    m_object.reset();
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool alive() const { return m_alive; }
  const std::string& address() const { return m_address; }

  // The process id goes along because the signal also comes back to this process's own serving
  // connection, which has to ignore it.
  void broadcast(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(m_clientMutex);
    m_emitter->emitSignal("Broadcast")
        .onInterface(kInterface)
        .withArguments(name, message, wParam, lParam, static_cast<std::uint32_t>(::getpid()));
    flush();
  }

  // True only if the owner's process found the window and queued the message. A missing process or
  // a timeout throws, and BusPost makes that false. The lock is held for the whole round trip, so
  // other posting threads wait up to kCallTimeout for it.
  bool post(HWND window, const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(m_clientMutex);
    bool delivered = false;
    auto proxy = sdbus::createProxy(*m_client, busNameOf(ProcessOf(window)), kObjectPath);
    proxy->callMethod("Post")
        .onInterface(kInterface)
        .withTimeout(kCallTimeout)
        .withArguments(window, name, message, wParam, lParam)
        .storeResultsTo(delivered);
    return delivered;
  }

  bool isWindow(HWND window) {
    std::lock_guard lock(m_clientMutex);
    bool exists = false;
    auto proxy = sdbus::createProxy(*m_client, busNameOf(ProcessOf(window)), kObjectPath);
    proxy->callMethod("IsWindow").onInterface(kInterface).withTimeout(kCallTimeout).withArguments(window).storeResultsTo(
        exists);
    return exists;
  }

  HWND find(const std::optional<std::string>& className, const std::optional<std::string>& title) {
    std::lock_guard lock(m_clientMutex);
    std::vector<std::string> names;
    auto daemon = sdbus::createProxy(*m_client, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    daemon->callMethod("ListNames").onInterface("org.freedesktop.DBus").withTimeout(kCallTimeout).storeResultsTo(names);
    const std::string own = busNameOf(::getpid());
    for (const auto& name : names) {
      // The bus lists every name, including those of unrelated programs, so the prefix picks out
      // the processes that serve this interface. The own name is skipped because FindWindow has
      // already searched the local windows.
      if (name.rfind(kNamePrefix, 0) != 0 || name == own) continue;
      // The try is inside the loop so that one process that fails or times out costs only its own
      // turn and the search goes on with the next.
      try {
        std::uint64_t found = 0;
        auto proxy = sdbus::createProxy(*m_client, name, kObjectPath);
        proxy->callMethod("FindWindow")
            .onInterface(kInterface)
            .withTimeout(kCallTimeout)
            .withArguments(!className.has_value(), className.value_or(""), !title.has_value(), title.value_or(""))
            .storeResultsTo(found);
        if (found != kNoWindow) return found;
      } catch (const sdbus::Error&) {
        // A process that left meanwhile has no windows.
      }
    }
    return kNoWindow;
  }

 private:
  // Writes what is queued; the calling connection has no loop of its own.
  void flush() {
    while (m_client->processPendingRequest()) {
    }
  }

  void serve() {
    try {
      while (!m_stop) {
        // Everything pending is handled before poll, since messages already read into the
        // connection would not make its descriptor readable again.
        while (m_server->processPendingRequest()) {
        }
        const auto data = m_server->getEventLoopPollData();
        pollfd fds[2] = {{data.fd, data.events, 0}, {m_wake, POLLIN, 0}};
        int timeout = -1;
        if (const auto relative = data.getRelativeTimeout()) {
          // Rounded up: 0.4 ms becomes 1 ms, where truncation would give 0 and make the loop spin
          // until the time is reached.
          timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*relative).count());
        }
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        // After a hang-up there may still be messages to handle, so the loop ends only when none
        // is left.
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0 && !m_server->processPendingRequest()) break;
      }
    } catch (const sdbus::Error&) {
      // The bus went away: the next use makes a new link.
    }
    // Reached by each way out of the loop; currentLink then replaces this link on the next use.
    m_alive = false;
  }

  std::string m_address;
  std::unique_ptr<sdbus::IConnection> m_server;
  std::unique_ptr<sdbus::IObject> m_object;
  std::unique_ptr<sdbus::IConnection> m_client;
  std::unique_ptr<sdbus::IObject> m_emitter;
  // Guards m_client and m_emitter, which the posting threads share.
  std::mutex m_clientMutex;
  int m_wake = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_alive{true};
  std::thread m_thread;
};

std::mutex g_linkMutex;
// Callers work on a copy of the pointer, so a link that another thread replaces lives until the
// last call on it returns.
std::shared_ptr<Link> g_link;

// The link to the bus that DBUS_SESSION_BUS_ADDRESS names now, or none.
std::shared_ptr<Link> currentLink() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Declared before the lock so that it is destroyed after the lock is released: ending a link
  // joins its thread, and that must not happen while g_linkMutex is held.
  std::shared_ptr<Link> gone;
  std::lock_guard lock(g_linkMutex);
  if (g_link && g_link->alive() && address != nullptr && g_link->address() == address) return g_link;
  gone = std::move(g_link);
  if (address != nullptr && *address != '\0') {
    try {
      // If this throws, g_link stays empty and the next call tries again.
      g_link = std::make_shared<Link>(address);
    } catch (const sdbus::Error&) {
      // No bus answers: messages stay in the process.
    }
  }
  return g_link;
}

}  // namespace

bool BusConnect() { return currentLink() != nullptr; }

// True means the signal was sent, not that another process received it.
bool BusBroadcast(const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto link = currentLink();
  if (!link) return false;
  try {
    link->broadcast(name, message, wParam, lParam);
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

bool BusPost(HWND window, const std::string& name, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto link = currentLink();
  if (!link) return false;
  try {
    return link->post(window, name, message, wParam, lParam);
  } catch (const sdbus::Error&) {
    return false;
  }
}

bool BusIsWindow(HWND window) {
  const auto link = currentLink();
  if (!link) return false;
  try {
    return link->isWindow(window);
  } catch (const sdbus::Error&) {
    return false;
  }
}

HWND BusFindWindow(const std::optional<std::string>& className, const std::optional<std::string>& title) {
  const auto link = currentLink();
  if (!link) return kNoWindow;
  try {
    return link->find(className, title);
  } catch (const sdbus::Error&) {
    return kNoWindow;
  }
}

}  // namespace ulvor::platform::winmsg::internal
