#include "AvayaTestSupport/ScriptedAvayaHeadset.h"

#include <atomic>
#include <chrono>

namespace avaya_test {
namespace {

using namespace ulvor::platform::com;
using namespace HeadSetInterfaceLib;

class HeadsetObject final : public IAvayaHeadsetInterface {
 public:
  explicit HeadsetObject(ScriptedAvayaHeadset* owner) : m_owner(owner) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAvayaHeadsetInterface) {
      AddRef();
      *object = static_cast<IAvayaHeadsetInterface*>(this);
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
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT Attach() override { return m_owner->record("Attach", "Attach"); }
  HRESULT Detach() override { return m_owner->record("Detach", "Detach"); }
  HRESULT MakeCall(BSTR number) override { return m_owner->record("MakeCall " + Utf8FromBstr(number), "MakeCall"); }
  HRESULT AcceptCall(SHORT id) override { return one("AcceptCall", id); }
  HRESULT EndCall(SHORT id) override { return one("EndCall", id); }
  HRESULT RejectCall(SHORT id) override { return one("RejectCall", id); }
  HRESULT HoldCall(SHORT id) override { return one("HoldCall", id); }
  HRESULT ResumeCall(SHORT id) override { return one("ResumeCall", id); }
  HRESULT MuteCall(LONG a, LONG b) override { return two("MuteCall", a, b); }
  HRESULT UnmuteCall(LONG a, LONG b) override { return two("UnmuteCall", a, b); }

 private:
  ~HeadsetObject() = default;
  // The id as the client sees it: unsigned 16 bits.
  HRESULT one(const std::string& method, SHORT id) {
    return m_owner->record(method + " " + std::to_string(static_cast<std::uint16_t>(id)), method);
  }
  HRESULT two(const std::string& method, LONG a, LONG b) {
    return m_owner->record(method + " " + std::to_string(a) + " " + std::to_string(b), method);
  }
  std::atomic<ULONG> m_count{1};
  ScriptedAvayaHeadset* m_owner;
};

}  // namespace

ScriptedAvayaHeadset::ScriptedAvayaHeadset() {
  RegisterHeadsetInterfaceMarshaling();
  m_server = std::make_unique<ClassServer>(
      CLSID_AvayaHeadset,
      [this](ComPtr<IUnknown>& made) {
        made = ComPtr<IUnknown>::Attach(static_cast<IAvayaHeadsetInterface*>(new HeadsetObject(this)));
        return S_OK;
      },
      std::vector<IID>{DIID__IAvayaHeadsetInterfaceEvents});
}

ScriptedAvayaHeadset::~ScriptedAvayaHeadset() { m_server.reset(); }

void ScriptedAvayaHeadset::answer(const std::string& method, HRESULT hr) {
  std::lock_guard lock(m_mutex);
  m_answers[method] = hr;
}

HRESULT ScriptedAvayaHeadset::record(const std::string& call, const std::string& method) {
  std::lock_guard lock(m_mutex);
  m_calls.push_back(call);
  m_changed.notify_all();
  const auto it = m_answers.find(method);
  return it == m_answers.end() ? S_OK : it->second;
}

std::vector<std::string> ScriptedAvayaHeadset::calls() const {
  std::lock_guard lock(m_mutex);
  return m_calls;
}

bool ScriptedAvayaHeadset::waitForCalls(std::size_t n) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_calls.size() >= n; });
}

bool ScriptedAvayaHeadset::fire(DISPID id, const std::vector<Value>& args) {
  const auto objects = m_server->Objects();
  return !objects.empty() && m_server->Fire(objects.front().Get(), DIID__IAvayaHeadsetInterfaceEvents, id, args);
}

std::size_t ScriptedAvayaHeadset::subscribers() const {
  return m_server->Subscribers(DIID__IAvayaHeadsetInterfaceEvents);
}

std::size_t ScriptedAvayaHeadset::objects() const { return m_server->Objects().size(); }

}  // namespace avaya_test
