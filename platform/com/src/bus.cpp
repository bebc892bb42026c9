// Served objects on the session bus: the calling side (activation, proxies, calls,
// connection points) and the serving side (ClassServer).
//
// Names: a class is the bus name "org.ulvor.Com.C<hex>" with its activator at
// /org/ulvor/Com; an interface is the D-Bus interface "org.ulvor.Com.I<hex>"; each served
// object has a path of its own below /org/ulvor/Com/C<hex>/ with the object interface
// (QueryInterface, Run, FindConnectionPoint, Advise, Unadvise) and one D-Bus interface per
// interface it answers. A method takes the argument list a(qv) and answers its HRESULT and
// the out-values (ia(qv)); an event is the signal Event (ia(qv)) on the event interface.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <sdbus-c++/sdbus-c++.h>

#include "com_internal.h"

namespace ulvor::platform::com {
namespace {

constexpr const char* kActivatorPath = "/org/ulvor/Com";
constexpr const char* kActivatorInterface = "org.ulvor.Com.Class";
constexpr const char* kObjectInterface = "org.ulvor.Com.Object";
// A program that does not answer must not hold its caller for ever; a vanished one
// answers at once.
constexpr auto kCallTimeout = std::chrono::seconds(10);

using WireEntry = sdbus::Struct<std::uint16_t, sdbus::Variant>;
using WireList = std::vector<WireEntry>;

std::string hexOf(const GUID& g) {
  std::string text;
  for (const char c : GuidText(g))
    if (c != '{' && c != '}' && c != '-') text += c;
  return text;
}
std::string classBusName(const CLSID& clsid) { return "org.ulvor.Com.C" + hexOf(clsid); }
std::string interfaceName(const IID& iid) { return "org.ulvor.Com.I" + hexOf(iid); }

HRESULT hresultOf(const sdbus::Error& e) {
  const std::string& name = e.getName();
  if (name == "org.freedesktop.DBus.Error.UnknownObject") return RPC_E_DISCONNECTED;
  if (name == "org.freedesktop.DBus.Error.UnknownInterface") return E_NOINTERFACE;
  if (name == "org.freedesktop.DBus.Error.UnknownMethod") return DISP_E_MEMBERNOTFOUND;
  if (name == "org.freedesktop.DBus.Error.InvalidArgs") return E_INVALIDARG;
  return RPC_E_SERVER_UNAVAILABLE;
}

// ---- values on the wire ----

WireEntry toWire(const Value& value, const std::function<std::string(const ComPtr<IUnknown>&)>& exportObject) {
  const auto integer = value.Integer();
  // A tag without a value of its type travels as it is; the receiver finds no value.
  const bool numeric = value.vt == VT_I2 || value.vt == VT_I4 || value.vt == VT_UI4 || value.vt == VT_I8 ||
                       value.vt == VT_BOOL;
  if ((numeric && !integer) || (value.vt == VT_R8 && !std::holds_alternative<double>(value.data)) ||
      (value.vt == VT_BSTR && !std::holds_alternative<std::string>(value.data)))
    return {value.vt, sdbus::Variant(std::uint8_t{0})};
  switch (value.vt) {
    case VT_I2: return {value.vt, sdbus::Variant(static_cast<std::int16_t>(integer.value_or(0)))};
    case VT_I4: return {value.vt, sdbus::Variant(static_cast<std::int32_t>(integer.value_or(0)))};
    case VT_UI4: return {value.vt, sdbus::Variant(static_cast<std::uint32_t>(integer.value_or(0)))};
    case VT_I8: return {value.vt, sdbus::Variant(static_cast<std::int64_t>(integer.value_or(0)))};
    case VT_BOOL: return {value.vt, sdbus::Variant(integer.value_or(0) != 0)};
    case VT_R8:
      return {value.vt, sdbus::Variant(std::holds_alternative<double>(value.data) ? std::get<double>(value.data) : 0.0)};
    case VT_BSTR: return {value.vt, sdbus::Variant(value.TextValue())};
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (const auto* p = std::get_if<ComPtr<IUnknown>>(&value.data); p && *p && exportObject)
        return {value.vt, sdbus::Variant(sdbus::ObjectPath(exportObject(*p)))};
      return {VT_EMPTY, sdbus::Variant(std::uint8_t{0})};
    default: return {VT_EMPTY, sdbus::Variant(std::uint8_t{0})};
  }
}

WireList toWire(const std::vector<Value>& values,
                const std::function<std::string(const ComPtr<IUnknown>&)>& exportObject = {}) {
  WireList list;
  list.reserve(values.size());
  for (const auto& v : values) list.push_back(toWire(v, exportObject));
  return list;
}

IUnknown* makeRemoteUnknown(std::shared_ptr<const RemoteObject> remote);

// An entry whose value does not have the type its tag names keeps its tag with no value.
Value fromWire(const WireEntry& entry, const std::string& busName) {
  const VARTYPE vt = entry.get<0>();
  const sdbus::Variant& v = entry.get<1>();
  Value out{vt, std::monostate{}};
  switch (vt) {
    case VT_I2:
      if (v.containsValueOfType<std::int16_t>()) out.data = std::int64_t{v.get<std::int16_t>()};
      break;
    case VT_I4:
      if (v.containsValueOfType<std::int32_t>()) out.data = std::int64_t{v.get<std::int32_t>()};
      break;
    case VT_UI4:
      if (v.containsValueOfType<std::uint32_t>()) out.data = std::int64_t{v.get<std::uint32_t>()};
      break;
    case VT_I8:
      if (v.containsValueOfType<std::int64_t>()) out.data = v.get<std::int64_t>();
      break;
    case VT_BOOL:
      if (v.containsValueOfType<bool>()) out.data = std::int64_t{v.get<bool>() ? 1 : 0};
      break;
    case VT_R8:
      if (v.containsValueOfType<double>()) out.data = v.get<double>();
      break;
    case VT_BSTR:
      if (v.containsValueOfType<std::string>()) out.data = v.get<std::string>();
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v.containsValueOfType<sdbus::ObjectPath>() && !busName.empty()) {
        const std::string path = v.get<sdbus::ObjectPath>();
        out.data = ComPtr<IUnknown>::Attach(makeRemoteUnknown(std::make_shared<RemoteObject>(busName, path)));
      }
      break;
    default: out.vt = vt; break;
  }
  return out;
}

std::vector<Value> fromWire(const WireList& list, const std::string& busName) {
  std::vector<Value> values;
  values.reserve(list.size());
  for (const auto& e : list) values.push_back(fromWire(e, busName));
  return values;
}

// ---- the calling side ----

// The process's calling connection to the bus DBUS_SESSION_BUS_ADDRESS names now; calls
// are made under its lock. A new bus address gives a new connection.
class CallingLink {
 public:
  template <class Use>
  HRESULT use(Use use) {
    std::lock_guard lock(m_mutex);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return RPC_E_SERVER_UNAVAILABLE;
    try {
      if (!m_connection || m_address != address) {
        m_connection.reset();
        m_connection = sdbus::createSessionBusConnectionWithAddress(address);
        m_address = address;
      }
      return use(*m_connection);
    } catch (const sdbus::Error& e) {
      const HRESULT hr = hresultOf(e);
      if (hr == RPC_E_SERVER_UNAVAILABLE && e.getName() == "org.freedesktop.DBus.Error.Disconnected")
        m_connection.reset();
      return hr;
    }
  }

 private:
  std::mutex m_mutex;
  std::string m_address;
  std::unique_ptr<sdbus::IConnection> m_connection;
};

CallingLink& callingLink() {
  static CallingLink link;
  return link;
}

HRESULT callObject(const RemoteObject& remote, const std::string& method, const std::string& iid) {
  return callingLink().use([&](sdbus::IConnection& c) {
    std::int32_t hr = E_FAIL;
    auto proxy = sdbus::createProxy(c, remote.BusName(), remote.Path());
    proxy->callMethod(method).onInterface(kObjectInterface).withTimeout(kCallTimeout).withArguments(iid).storeResultsTo(
        hr);
    return hr;
  });
}

std::mutex g_proxyMutex;
std::map<std::string, ProxyMaker>& proxyMakers() {
  static std::map<std::string, ProxyMaker> makers;
  return makers;
}

class RemoteUnknown final : public IUnknown {
 public:
  explicit RemoteUnknown(std::shared_ptr<const RemoteObject> remote) : m_remote(std::move(remote)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown && object) {
      AddRef();
      *object = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return QueryRemote(m_remote, iid, object);
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override {
    const ULONG left = --m_count;
    if (left == 0) delete this;
    return left;
  }
  const std::shared_ptr<const RemoteObject>& Remote() const { return m_remote; }

 private:
  ~RemoteUnknown() = default;
  std::atomic<ULONG> m_count{1};
  std::shared_ptr<const RemoteObject> m_remote;
};

IUnknown* makeRemoteUnknown(std::shared_ptr<const RemoteObject> remote) { return new RemoteUnknown(std::move(remote)); }

// One Advise: a connection of its own hears the object's events and hands them to the sink.
class Subscription {
 public:
  Subscription(std::shared_ptr<const RemoteObject> remote, const IID& iid, ComPtr<IDispatch> sink)
      : m_remote(std::move(remote)), m_iid(iid), m_sink(std::move(sink)) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) throw sdbus::Error("org.freedesktop.DBus.Error.NoServer", "no session bus");
    m_connection = sdbus::createSessionBusConnectionWithAddress(address);
    const std::string rule = "type='signal',path='" + m_remote->Path() + "',interface='" + interfaceName(iid) +
                             "',member='Event'";
    m_slot = m_connection->addMatch(rule, [this](sdbus::Message& m) { deliver(m); });
    m_connection->enterEventLoopAsync();
  }
  ~Subscription() { stop(); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void stop() {
    if (m_connection) {
      m_connection->leaveEventLoop();
      m_slot.reset();
      m_connection.reset();
    }
  }
  bool onItsThread() const { return std::this_thread::get_id() == m_thread.load(); }
  const std::shared_ptr<const RemoteObject>& remote() const { return m_remote; }
  const IID& iid() const { return m_iid; }

 private:
  void deliver(sdbus::Message& m) {
    m_thread = std::this_thread::get_id();
    if (!IsApartmentInitialized()) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::int32_t id = 0;
    WireList list;
    try {
      m >> id >> list;
    } catch (const sdbus::Error&) {
      return;  // not an event of this layer
    }
    const auto values = fromWire(list, m_remote->BusName());
    std::vector<VARIANT> args;
    args.reserve(values.size());
    for (const auto& v : values) args.push_back(VariantOf(v));
    DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    m_sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    for (auto& v : args) VariantClear(&v);
  }

  std::shared_ptr<const RemoteObject> m_remote;
  IID m_iid;
  ComPtr<IDispatch> m_sink;
  std::unique_ptr<sdbus::IConnection> m_connection;
  sdbus::Slot m_slot;
  std::atomic<std::thread::id> m_thread{};
};

std::mutex g_subscriptionMutex;
DWORD g_nextCookie = 0;
std::map<DWORD, std::unique_ptr<Subscription>> g_subscriptions;
// Ended from their own thread: stopped later, from another one.
std::vector<std::unique_ptr<Subscription>> g_retired;

class RemoteConnectionPoint final : public IConnectionPoint {
 public:
  RemoteConnectionPoint(std::shared_ptr<const RemoteObject> remote, const IID& iid)
      : m_remote(std::move(remote)), m_iid(iid) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
      AddRef();
      *object = static_cast<IConnectionPoint*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override {
    const ULONG left = --m_count;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = m_iid;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
    if (!container) return E_POINTER;
    return QueryRemote(m_remote, IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    ComPtr<IDispatch> dispatch;
    if (FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) return CONNECT_E_CANNOTCONNECT;
    std::unique_ptr<Subscription> made;
    try {
      made = std::make_unique<Subscription>(m_remote, m_iid, std::move(dispatch));
    } catch (const sdbus::Error& e) {
      return hresultOf(e);
    }
    // The peer counts the subscription once its events can be heard.
    if (const HRESULT hr = callObject(*m_remote, "Advise", GuidText(m_iid)); FAILED(hr)) return hr;
    std::vector<std::unique_ptr<Subscription>> retired;
    std::lock_guard lock(g_subscriptionMutex);
    retired.swap(g_retired);
    *cookie = ++g_nextCookie;
    g_subscriptions.emplace(*cookie, std::move(made));
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override { return unadvise(cookie); }
  static HRESULT unadvise(DWORD cookie) {
    std::unique_ptr<Subscription> gone;
    std::vector<std::unique_ptr<Subscription>> retired;
    {
      std::lock_guard lock(g_subscriptionMutex);
      const auto it = g_subscriptions.find(cookie);
      if (it == g_subscriptions.end()) return CONNECT_E_NOCONNECTION;
      gone = std::move(it->second);
      g_subscriptions.erase(it);
      if (!gone->onItsThread()) retired.swap(g_retired);
    }
    const auto remote = gone->remote();
    const IID iid = gone->iid();
    if (gone->onItsThread()) {
      std::lock_guard lock(g_subscriptionMutex);
      g_retired.push_back(std::move(gone));
    } else {
      gone->stop();
    }
    // A peer that has gone holds no subscription.
    callObject(*remote, "Unadvise", GuidText(iid));
    return S_OK;
  }

 private:
  ~RemoteConnectionPoint() = default;
  std::atomic<ULONG> m_count{1};
  std::shared_ptr<const RemoteObject> m_remote;
  IID m_iid;
};

class RemoteContainer final : public IConnectionPointContainer {
 public:
  explicit RemoteContainer(std::shared_ptr<const RemoteObject> remote) : m_remote(std::move(remote)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IConnectionPointContainer && object) {
      AddRef();
      *object = static_cast<IConnectionPointContainer*>(this);
      return S_OK;
    }
    return QueryRemote(m_remote, iid, object);
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override {
    const ULONG left = --m_count;
    if (left == 0) delete this;
    return left;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (const HRESULT hr = callObject(*m_remote, "FindConnectionPoint", GuidText(iid)); hr != S_OK)
      return FAILED(hr) ? hr : CONNECT_E_NOCONNECTION;
    *point = new RemoteConnectionPoint(m_remote, iid);
    return S_OK;
  }

 private:
  ~RemoteContainer() = default;
  std::atomic<ULONG> m_count{1};
  std::shared_ptr<const RemoteObject> m_remote;
};

// ---- the serving side ----

std::mutex g_stubMutex;
struct Stub {
  IID iid;
  std::vector<std::string> methods;
  StubInvoke invoke;
};
std::vector<Stub>& stubs() {
  static std::vector<Stub> all;
  return all;
}

}  // namespace

HRESULT RemoteObject::Call(REFIID iid, const std::string& method, const std::vector<Value>& in,
                           std::vector<Value>* out) const {
  if (out) out->clear();
  WireList results;
  const HRESULT hr = callingLink().use([&](sdbus::IConnection& c) {
    std::int32_t answer = E_FAIL;
    auto proxy = sdbus::createProxy(c, m_busName, m_path);
    proxy->callMethod(method)
        .onInterface(interfaceName(iid))
        .withTimeout(kCallTimeout)
        .withArguments(toWire(in))
        .storeResultsTo(answer, results);
    return answer;
  });
  if (out) *out = fromWire(results, m_busName);
  return hr;
}

void RegisterProxy(REFIID iid, ProxyMaker make) {
  std::lock_guard lock(g_proxyMutex);
  proxyMakers()[GuidText(iid)] = std::move(make);
}

HRESULT QueryRemote(const std::shared_ptr<const RemoteObject>& remote, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown) {
    *object = makeRemoteUnknown(remote);
    return S_OK;
  }
  ProxyMaker make;
  if (iid != IID_IConnectionPointContainer) {
    std::lock_guard lock(g_proxyMutex);
    const auto it = proxyMakers().find(GuidText(iid));
    if (it == proxyMakers().end()) return E_NOINTERFACE;
    make = it->second;
  }
  if (const HRESULT hr = callObject(*remote, "QueryInterface", GuidText(iid)); hr != S_OK)
    return FAILED(hr) ? hr : E_NOINTERFACE;
  *object = make ? make(remote) : static_cast<IUnknown*>(new RemoteContainer(remote));
  return *object ? S_OK : E_NOINTERFACE;
}

void RegisterStub(REFIID iid, std::vector<std::string> methods, StubInvoke invoke) {
  std::lock_guard lock(g_stubMutex);
  for (auto& s : stubs()) {
    if (s.iid == iid) {
      s.methods = std::move(methods);
      s.invoke = std::move(invoke);
      return;
    }
  }
  stubs().push_back({iid, std::move(methods), std::move(invoke)});
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsApartmentInitialized()) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (clsid == CLSID_StdGlobalInterfaceTable) return GetGlobalInterfaceTable()->QueryInterface(iid, object);
  std::string path;
  const std::string busName = classBusName(clsid);
  HRESULT hr = callingLink().use([&](sdbus::IConnection& c) {
    std::int32_t answer = E_FAIL;
    sdbus::ObjectPath made;
    auto proxy = sdbus::createProxy(c, busName, kActivatorPath);
    proxy->callMethod("CreateInstance").onInterface(kActivatorInterface).withTimeout(kCallTimeout).storeResultsTo(answer,
                                                                                                                   made);
    path = made;
    return answer;
  });
  if (hr == RPC_E_SERVER_UNAVAILABLE || hr == RPC_E_DISCONNECTED) return REGDB_E_CLASSNOTREG;
  if (FAILED(hr)) return hr;
  const auto remote = std::make_shared<RemoteObject>(busName, path);
  if (iid == IID_IUnknown) {
    *object = makeRemoteUnknown(remote);
    return S_OK;
  }
  return QueryRemote(remote, iid, object);
}

HRESULT OleRun(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  if (const auto* remote = dynamic_cast<RemoteUnknown*>(object)) return callObject(*remote->Remote(), "Run", "");
  return S_OK;
}

// ---- ClassServer ----

struct ClassServer::State {
  struct Served {
    ComPtr<IUnknown> object;
    std::string path;
    std::unique_ptr<sdbus::IObject> bus;
    std::vector<IID> answers;
    std::map<std::string, std::size_t> subscribers;  // by event interface's text
  };

  CLSID clsid;
  Create create;
  std::vector<IID> events;
  std::string prefix;
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IObject> activator;
  // The bus and the served objects: the serving thread, and Fire on any thread.
  mutable std::recursive_mutex mutex;
  std::vector<std::unique_ptr<Served>> served;
  std::size_t next = 0;
  int wake = -1;
  std::atomic<bool> stop{false};
  std::thread thread;

  bool hasEvent(const IID& iid) const {
    for (const auto& e : events)
      if (e == iid) return true;
    return false;
  }

  // Exports an object (once) and gives its path; under the mutex.
  std::string exportObject(const ComPtr<IUnknown>& object) {
    for (const auto& s : served)
      if (s->object.Get() == object.Get()) return s->path;
    auto entry = std::make_unique<Served>();
    Served* s = entry.get();
    s->object = object;
    s->path = prefix + "/o" + std::to_string(++next);
    s->bus = sdbus::createObject(*connection, s->path);
    s->bus->registerMethod(kObjectInterface, "QueryInterface", "s", "i", [this, s](sdbus::MethodCall call) {
      std::string text;
      call >> text;
      const auto iid = ParseGuid(text);
      std::int32_t hr = E_NOINTERFACE;
      if (iid && (*iid == IID_IUnknown || (*iid == IID_IConnectionPointContainer && !events.empty()))) hr = S_OK;
      for (const auto& a : s->answers)
        if (iid && a == *iid) hr = S_OK;
      auto reply = call.createReply();
      reply << hr;
      reply.send();
    });
    s->bus->registerMethod(kObjectInterface, "Run", "s", "i", [](sdbus::MethodCall call) {
      auto reply = call.createReply();
      reply << std::int32_t{S_OK};
      reply.send();
    });
    s->bus->registerMethod(kObjectInterface, "FindConnectionPoint", "s", "i", [this](sdbus::MethodCall call) {
      std::string text;
      call >> text;
      const auto iid = ParseGuid(text);
      auto reply = call.createReply();
      reply << std::int32_t{iid && hasEvent(*iid) ? S_OK : CONNECT_E_NOCONNECTION};
      reply.send();
    });
    for (const bool advise : {true, false}) {
      s->bus->registerMethod(kObjectInterface, advise ? "Advise" : "Unadvise", "s", "i",
                             [this, s, advise](sdbus::MethodCall call) {
                               std::string text;
                               call >> text;
                               const auto iid = ParseGuid(text);
                               std::int32_t hr = CONNECT_E_NOCONNECTION;
                               if (iid && hasEvent(*iid)) {
                                 auto& count = s->subscribers[GuidText(*iid)];
                                 if (advise) {
                                   ++count;
                                   hr = S_OK;
                                 } else if (count > 0) {
                                   --count;
                                   hr = S_OK;
                                 }
                               }
                               auto reply = call.createReply();
                               reply << hr;
                               reply.send();
                             });
    }
    std::vector<Stub> known;
    {
      std::lock_guard lock(g_stubMutex);
      known = stubs();
    }
    for (const auto& stub : known) {
      ComPtr<IUnknown> probe;
      if (FAILED(object->QueryInterface(stub.iid, probe.PutVoid()))) continue;
      s->answers.push_back(stub.iid);
      for (const auto& method : stub.methods) {
        s->bus->registerMethod(interfaceName(stub.iid), method, "a(qv)", "ia(qv)",
                               [this, probe, method, invoke = stub.invoke](sdbus::MethodCall call) {
                                 WireList in;
                                 call >> in;
                                 std::vector<Value> out;
                                 const std::int32_t hr = invoke(probe.Get(), method, fromWire(in, {}), out);
                                 auto reply = call.createReply();
                                 reply << hr << toWire(out, [this](const ComPtr<IUnknown>& o) { return exportObject(o); });
                                 reply.send();
                               });
      }
    }
    for (const auto& e : events) s->bus->registerSignal(interfaceName(e), "Event", "ia(qv)");
    s->bus->finishRegistration();
    served.push_back(std::move(entry));
    return s->path;
  }

  void serve() {
    try {
      while (!stop) {
        {
          std::lock_guard lock(mutex);
          while (connection->processPendingRequest()) {
          }
        }
        sdbus::IConnection::PollData data;
        {
          std::lock_guard lock(mutex);
          data = connection->getEventLoopPollData();
        }
        pollfd fds[2] = {{data.fd, data.events, 0}, {wake, POLLIN, 0}};
        int timeout = -1;
        if (const auto relative = data.getRelativeTimeout())
          timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*relative).count());
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
          std::uint64_t n;
          [[maybe_unused]] const auto r = ::read(wake, &n, sizeof n);
        }
      }
    } catch (const sdbus::Error&) {
      // The bus went away: the class is gone for its callers.
    }
  }

  void poke() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
  }
};

ClassServer::ClassServer(REFCLSID clsid, Create create, std::vector<IID> events) : m_state(std::make_unique<State>()) {
  auto& st = *m_state;
  st.clsid = clsid;
  st.create = std::move(create);
  st.events = std::move(events);
  st.prefix = std::string(kActivatorPath) + "/C" + hexOf(clsid);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) throw sdbus::Error("org.freedesktop.DBus.Error.NoServer", "no session bus");
  st.connection = sdbus::createSessionBusConnectionWithAddress(address);
  st.activator = sdbus::createObject(*st.connection, kActivatorPath);
  st.activator->registerMethod(kActivatorInterface, "CreateInstance", "", "io", [&st](sdbus::MethodCall call) {
    ComPtr<IUnknown> made;
    std::int32_t hr = st.create ? st.create(made) : E_FAIL;
    std::string path = "/";
    if (SUCCEEDED(hr) && made) path = st.exportObject(made);
    else if (SUCCEEDED(hr)) hr = E_FAIL;
    auto reply = call.createReply();
    reply << hr << sdbus::ObjectPath(path);
    reply.send();
  });
  st.activator->finishRegistration();
  st.connection->requestName(classBusName(clsid));
  st.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  st.thread = std::thread([&st] { st.serve(); });
}

ClassServer::~ClassServer() {
  auto& st = *m_state;
  st.stop = true;
  st.poke();
  if (st.thread.joinable()) st.thread.join();
  {
    std::lock_guard lock(st.mutex);
    try {
      st.connection->releaseName(classBusName(st.clsid));
    } catch (const sdbus::Error&) {
    }
    st.served.clear();
    st.activator.reset();
  }
  st.connection.reset();
  ::close(st.wake);
}

bool ClassServer::Fire(IUnknown* object, REFIID eventIid, DISPID id, const std::vector<Value>& args) {
  auto& st = *m_state;
  if (!st.hasEvent(eventIid)) return false;
  {
    std::lock_guard lock(st.mutex);
    State::Served* target = nullptr;
    for (const auto& s : st.served)
      if (s->object.Get() == object) target = s.get();
    if (!target) return false;
    try {
      auto signal = target->bus->createSignal(interfaceName(eventIid), "Event");
      signal << std::int32_t{id} << toWire(args, [&st](const ComPtr<IUnknown>& o) { return st.exportObject(o); });
      target->bus->emitSignal(signal);
    } catch (const sdbus::Error&) {
      return false;
    }
  }
  st.poke();
  return true;
}

std::vector<ComPtr<IUnknown>> ClassServer::Objects() const {
  std::lock_guard lock(m_state->mutex);
  std::vector<ComPtr<IUnknown>> out;
  for (const auto& s : m_state->served) out.push_back(s->object);
  return out;
}

std::size_t ClassServer::Subscribers(REFIID eventIid) const {
  std::lock_guard lock(m_state->mutex);
  std::size_t n = 0;
  for (const auto& s : m_state->served) {
    const auto it = s->subscribers.find(GuidText(eventIid));
    if (it != s->subscribers.end()) n += it->second;
  }
  return n;
}

}  // namespace ulvor::platform::com
