#include "AvayaBridge/HeadSetInterfaceLib.h"

#include <atomic>
#include <mutex>

namespace HeadSetInterfaceLib {

const CLSID CLSID_AvayaHeadset = MakeGuid("{DBF9752A-B1DA-40D4-9C8D-C7CC9D4196E1}");
const IID IID_IAvayaHeadsetInterface = MakeGuid("{99CA6755-3502-4CDF-ACAF-2260D144ABC9}");
const IID DIID__IAvayaHeadsetInterfaceEvents = MakeGuid("{07088456-70F9-443E-B960-E5016F644E7B}");

namespace {

// The caller's side: each method is one call to the serving program.
class HeadsetProxy final : public IAvayaHeadsetInterface {
 public:
  explicit HeadsetProxy(std::shared_ptr<const RemoteObject> remote) : m_remote(std::move(remote)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && (iid == IID_IAvayaHeadsetInterface || iid == IID_IDispatch)) {
      AddRef();
      *object = static_cast<IAvayaHeadsetInterface*>(this);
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
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT Attach() override { return call("Attach", {}); }
  HRESULT Detach() override { return call("Detach", {}); }
  HRESULT MakeCall(BSTR number) override { return call("MakeCall", {Value::Text(Utf8FromBstr(number))}); }
  HRESULT AcceptCall(SHORT id) override { return call("AcceptCall", {Value::I2(id)}); }
  HRESULT EndCall(SHORT id) override { return call("EndCall", {Value::I2(id)}); }
  HRESULT RejectCall(SHORT id) override { return call("RejectCall", {Value::I2(id)}); }
  HRESULT HoldCall(SHORT id) override { return call("HoldCall", {Value::I2(id)}); }
  HRESULT ResumeCall(SHORT id) override { return call("ResumeCall", {Value::I2(id)}); }
  HRESULT MuteCall(LONG a, LONG b) override { return call("MuteCall", {Value::I4(a), Value::I4(b)}); }
  HRESULT UnmuteCall(LONG a, LONG b) override { return call("UnmuteCall", {Value::I4(a), Value::I4(b)}); }

 private:
  ~HeadsetProxy() = default;
  HRESULT call(const char* method, const std::vector<Value>& in) const {
    return m_remote->Call(IID_IAvayaHeadsetInterface, method, in);
  }
  std::atomic<ULONG> m_count{1};
  std::shared_ptr<const RemoteObject> m_remote;
};

SHORT shortOf(const std::vector<Value>& in, std::size_t at) {
  return at < in.size() ? static_cast<SHORT>(in[at].Integer().value_or(0)) : SHORT{0};
}
LONG longOf(const std::vector<Value>& in, std::size_t at) {
  return at < in.size() ? static_cast<LONG>(in[at].Integer().value_or(0)) : LONG{0};
}

// The serving program's side: a call reaches the object's method.
HRESULT invokeStub(IUnknown* object, const std::string& method, const std::vector<Value>& in, std::vector<Value>&) {
  auto* headset = static_cast<IAvayaHeadsetInterface*>(object);
  if (method == "Attach") return headset->Attach();
  if (method == "Detach") return headset->Detach();
  if (method == "MakeCall") {
    BSTR number = BstrFromUtf8(in.empty() ? std::string() : in[0].TextValue());
    const HRESULT hr = headset->MakeCall(number);
    SysFreeString(number);
    return hr;
  }
  if (method == "AcceptCall") return headset->AcceptCall(shortOf(in, 0));
  if (method == "EndCall") return headset->EndCall(shortOf(in, 0));
  if (method == "RejectCall") return headset->RejectCall(shortOf(in, 0));
  if (method == "HoldCall") return headset->HoldCall(shortOf(in, 0));
  if (method == "ResumeCall") return headset->ResumeCall(shortOf(in, 0));
  if (method == "MuteCall") return headset->MuteCall(longOf(in, 0), longOf(in, 1));
  if (method == "UnmuteCall") return headset->UnmuteCall(longOf(in, 0), longOf(in, 1));
  return DISP_E_MEMBERNOTFOUND;
}

}  // namespace

void RegisterHeadsetInterfaceMarshaling() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterProxy(IID_IAvayaHeadsetInterface, [](std::shared_ptr<const RemoteObject> remote) {
      return static_cast<IUnknown*>(static_cast<IAvayaHeadsetInterface*>(new HeadsetProxy(std::move(remote))));
    });
    RegisterStub(IID_IAvayaHeadsetInterface,
                 {"Attach", "Detach", "MakeCall", "AcceptCall", "EndCall", "RejectCall", "HoldCall", "ResumeCall",
                  "MuteCall", "UnmuteCall"},
                 invokeStub);
  });
}

}  // namespace HeadSetInterfaceLib
