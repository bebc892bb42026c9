// The scripted Mitel kit: engines that find the services a test offers, clients whose
// events the test fires, and a record of every remote call.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/mitelkit/MitelKit.h"
#include "platform/mitelkit/MitelKitControl.h"
#include "platform/winmsg/winmsg.h"

namespace mitel {
namespace {

namespace wm = ulvor::platform::winmsg;

// Both messages carry the service id in wParam and nothing else; the service's text is looked up
// when the message is handled.
constexpr wm::UINT kServiceOffered = wm::WM_APP + 1;
constexpr wm::UINT kServiceWithdrawn = wm::WM_APP + 2;
constexpr const char* kWindowClass = "Mitel engine kit";
constexpr const char* kNotConnected = "Not connected to server";

class Client;
class Engine;

// What the kit knows of this machine: the offered services and what tests asked for.
struct Kit {
  // Guards the fields below. It is not held while a listener or sink runs, since these may make
  // remote calls that take it again. Nor is it held together with a client's own mutexes, so the
  // two kinds have no lock order to keep.
  std::mutex mutex;
  std::map<std::uint32_t, std::string> services;
  // This and the next field are used up by the next client made, not by a service the listener
  // refuses.
  std::optional<std::string> failNextStart;
  bool nextUnconnected = false;
  bool signedIn = false;
  std::map<std::string, std::string> remoteParties;
  std::map<std::string, std::string> throwNext;
  std::vector<std::string> calls;
  std::string lastIdentity;
  // Plain pointers, valid because Engine::stop takes the engine off under the mutex and the
  // destructor calls stop.
  std::vector<Engine*> engines;                // started, not stopped
  // Weak, so that this list does not keep a dropped client alive; liveClients clears out the
  // expired ones.
  std::vector<std::weak_ptr<Client>> clients;  // made and kept by an engine
};

Kit& kit() {
  // Never deleted, so an engine destroyed late in the process's exit still finds it.
  static Kit* k = new Kit;
  return *k;
}

// Records the call and throws what the test asked this call to throw.
void remoteCall(const std::string& operation, const std::string& argument) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  // Recorded before anything can throw, so a failed call shows in RemoteCalls too. An empty
  // argument leaves the blank behind: "isSignedIn ".
  k.calls.push_back(operation + " " + argument);
  if (const auto it = k.throwNext.find(operation); it != k.throwNext.end()) {
    const std::string error = it->second;
    // One throw per request: the entry goes first, and the next call of that operation gets
    // through.
    k.throwNext.erase(it);
    throw std::runtime_error(error);
  }
}

class Client : public MitelClient, public std::enable_shared_from_this<Client> {
 public:
  explicit Client(bool connected) : m_connected(connected) {}

  void registerCallStateEventsListener(std::unique_ptr<remoting::CallStateEventsIf> listener) override {
    std::lock_guard lock(m_mutex);
    // Checked under the same lock as the store, so no sink can be added once stop has taken the
    // sinks away.
    requireConnection();
    m_callState = std::move(listener);
  }
  void registerCallLifecycleEventsListener(std::unique_ptr<remoting::CallLifecycleEventsIf> listener) override {
    std::lock_guard lock(m_mutex);
    requireConnection();
    m_lifecycle = std::move(listener);
  }
  void registerEngineEventsListener(std::unique_ptr<remoting::EngineEventsIf> listener) override {
    std::lock_guard lock(m_mutex);
    requireConnection();
    m_engine = std::move(listener);
  }
  bool isSignedIn() override {
    // Comes first, so a throw the test asked for wins over "Not connected to server".
    remoteCall("isSignedIn", "");
    {
      std::lock_guard lock(m_mutex);
      requireConnection();
    }
    auto& k = kit();
    std::lock_guard lock(k.mutex);
    return k.signedIn;
  }
  std::shared_ptr<CallService> callService() override;

  void requireConnectionNow() {
    std::lock_guard lock(m_mutex);
    requireConnection();
  }

  // Runs `use` with the sink while the client is not stopped; false without that sink.
  template <class Sink, class Use>
  bool deliver(std::unique_ptr<Sink> Client::*sink, const Use& use) {
    // Held for the whole call into the sink; this is what stop waits for. m_mutex is let go before
    // the call, so a sink may use the client, for instance isSignedIn, without locking itself out.
    std::lock_guard delivery(m_delivery);
    Sink* target = nullptr;
    {
      std::lock_guard lock(m_mutex);
      if (m_stopped) return false;
      target = (this->*sink).get();
    }
    if (target == nullptr) return false;
    use(*target);
    return true;
  }

  // Waits out a delivery in progress; the sinks go with it.
  void stop() {
    // Must not be reached from within a sink's call: that thread already holds m_delivery, which
    // is not recursive.
    std::lock_guard delivery(m_delivery);
    // The sinks are moved out and destroyed after m_mutex is released, so their destructors do not
    // run under it. A second stop finds them empty and does no harm.
    std::unique_ptr<remoting::CallStateEventsIf> callState;
    std::unique_ptr<remoting::CallLifecycleEventsIf> lifecycle;
    std::unique_ptr<remoting::EngineEventsIf> engine;
    {
      std::lock_guard lock(m_mutex);
      m_stopped = true;
      callState.swap(m_callState);
      lifecycle.swap(m_lifecycle);
      engine.swap(m_engine);
    }
  }
  bool live() {
    std::lock_guard lock(m_mutex);
    return !m_stopped && m_connected;
  }

  std::unique_ptr<remoting::CallStateEventsIf> m_callState;
  std::unique_ptr<remoting::CallLifecycleEventsIf> m_lifecycle;
  std::unique_ptr<remoting::EngineEventsIf> m_engine;

 private:
  // The caller holds m_mutex, which guards m_stopped. requireConnectionNow is the form for callers
  // that do not.
  void requireConnection() const {
    if (!m_connected || m_stopped) throw std::runtime_error(kNotConnected);
  }

  std::mutex m_delivery;
  std::mutex m_mutex;
  bool m_connected;
  bool m_stopped = false;
};

class Service : public CallService {
 public:
  explicit Service(std::weak_ptr<Client> client) : m_client(std::move(client)) {}
  void answerCall(const std::string& callId) override { call("answerCall", callId); }
  void declineCall(const std::string& callId) override { call("declineCall", callId); }
  void hangupCall(const std::string& callId) override { call("hangupCall", callId); }
  void holdCall(const std::string& callId) override { call("holdCall", callId); }
  void resumeCall(const std::string& callId) override { call("resumeCall", callId); }
  void placeCall(const std::string& number) override { call("placeCall", number); }
  void setSystemMicMuted(bool muted) override { call("setSystemMicMuted", muted ? "1" : "0"); }
  std::string getRemotePartyId(const std::string& callId) override {
    // Goes through the same record, throw and connection checks as the other operations before the
    // answer is looked up.
    call("getRemotePartyId", callId);
    auto& k = kit();
    std::lock_guard lock(k.mutex);
    const auto it = k.remoteParties.find(callId);
    return it == k.remoteParties.end() ? "" : it->second;
  }

 private:
  void call(const std::string& operation, const std::string& argument) {
    // The call is recorded even when the client is gone or stopped, and the connection is tested
    // afterwards.
    remoteCall(operation, argument);
    const auto client = m_client.lock();
    if (!client) throw std::runtime_error(kNotConnected);
    client->requireConnectionNow();
  }
  // Weak, so a caller that keeps the service does not keep the client; once the client is gone,
  // calls throw as if unconnected.
  std::weak_ptr<Client> m_client;
};

std::shared_ptr<CallService> Client::callService() { return std::make_shared<Service>(weak_from_this()); }

class Engine : public MitelEngine {
 public:
  ~Engine() override {
    // Stops first, so the clients are stopped and the window is gone before the listener is
    // deleted. An engine still running is therefore destroyed on its starting thread.
    stop();
    delete m_listener;
  }

  void setEventsListener(IMitelEngineEvents* listener) override {
    // Setting the same listener again must change nothing; going on would delete it and keep the
    // dead pointer.
    if (listener == m_listener) return;
    delete m_listener;
    m_listener = listener;
  }

  void start(remoting::ClientType clientType, const std::string& apiKey, const std::string& vendorId,
             const std::string& vendorName, const std::string& clientId, const std::string& clientName) override {
    // A second start while running does nothing, and its identity is not recorded.
    if (m_window != wm::kNoWindow) return;
    // A static, so the class is registered once per process however many engines start.
    static const bool registered = wm::RegisterClass({kWindowClass, &Engine::procedure, 0});
    (void)registered;
    m_window = wm::CreateWindow(kWindowClass, "");
    wm::SetWindowUserData(m_window, reinterpret_cast<std::intptr_t>(this));
    auto& k = kit();
    std::lock_guard lock(k.mutex);
    // Joined with single blanks, for instance "3 key v1 Vendor c1 Client". An empty field leaves
    // two blanks in a row.
    k.lastIdentity = std::to_string(static_cast<std::int32_t>(clientType)) + " " + apiKey + " " + vendorId + " " +
                     vendorName + " " + clientId + " " + clientName;
    // Joining the list and posting the present services happen under one lock, which OfferService
    // takes too. An offer is thus either in the map here or posted there: none is missed and none
    // comes twice.
    k.engines.push_back(this);
    // Discovery finds what is offered now; later offers arrive as they come.
    for (const auto& [id, text] : k.services) wm::PostMessage(m_window, kServiceOffered, id, 0);
  }

  void stop() override {
    if (m_window == wm::kNoWindow) return;
    {
      auto& k = kit();
      std::lock_guard lock(k.mutex);
      // Leaves the list before the window is destroyed, so postToEngines cannot post to a dead
      // window.
      std::erase(k.engines, this);
    }
    for (auto& [id, client] : m_clients) client->stop();
    m_clients.clear();
    wm::DestroyWindow(m_window);
    m_window = wm::kNoWindow;
  }

  wm::HWND window() const { return m_window; }

 private:
  static wm::LRESULT procedure(wm::HWND window, wm::UINT message, wm::WPARAM wParam, wm::LPARAM lParam) {
    auto* engine = reinterpret_cast<Engine*>(wm::GetWindowUserData(window));
    // The pointer is set after CreateWindow has returned, so a message that comes earlier finds
    // none and goes to the default handling.
    if (engine != nullptr && engine->m_window == window) {
      const auto id = static_cast<std::uint32_t>(wParam);
      if (message == kServiceOffered) engine->offered(id);
      if (message == kServiceWithdrawn) engine->withdrawn(id);
    }
    return wm::DefWindowProc(window, message, wParam, lParam);
  }

  void offered(std::uint32_t id) {
    std::string text;
    std::optional<std::string> failure;
    bool connected = true;
    {
      auto& k = kit();
      std::lock_guard lock(k.mutex);
      const auto it = k.services.find(id);
      // With service 7 offered and withdrawn before the thread dispatches, the first message ends
      // here and the second finds no client in withdrawn: the listener hears nothing.
      if (it == k.services.end()) return;  // withdrawn meanwhile
      text = it->second;
    }
    // A repeated offer of a service that already has a client is ignored, even with a new text.
    if (m_listener == nullptr || m_clients.count(id) != 0) return;
    if (!m_listener->shouldConnect(id, text)) return;
    {
      auto& k = kit();
      std::lock_guard lock(k.mutex);
      // Both requests are taken together, so when a test has set both, one client uses up the two.
      failure.swap(k.failNextStart);
      connected = !std::exchange(k.nextUnconnected, false);
    }
    auto client = std::make_shared<Client>(connected);
    try {
      if (failure) throw std::runtime_error(*failure);
      // Entered before onConnected, so the client is already in place for its engine and for the
      // Fire functions while the listener registers its sinks. An unconnected client gets this far
      // too; its registrations throw, and if the listener lets that out, the handler below reports
      // it.
      m_clients[id] = client;
      {
        auto& k = kit();
        std::lock_guard lock(k.mutex);
        k.clients.push_back(client);
      }
      m_listener->onConnected(id, client);
    } catch (const std::exception& e) {
      // A client that failed on its way is dropped: no disconnect comes for it later.
      client->stop();
      m_clients.erase(id);
      if (m_listener != nullptr) m_listener->onConnectionError(id, e.what());
    }
  }

  void withdrawn(std::uint32_t id) {
    const auto it = m_clients.find(id);
    if (it == m_clients.end()) return;
    // A copy, so the client outlives its entry in the map.
    const auto client = it->second;
    // Called before the client is stopped, so the listener can still use it here.
    if (m_listener != nullptr) m_listener->onDisconnecting(id);
    client->stop();
    // Erased by id and not by the iterator, which need not be valid any more after the listener
    // has run.
    m_clients.erase(id);
  }

  IMitelEngineEvents* m_listener = nullptr;
  wm::HWND m_window = wm::kNoWindow;
  std::map<std::uint32_t, std::shared_ptr<Client>> m_clients;  // the engine's thread only
};

// The clients somebody still holds, stopped and unconnected ones included; deliver and live sort
// these out. The shared pointers keep them alive after the kit's lock is released.
std::vector<std::shared_ptr<Client>> liveClients() {
  auto& k = kit();
  std::vector<std::shared_ptr<Client>> out;
  std::lock_guard lock(k.mutex);
  std::erase_if(k.clients, [](const auto& w) { return w.expired(); });
  for (const auto& w : k.clients) {
    if (auto c = w.lock()) out.push_back(std::move(c));
  }
  return out;
}

// Runs the event on a kit event thread of its own and waits for it.
template <class Sink, class Use>
bool fire(std::unique_ptr<Sink> Client::*sink, const Use& use) {
  const auto clients = liveClients();
  bool delivered = false;
  std::thread eventThread([&] {
    // deliver stands first so that it runs for each client; the other way round, the first success
    // would skip the rest. An exception that leaves the event would end the process, as nothing on
    // this thread catches it.
    for (const auto& c : clients) delivered = c->deliver(sink, use) || delivered;
  });
  // The locals are captured by reference, and delivered is read after the join, so neither needs a
  // lock. A sink that waits for the firing thread would never return.
  eventThread.join();
  return delivered;
}

void postToEngines(wm::UINT message, std::uint32_t id) {
  auto& k = kit();
  // The caller holds the kit's mutex, which keeps the engines and their windows in place during
  // the loop.
  for (auto* engine : k.engines) wm::PostMessage(engine->window(), message, id, 0);
}

}  // namespace

std::shared_ptr<MitelEngine> createMitelEngine() { return std::make_shared<Engine>(); }

namespace control {

void OfferService(std::uint32_t serviceId, const std::string& text) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  // Stored before the message is posted, since the engine looks the service up when it handles it.
  // Offering an id again replaces its text.
  k.services[serviceId] = text;
  postToEngines(kServiceOffered, serviceId);
}

void WithdrawService(std::uint32_t serviceId) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  k.services.erase(serviceId);
  postToEngines(kServiceWithdrawn, serviceId);
}

void FailNextClientStart(const std::string& error) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  k.failNextStart = error;
}

void NextClientUnconnected() {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  k.nextUnconnected = true;
}

void SetSignedIn(bool signedIn) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  k.signedIn = signedIn;
}

void SetRemoteParty(const std::string& callId, const std::string& party) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  k.remoteParties[callId] = party;
}

void ThrowOnNextCall(const std::string& operation, const std::string& error) {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  // One pending throw per operation; a second request before the call replaces the first.
  k.throwNext[operation] = error;
}

bool FireCallState(const std::function<void(remoting::CallStateEventsIf&)>& event) {
  return fire(&Client::m_callState, event);
}
bool FireLifecycle(const std::function<void(remoting::CallLifecycleEventsIf&)>& event) {
  return fire(&Client::m_lifecycle, event);
}
bool FireEngine(const std::function<void(remoting::EngineEventsIf&)>& event) {
  return fire(&Client::m_engine, event);
}

std::vector<std::string> RemoteCalls() {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  return k.calls;
}

std::string LastStartIdentity() {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  return k.lastIdentity;
}

int RunningEngines() {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  return static_cast<int>(k.engines.size());
}

int ConnectedClients() {
  int n = 0;
  // Leaves out clients that were stopped but are still held, and those made without a connection.
  for (const auto& c : liveClients()) n += c->live() ? 1 : 0;
  return n;
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested at least once and runs without the kit's lock, so it may call the
  // functions above. No messages are dispatched here: when the engine runs on the waiting thread,
  // the condition has to do that itself.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Reset() {
  auto& k = kit();
  std::lock_guard lock(k.mutex);
  // Clears what tests set and what was recorded. Engines and clients stay listed, as they belong
  // to whoever holds them, and nothing is posted, so a connected client hears no withdrawal.
  k.services.clear();
  k.failNextStart.reset();
  k.nextUnconnected = false;
  k.signedIn = false;
  k.remoteParties.clear();
  k.throwNext.clear();
  k.calls.clear();
  k.lastIdentity.clear();
}

}  // namespace control
}  // namespace mitel
