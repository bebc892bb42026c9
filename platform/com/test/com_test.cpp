#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/com/com.h"
#include "platform/sim/private_dbus.h"

namespace {

using namespace ulvor::platform::com;
using ulvor::platform::sim::bus_kind_e;
using ulvor::platform::sim::PrivateDbus;

// Runs `body` on a fresh thread (a fresh apartment) and returns its result.
template <class F>
auto onNewThread(F body) {
  return std::async(std::launch::async, body).get();
}

TEST(ComApartment, ModelsCountAndRefuseAChange) {
  struct Step {
    const char* call;
    HRESULT expected;
  };
  const Step sta[] = {{"CoInitialize", S_OK},        {"CoInitialize", S_FALSE}, {"CoInitializeEx MTA", RPC_E_CHANGED_MODE},
                      {"OleInitialize", S_OK},       {"OleInitialize", S_FALSE}, {"CoInitializeEx STA", S_FALSE}};
  const Step mta[] = {{"CoInitializeEx MTA", S_OK}, {"OleInitialize", RPC_E_CHANGED_MODE}, {"CoInitialize", RPC_E_CHANGED_MODE},
                      {"CoInitializeEx MTA", S_FALSE}};
  const auto run = [](const char* call) {
    const std::string c = call;
    if (c == "CoInitialize") return CoInitialize(nullptr);
    if (c == "OleInitialize") return OleInitialize(nullptr);
    if (c == "CoInitializeEx MTA") return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  };
  onNewThread([&] {
    for (const auto& s : sta) EXPECT_EQ(run(s.call), s.expected) << s.call;
    // Five counted initializations (two of them by OLE) need five ends.
    OleUninitialize();
    OleUninitialize();
    CoUninitialize();
    CoUninitialize();
    EXPECT_TRUE(IsApartmentInitialized());
    CoUninitialize();
    EXPECT_FALSE(IsApartmentInitialized());
    // Once the apartment has ended, the thread may choose again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    return 0;
  });
  onNewThread([&] {
    EXPECT_FALSE(IsApartmentInitialized());
    for (const auto& s : mta) EXPECT_EQ(run(s.call), s.expected) << s.call;
    CoUninitialize();
    CoUninitialize();
    EXPECT_FALSE(IsApartmentInitialized());
    return 0;
  });
}

TEST(ComError, MessagesAreTheSystemsTexts) {
  const std::pair<HRESULT, const char*> rows[] = {
      {E_POINTER, "Invalid pointer"},
      {E_NOINTERFACE, "No such interface supported"},
      {E_FAIL, "Unspecified error"},
      {E_INVALIDARG, "The parameter is incorrect."},
      {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
      {RPC_E_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
      {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
      {REGDB_E_CLASSNOTREG, "Class not registered"},
      {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
      {CONNECT_E_CANNOTCONNECT, "IDispatch error #2"},
      {hresult(0x8123ABCD), "Unknown error 0x8123ABCD"},
  };
  for (const auto& [hr, text] : rows) {
    try {
      _com_issue_error(hr);
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), hr);
      EXPECT_EQ(e.ErrorMessage(), text);
    }
  }
}

TEST(ComText, BstrsHoldUtf16AndTheirLength) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xA7";  // a non-BMP code point: two units
  BSTR b = BstrFromUtf8(text);
  EXPECT_EQ(SysStringLen(b), 8u);
  EXPECT_EQ(SysStringByteLen(b), 16u);
  EXPECT_EQ(b[6], 0xD83C);
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(Utf8FromBstr(b), text);
  SysFreeString(b);
  const OLECHAR lone[] = {u'a', 0xD800, u'b', 0};
  BSTR bad = SysAllocString(lone);
  EXPECT_EQ(Utf8FromBstr(bad), "a\xEF\xBF\xBD" "b");
  SysFreeString(bad);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  EXPECT_EQ(GuidText(*ParseGuid("dbf9752a-b1da-40d4-9c8d-c7cc9d4196e1")), "{DBF9752A-B1DA-40D4-9C8D-C7CC9D4196E1}");
  EXPECT_FALSE(ParseGuid("{DBF9752A-B1DA-40D4-9C8D-C7CC9D4196E}"));
}

// A counted object of this process, with one interface of a test's own.
const IID IID_ICalc = MakeGuid("{5F0C1A8E-0A55-4C2B-9E51-0D2C7A1B3C01}");
const IID IID_ICalcEvents = MakeGuid("{5F0C1A8E-0A55-4C2B-9E51-0D2C7A1B3C02}");
const CLSID CLSID_Calc = MakeGuid("{5F0C1A8E-0A55-4C2B-9E51-0D2C7A1B3C03}");

class ICalc : public IUnknown {
 public:
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT Refuse() = 0;
  virtual HRESULT Child(IUnknown** child) = 0;

 protected:
  ~ICalc() = default;
};

class Calc final : public ICalc {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ICalc) {
      AddRef();
      *object = static_cast<ICalc*>(this);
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
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  HRESULT Refuse() override { return E_ACCESSDENIED; }
  HRESULT Child(IUnknown** child) override {
    *child = new Calc;
    return S_OK;
  }
  std::atomic<ULONG> m_count{1};
};

// The calling side of ICalc over a served object.
class CalcProxy final : public ICalc {
 public:
  explicit CalcProxy(std::shared_ptr<const RemoteObject> remote) : m_remote(std::move(remote)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_ICalc && object) {
      AddRef();
      *object = static_cast<ICalc*>(this);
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
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    std::vector<Value> out;
    const HRESULT hr = m_remote->Call(IID_ICalc, "Add", {Value::I4(a), Value::I4(b)}, &out);
    if (SUCCEEDED(hr)) *sum = out.empty() ? 0 : static_cast<LONG>(out[0].Integer().value_or(0));
    return hr;
  }
  HRESULT Refuse() override { return m_remote->Call(IID_ICalc, "Refuse", {}); }
  HRESULT Child(IUnknown** child) override {
    std::vector<Value> out;
    const HRESULT hr = m_remote->Call(IID_ICalc, "Child", {}, &out);
    *child = nullptr;
    if (SUCCEEDED(hr) && !out.empty())
      if (const auto* p = std::get_if<ComPtr<IUnknown>>(&out[0].data)) *child = ComPtr<IUnknown>(*p).Detach();
    return hr;
  }

 private:
  ~CalcProxy() = default;
  std::atomic<ULONG> m_count{1};
  std::shared_ptr<const RemoteObject> m_remote;
};

const bool g_registered = [] {
  RegisterProxy(IID_ICalc, [](std::shared_ptr<const RemoteObject> r) { return static_cast<IUnknown*>(new CalcProxy(r)); });
  RegisterStub(IID_ICalc, {"Add", "Refuse", "Child"},
               [](IUnknown* object, const std::string& method, const std::vector<Value>& in, std::vector<Value>& out) {
                 auto* calc = static_cast<ICalc*>(object);
                 if (method == "Add") {
                   if (in.size() != 2) return DISP_E_BADPARAMCOUNT;
                   LONG sum = 0;
                   const HRESULT hr = calc->Add(static_cast<LONG>(in[0].Integer().value_or(0)),
                                                static_cast<LONG>(in[1].Integer().value_or(0)), &sum);
                   out.push_back(Value::I4(sum));
                   return hr;
                 }
                 if (method == "Refuse") return calc->Refuse();
                 IUnknown* child = nullptr;
                 const HRESULT hr = calc->Child(&child);
                 out.emplace_back();
                 out.back().vt = VT_UNKNOWN;
                 out.back().data.emplace<ComPtr<IUnknown>>(ComPtr<IUnknown>::Attach(child));
                 return hr;
               });
  return true;
}();

// An event sink that keeps what it is handed.
class RecordingSink final : public IDispatch {
 public:
  struct Event {
    DISPID id;
    std::vector<std::pair<VARTYPE, std::string>> args;  // tag and value as text
  };
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICalcEvents) {
      AddRef();
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override { return --m_count; }  // owned by the test
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    Event e{id, {}};
    for (UINT i = 0; i < params->cArgs; ++i) {
      const auto& v = params->rgvarg[i];
      std::string text;
      if (v.vt == VT_I2) text = std::to_string(v.iVal);
      if (v.vt == VT_I4) text = std::to_string(v.lVal);
      if (v.vt == VT_BSTR) text = Utf8FromBstr(v.bstrVal);
      e.args.emplace_back(v.vt, text);
    }
    std::lock_guard lock(m_mutex);
    m_events.push_back(e);
    m_changed.notify_all();
    return S_OK;
  }
  // Waits a bounded time for the n-th event.
  std::vector<Event> waitFor(std::size_t n) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= n; });
    return m_events;
  }
  std::atomic<ULONG> m_count{1};

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
};

class ComBusTest : public ::testing::Test {
 protected:
  ComBusTest() { EXPECT_EQ(CoInitialize(nullptr), S_OK); }
  ~ComBusTest() override { CoUninitialize(); }

  PrivateDbus bus{bus_kind_e::session};
  std::unique_ptr<ClassServer> server = std::make_unique<ClassServer>(
      CLSID_Calc, [](ComPtr<IUnknown>& made) { made = ComPtr<IUnknown>::Attach(static_cast<ICalc*>(new Calc)); return S_OK; },
      std::vector<IID>{IID_ICalcEvents});
};

TEST_F(ComBusTest, AnotherProgramsObjectIsCreatedRunAndCalled) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(OleRun(unknown.Get()), S_OK);
  ComPtr<ICalc> calc;
  ASSERT_EQ(unknown->QueryInterface(IID_ICalc, calc.PutVoid()), S_OK);
  LONG sum = 0;
  EXPECT_EQ(calc->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  EXPECT_EQ(calc->Refuse(), E_ACCESSDENIED);
  ComPtr<IUnknown> other;
  EXPECT_EQ(unknown->QueryInterface(IID_IDispatch, other.PutVoid()), E_NOINTERFACE);
  // An interface pointer comes back as another served object.
  ComPtr<IUnknown> child;
  ASSERT_EQ(calc->Child(child.Put()), S_OK);
  ComPtr<ICalc> childCalc;
  ASSERT_EQ(child->QueryInterface(IID_ICalc, childCalc.PutVoid()), S_OK);
  EXPECT_EQ(childCalc->Add(1, 1, &sum), S_OK);
  EXPECT_EQ(sum, 2);
  EXPECT_EQ(server->Objects().size(), 2u);
}

TEST_F(ComBusTest, ActivationNeedsAnApartmentAndAServer) {
  const HRESULT unInitialized = onNewThread([] {
    ComPtr<IUnknown> u;
    return CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_ALL, IID_IUnknown, u.PutVoid());
  });
  EXPECT_EQ(unInitialized, CO_E_NOTINITIALIZED);
  ComPtr<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(MakeGuid("{5F0C1A8E-0A55-4C2B-9E51-0D2C7A1B3CFF}"), nullptr, CLSCTX_ALL, IID_IUnknown,
                             none.PutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(none);
}

TEST_F(ComBusTest, AVanishedPeerGivesAFailingResult) {
  ComPtr<ICalc> calc;
  ASSERT_EQ(CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_ALL, IID_ICalc, calc.PutVoid()), S_OK);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(calc->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  server.reset();
  LONG sum = 0;
  EXPECT_EQ(calc->Add(1, 2, &sum), RPC_E_SERVER_UNAVAILABLE);
  EXPECT_EQ(OleRun(unknown.Get()), RPC_E_SERVER_UNAVAILABLE);
  ComPtr<IUnknown> again;
  EXPECT_EQ(CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_ALL, IID_IUnknown, again.PutVoid()), REGDB_E_CLASSNOTREG);
}

TEST_F(ComBusTest, AConnectionPointsEventReachesTheSinksInvoke) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(CoCreateInstance(CLSID_Calc, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()), S_OK);
  ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(unknown->QueryInterface(IID_IConnectionPointContainer, container.PutVoid()), S_OK);
  ComPtr<IConnectionPoint> none;
  EXPECT_EQ(container->FindConnectionPoint(IID_ICalc, none.Put()), CONNECT_E_NOCONNECTION);
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(IID_ICalcEvents, point.Put()), S_OK);
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(server->Subscribers(IID_ICalcEvents), 1u);

  const auto served = server->Objects().at(0);
  ASSERT_TRUE(server->Fire(served.Get(), IID_ICalcEvents, 7, {Value::I2(-3), Value::Text("caf\xC3\xA9")}));
  ASSERT_TRUE(server->Fire(served.Get(), IID_ICalcEvents, 8, {}));
  const auto events = sink.waitFor(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, 7);
  EXPECT_EQ(events[0].args, (std::vector<std::pair<VARTYPE, std::string>>{{VT_I2, "-3"}, {VT_BSTR, "caf\xC3\xA9"}}));
  EXPECT_EQ(events[1].id, 8);
  EXPECT_TRUE(events[1].args.empty());
  EXPECT_FALSE(server->Fire(served.Get(), IID_ICalc, 1, {}));

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(server->Subscribers(IID_ICalcEvents), 0u);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink.m_count.load(), 1u);  // the layer let go of the sink
}

TEST(ComTable, AnInterfaceCrossesThreadsByTableAndByStream) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  auto* calc = new Calc;
  IGlobalInterfaceTable* table = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                             reinterpret_cast<void**>(&table)),
            S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(calc, IID_ICalc, &cookie), S_OK);
  EXPECT_EQ(calc->m_count.load(), 2u);
  const auto fromOther = [&](bool initialize) {
    return onNewThread([&] {
      if (initialize) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      ComPtr<ICalc> got;
      HRESULT hr = table->GetInterfaceFromGlobal(cookie, IID_ICalc, got.PutVoid());
      LONG sum = 0;
      if (SUCCEEDED(hr)) hr = got->Add(2, 3, &sum);
      if (initialize) CoUninitialize();
      return SUCCEEDED(hr) ? HRESULT{sum} : hr;
    });
  };
  EXPECT_EQ(fromOther(true), 5);
  EXPECT_EQ(fromOther(false), CO_E_NOTINITIALIZED);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  EXPECT_EQ(fromOther(true), E_INVALIDARG);
  EXPECT_EQ(calc->m_count.load(), 1u);

  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ICalc, calc, &stream), S_OK);
  const HRESULT read = onNewThread([&] {
    CoInitialize(nullptr);
    ComPtr<ICalc> got;
    const HRESULT hr = CoGetInterfaceAndReleaseStream(stream, IID_ICalc, got.PutVoid());
    LONG sum = 0;
    if (SUCCEEDED(hr)) got->Add(20, 22, &sum);
    CoUninitialize();
    return SUCCEEDED(hr) ? HRESULT{sum} : hr;
  });
  EXPECT_EQ(read, 42);
  EXPECT_EQ(calc->m_count.load(), 1u);
  IStream* wrong = nullptr;
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, calc, &wrong), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
  calc->Release();
  CoUninitialize();
}

}  // namespace
