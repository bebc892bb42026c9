#include "SwyxBridge/CLMgr.h"

#include <atomic>
#include <mutex>

namespace CLMgr {

const CLSID CLSID_ClientLineMgr = MakeGuid("{F8E552F8-4C00-11D3-80BC-00105A653379}");
const IID IID_IClientLineMgrPub = MakeGuid("{F8E55367-4C00-11D3-80BC-00105A653379}");
const IID IID_IClientLineMgrPub2 = MakeGuid("{F8E553A9-4C00-11D3-80BC-00105A653379}");
const IID IID_IClientLineMgrDisp = MakeGuid("{F8E5536B-4C00-11D3-80BC-00105A653379}");
const IID IID_IClientLinePub = MakeGuid("{F8E55368-4C00-11D3-80BC-00105A653379}");
const IID IID_IClientLinePub2 = MakeGuid("{F8E553E1-4C00-11D3-80BC-00105A653379}");

namespace {

// The caller's side of one interface over a served object: each method is one call.
template <class Interface>
class Proxy : public Interface {
 public:
  Proxy(std::shared_ptr<const RemoteObject> remote, const IID& iid) : m_remote(std::move(remote)), m_iid(iid) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object && iid == m_iid) {
      AddRef();
      *object = static_cast<Interface*>(this);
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

 protected:
  virtual ~Proxy() = default;
  HRESULT call(const char* method, const std::vector<Value>& in, std::vector<Value>* out = nullptr) const {
    return m_remote->Call(m_iid, method, in, out);
  }
  // An out-value that is a long; the server's own answer when it sent none.
  static HRESULT longOut(HRESULT hr, const std::vector<Value>& out, std::size_t at, LONG* value) {
    if (!value) return E_POINTER;
    if (SUCCEEDED(hr) && at < out.size()) *value = static_cast<LONG>(out[at].Integer().value_or(0));
    return hr;
  }

 private:
  std::atomic<ULONG> m_count{1};
  std::shared_ptr<const RemoteObject> m_remote;
  IID m_iid;
};

HRESULT lineOut(HRESULT hr, const std::vector<Value>& out, IClientLinePub** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (FAILED(hr) || out.empty()) return hr;
  const auto* line = std::get_if<ComPtr<IUnknown>>(&out[0].data);
  if (!line || !*line) return hr;
  const HRESULT qi = (*line)->QueryInterface(IID_IClientLinePub, reinterpret_cast<void**>(result));
  return FAILED(qi) ? qi : hr;
}

class LineMgrProxy final : public Proxy<IClientLineMgrPub> {
 public:
  explicit LineMgrProxy(std::shared_ptr<const RemoteObject> r) : Proxy(std::move(r), IID_IClientLineMgrPub) {}
  HRESULT PubGetNumberOfLines(LONG* count) override {
    std::vector<Value> out;
    return longOut(call("PubGetNumberOfLines", {}, &out), out, 0, count);
  }
  HRESULT PubGetLine(LONG line, IClientLinePub** result) override {
    std::vector<Value> out;
    return lineOut(call("PubGetLine", {Value::I4(line)}, &out), out, result);
  }
  HRESULT PubGetSelectedLineNumber(LONG* line) override {
    std::vector<Value> out;
    return longOut(call("PubGetSelectedLineNumber", {}, &out), out, 0, line);
  }
  HRESULT PubGetSelectedLine(IClientLinePub** result) override {
    std::vector<Value> out;
    return lineOut(call("PubGetSelectedLine", {}, &out), out, result);
  }
  HRESULT PubGetMicrophoneState(LONG* state) override {
    std::vector<Value> out;
    return longOut(call("PubGetMicrophoneState", {}, &out), out, 0, state);
  }
  HRESULT PubSetMicrophoneState(LONG state) override { return call("PubSetMicrophoneState", {Value::I4(state)}); }
  HRESULT PubRegisterMessageTarget(TargetWindow window, LONG flags) override {
    return call("PubRegisterMessageTarget", {Value::I8(window), Value::I4(flags)});
  }
  HRESULT PubUnRegisterMessageTarget(TargetWindow window, LONG flags) override {
    return call("PubUnRegisterMessageTarget", {Value::I8(window), Value::I4(flags)});
  }
};

class LineMgr2Proxy final : public Proxy<IClientLineMgrPub2> {
 public:
  explicit LineMgr2Proxy(std::shared_ptr<const RemoteObject> r) : Proxy(std::move(r), IID_IClientLineMgrPub2) {}
  HRESULT PubGetCurrentUser(LONG* first, BSTR* userName) override {
    if (!first || !userName) return E_POINTER;
    std::vector<Value> out;
    const HRESULT hr = longOut(call("PubGetCurrentUser", {}, &out), out, 0, first);
    *userName = SUCCEEDED(hr) && out.size() > 1 ? BstrFromUtf8(out[1].TextValue()) : nullptr;
    return hr;
  }
};

class LineMgrDispProxy final : public Proxy<IClientLineMgrDisp> {
 public:
  explicit LineMgrDispProxy(std::shared_ptr<const RemoteObject> r) : Proxy(std::move(r), IID_IClientLineMgrDisp) {}
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

class LineProxy final : public Proxy<IClientLinePub> {
 public:
  explicit LineProxy(std::shared_ptr<const RemoteObject> r) : Proxy(std::move(r), IID_IClientLinePub) {}
  HRESULT PubHookOff() override { return call("PubHookOff", {}); }
  HRESULT PubHookOn() override { return call("PubHookOn", {}); }
  HRESULT PubDial(BSTR number) override { return call("PubDial", {Value::Text(Utf8FromBstr(number))}); }
  HRESULT PubHold() override { return call("PubHold", {}); }
  HRESULT PubActivate() override { return call("PubActivate", {}); }
  HRESULT PubGetState(LONG* state) override {
    std::vector<Value> out;
    return longOut(call("PubGetState", {}, &out), out, 0, state);
  }
};

class Line2Proxy final : public Proxy<IClientLinePub2> {
 public:
  explicit Line2Proxy(std::shared_ptr<const RemoteObject> r) : Proxy(std::move(r), IID_IClientLinePub2) {}
  HRESULT PubGetLineDetails(SwyxLineDetailsRecord* details) override {
    if (!details) return E_POINTER;
    std::vector<Value> out;
    const HRESULT hr = call("PubGetLineDetails", {}, &out);
    if (FAILED(hr)) return hr;
    // The record's members, in their order; a member the server left out stays as it was.
    if (out.size() > 0) {
      SysFreeString(details->peerNumber);
      details->peerNumber = BstrFromUtf8(out[0].TextValue());
    }
    if (out.size() > 1) details->outgoing = static_cast<LONG>(out[1].Integer().value_or(0));
    if (out.size() > 2) details->conferenceState = static_cast<LONG>(out[2].Integer().value_or(0));
    if (out.size() > 3) details->conferenceMembers = static_cast<LONG>(out[3].Integer().value_or(0));
    return hr;
  }
};

LONG longIn(const std::vector<Value>& in, std::size_t at) {
  return at < in.size() ? static_cast<LONG>(in[at].Integer().value_or(0)) : LONG{0};
}
LONGLONG longlongIn(const std::vector<Value>& in, std::size_t at) {
  return at < in.size() ? in[at].Integer().value_or(0) : LONGLONG{0};
}
void putLine(HRESULT hr, IClientLinePub* line, std::vector<Value>& out) {
  if (SUCCEEDED(hr) && line) out.push_back(Value::Unknown(line));
  if (line) line->Release();
}

HRESULT invokeLineMgr(IUnknown* object, const std::string& method, const std::vector<Value>& in,
                      std::vector<Value>& out) {
  auto* mgr = static_cast<IClientLineMgrPub*>(object);
  LONG value = 0;
  IClientLinePub* line = nullptr;
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  if (method == "PubGetNumberOfLines") {
    hr = mgr->PubGetNumberOfLines(&value);
    out.push_back(Value::I4(value));
  } else if (method == "PubGetSelectedLineNumber") {
    hr = mgr->PubGetSelectedLineNumber(&value);
    out.push_back(Value::I4(value));
  } else if (method == "PubGetMicrophoneState") {
    hr = mgr->PubGetMicrophoneState(&value);
    out.push_back(Value::I4(value));
  } else if (method == "PubGetLine") {
    hr = mgr->PubGetLine(longIn(in, 0), &line);
    putLine(hr, line, out);
  } else if (method == "PubGetSelectedLine") {
    hr = mgr->PubGetSelectedLine(&line);
    putLine(hr, line, out);
  } else if (method == "PubSetMicrophoneState") {
    hr = mgr->PubSetMicrophoneState(longIn(in, 0));
  } else if (method == "PubRegisterMessageTarget") {
    hr = mgr->PubRegisterMessageTarget(longlongIn(in, 0), longIn(in, 1));
  } else if (method == "PubUnRegisterMessageTarget") {
    hr = mgr->PubUnRegisterMessageTarget(longlongIn(in, 0), longIn(in, 1));
  }
  return hr;
}

HRESULT invokeLineMgr2(IUnknown* object, const std::string& method, const std::vector<Value>&,
                       std::vector<Value>& out) {
  if (method != "PubGetCurrentUser") return DISP_E_MEMBERNOTFOUND;
  LONG first = 0;
  BSTR name = nullptr;
  const HRESULT hr = static_cast<IClientLineMgrPub2*>(object)->PubGetCurrentUser(&first, &name);
  out.push_back(Value::I4(first));
  out.push_back(Value::Text(Utf8FromBstr(name)));
  SysFreeString(name);
  return hr;
}

HRESULT invokeLine(IUnknown* object, const std::string& method, const std::vector<Value>& in,
                   std::vector<Value>& out) {
  auto* line = static_cast<IClientLinePub*>(object);
  if (method == "PubHookOff") return line->PubHookOff();
  if (method == "PubHookOn") return line->PubHookOn();
  if (method == "PubHold") return line->PubHold();
  if (method == "PubActivate") return line->PubActivate();
  if (method == "PubDial") {
    BSTR number = BstrFromUtf8(in.empty() ? std::string() : in[0].TextValue());
    const HRESULT hr = line->PubDial(number);
    SysFreeString(number);
    return hr;
  }
  if (method == "PubGetState") {
    LONG state = 0;
    const HRESULT hr = line->PubGetState(&state);
    out.push_back(Value::I4(state));
    return hr;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT invokeLine2(IUnknown* object, const std::string& method, const std::vector<Value>&,
                    std::vector<Value>& out) {
  if (method != "PubGetLineDetails") return DISP_E_MEMBERNOTFOUND;
  SwyxLineDetailsRecord details;
  const HRESULT hr = static_cast<IClientLinePub2*>(object)->PubGetLineDetails(&details);
  if (SUCCEEDED(hr)) {
    out = {Value::Text(Utf8FromBstr(details.peerNumber)), Value::I4(details.outgoing),
           Value::I4(details.conferenceState), Value::I4(details.conferenceMembers)};
  }
  SysFreeString(details.peerNumber);
  return hr;
}

HRESULT invokeDisp(IUnknown*, const std::string&, const std::vector<Value>&, std::vector<Value>&) {
  return DISP_E_MEMBERNOTFOUND;
}

template <class P, class I>
void registerProxy(const IID& iid) {
  RegisterProxy(iid, [](std::shared_ptr<const RemoteObject> remote) {
    return static_cast<IUnknown*>(static_cast<I*>(new P(std::move(remote))));
  });
}

}  // namespace

void RegisterClientLineManagerMarshaling() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerProxy<LineMgrProxy, IClientLineMgrPub>(IID_IClientLineMgrPub);
    registerProxy<LineMgr2Proxy, IClientLineMgrPub2>(IID_IClientLineMgrPub2);
    registerProxy<LineMgrDispProxy, IClientLineMgrDisp>(IID_IClientLineMgrDisp);
    registerProxy<LineProxy, IClientLinePub>(IID_IClientLinePub);
    registerProxy<Line2Proxy, IClientLinePub2>(IID_IClientLinePub2);
    RegisterStub(IID_IClientLineMgrPub,
                 {"PubGetNumberOfLines", "PubGetLine", "PubGetSelectedLineNumber", "PubGetSelectedLine",
                  "PubGetMicrophoneState", "PubSetMicrophoneState", "PubRegisterMessageTarget",
                  "PubUnRegisterMessageTarget"},
                 invokeLineMgr);
    RegisterStub(IID_IClientLineMgrPub2, {"PubGetCurrentUser"}, invokeLineMgr2);
    RegisterStub(IID_IClientLineMgrDisp, {"Invoke"}, invokeDisp);
    RegisterStub(IID_IClientLinePub, {"PubHookOff", "PubHookOn", "PubDial", "PubHold", "PubActivate", "PubGetState"},
                 invokeLine);
    RegisterStub(IID_IClientLinePub2, {"PubGetLineDetails"}, invokeLine2);
  });
}

}  // namespace CLMgr
