#pragma once
// COM as the softphone adapters use it. Per-thread apartments (CoInitialize(Ex),
// OleInitialize, CoUninitialize; a second model on one thread is RPC_E_CHANGED_MODE),
// HRESULTs with the system's _com_error texts for the codes this layer returns, BSTRs
// over UTF-16, the task allocator, the process's global interface table and the
// inter-thread marshal stream.
//
// Another program's objects live on the session bus (the bus DBUS_SESSION_BUS_ADDRESS
// names when the call is made): a class id names a bus name, an interface id a D-Bus
// interface. CoCreateInstance finds the class's live object there, OleRun puts it in the
// running state; each method is one call answering its HRESULT and out-values; an
// interface pointer travels as an object path; a peer that has gone answers
// RPC_E_SERVER_UNAVAILABLE (RPC_E_DISCONNECTED for an object it no longer serves).
// A connection point's event is one signal with the dispatch id and the argument list
// (a type tag and a value per entry, in DISPPARAMS order: the last argument first),
// handed to the sink's Invoke on a thread of the subscription's own.
//
// Objects and proxies here are free-threaded: a pointer from the interface table or a
// stream is usable on any thread of the process whose apartment is initialized, and each
// object guards its own state. The layer also serves objects (ClassServer), so that a
// program, or a test's scripted peer, can be the other side.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ulvor::platform::com {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

constexpr HRESULT hresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_ABORT = hresult(0x80004004);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = hresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresult(0x80010106);
inline constexpr HRESULT RPC_E_DISCONNECTED = hresult(0x80010108);
inline constexpr HRESULT RPC_E_SERVER_UNAVAILABLE = hresult(0x800706BA);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresult(0x800401F0);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresult(0x80040154);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = hresult(0x80040110);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = hresult(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = hresult(0x80040202);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = hresult(0x80020005);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult(0x8002000E);

// The system's text for a code, as _com_error gives it (no line end).
std::string HResultText(HRESULT hr);

// The error object of a failing HRESULT; thrown by _com_issue_error.
class _com_error {
 public:
  explicit _com_error(HRESULT hr) : m_hr(hr) {}
  HRESULT Error() const { return m_hr; }
  std::string ErrorMessage() const { return HResultText(m_hr); }

 private:
  HRESULT m_hr;
};
[[noreturn]] inline void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};
  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", braces optional, either case; nothing for
// anything else.
std::optional<GUID> ParseGuid(std::string_view text);
// Upper case, with braces.
std::string GuidText(const GUID& guid);
// A GUID written in the code: the text must be well formed.
GUID MakeGuid(std::string_view text);

inline const IID IID_NULL{};
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IConnectionPoint;
extern const IID IID_IStream;
extern const IID IID_IGlobalInterfaceTable;
extern const CLSID CLSID_StdGlobalInterfaceTable;

// Apartments.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
// S_OK on the thread's first call, S_FALSE on a later one of the same model (each counts
// and needs its CoUninitialize), RPC_E_CHANGED_MODE for the other model (not counted).
HRESULT CoInitializeEx(void* reserved, DWORD model);
HRESULT CoInitialize(void* reserved);  // single-threaded apartment
void CoUninitialize();
// A single-threaded apartment with OLE: RPC_E_CHANGED_MODE on a multithreaded one.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();
// Whether this thread's apartment is initialized now.
bool IsApartmentInitialized();

// The task allocator.
void* CoTaskMemAlloc(std::size_t size);
void* CoTaskMemRealloc(void* block, std::size_t size);
void CoTaskMemFree(void* block);

// BSTRs: UTF-16 with a length in front, NUL-terminated; null is the empty text.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
void SysFreeString(BSTR text);
// Malformed sequences become U+FFFD both ways.
BSTR BstrFromUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

class IDispatch;
struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  union {
    SHORT iVal;
    LONG lVal;
    ULONG ulVal;
    LONGLONG llVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
  };
};
using VARIANTARG = VARIANT;
void VariantInit(VARIANT* v);
// Frees the text, releases the interface; leaves VT_EMPTY.
HRESULT VariantClear(VARIANT* v);

struct DISPPARAMS {
  VARIANTARG* rgvarg = nullptr;
  DISPID* rgdispidNamedArgs = nullptr;
  UINT cArgs = 0;
  UINT cNamedArgs = 0;
};
struct EXCEPINFO {
  WORD wCode = 0;
  HRESULT scode = S_OK;
};
class ITypeInfo;
inline constexpr WORD DISPATCH_METHOD = 0x1;

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, UINT count, LCID locale, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

class IConnectionPointContainer;
class IConnectionPoint : public IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The sink must answer IDispatch; its events come until Unadvise, which returns once an
  // event in progress has been handled (except when called from the sink's own Invoke).
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

class IStream : public IUnknown {
 protected:
  ~IStream() = default;
};

class IGlobalInterfaceTable : public IUnknown {
 public:
  virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) = 0;
  virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
  virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};

// An owning interface pointer (one reference).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference.
  explicit ComPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~ComPtr() { Reset(); }
  // Takes over a reference the caller holds.
  static ComPtr Attach(T* p) {
    ComPtr c;
    c.m_p = p;
    return c;
  }
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (auto* p = std::exchange(m_p, nullptr)) p->Release();
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For an out-parameter: drops what is held first.
  T** Put() {
    Reset();
    return &m_p;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

 private:
  T* m_p = nullptr;
};

// Activation.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_ALL = 0x17;
// The class's object from the program serving it: CO_E_NOTINITIALIZED on a thread without
// apartment, REGDB_E_CLASSNOTREG when nobody serves the class, CLASS_E_NOAGGREGATION with
// an outer object; the global interface table's class gives the process's table.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Puts an object into the running state: S_OK for this process's objects; a served object
// answers from its program (RPC_E_SERVER_UNAVAILABLE once that has gone).
HRESULT OleRun(IUnknown* object);

// The process's interface table (also through CoCreateInstance with its class); one
// reference for the caller.
IGlobalInterfaceTable* GetGlobalInterfaceTable();
// The inter-thread stream: holds the object's `iid` interface until it is read once.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream);
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object);

// A value that travels in a call or an event: its type tag and its value. Integers,
// doubles and booleans as they are; BSTR as UTF-8 text; VT_UNKNOWN/VT_DISPATCH as an
// interface pointer.
struct Value {
  using Data = std::variant<std::monostate, std::int64_t, double, std::string, ComPtr<IUnknown>>;
  Value() = default;
  Value(VARTYPE tag, Data value) : vt(tag), data(std::move(value)) {}

  VARTYPE vt = VT_EMPTY;
  Data data;

  static Value I2(SHORT v) { return {VT_I2, std::int64_t{v}}; }
  static Value I4(LONG v) { return {VT_I4, std::int64_t{v}}; }
  static Value UI4(ULONG v) { return {VT_UI4, std::int64_t{v}}; }
  static Value I8(LONGLONG v) { return {VT_I8, std::int64_t{v}}; }
  static Value Bool(bool v) { return {VT_BOOL, std::int64_t{v ? 1 : 0}}; }
  static Value R8(double v) { return {VT_R8, v}; }
  static Value Text(std::string v) { return {VT_BSTR, std::move(v)}; }
  static Value Unknown(IUnknown* v) { return {VT_UNKNOWN, ComPtr<IUnknown>(v)}; }
  // The integer of an integer or boolean value; nothing for other types.
  std::optional<std::int64_t> Integer() const;
  std::string TextValue() const;
};
// A VARIANT of the value (text allocated, interface referenced); VariantClear frees it.
VARIANT VariantOf(const Value& value);
Value ValueOf(const VARIANT& variant);

// A served object as a proxy reaches it.
class RemoteObject {
 public:
  RemoteObject(std::string busName, std::string path) : m_busName(std::move(busName)), m_path(std::move(path)) {}
  const std::string& BusName() const { return m_busName; }
  const std::string& Path() const { return m_path; }
  // One method of interface `iid`: the object's HRESULT, its out-values into `out`.
  // A vanished program or object gives the failing HRESULT of the header's text.
  HRESULT Call(REFIID iid, const std::string& method, const std::vector<Value>& in,
               std::vector<Value>* out = nullptr) const;

 private:
  std::string m_busName;
  std::string m_path;
};

// The typed proxy of one interface over a served object: returns a proxy with one
// reference. Registered once per process, before the first QueryInterface for it.
using ProxyMaker = std::function<IUnknown*(std::shared_ptr<const RemoteObject>)>;
void RegisterProxy(REFIID iid, ProxyMaker make);
// The QueryInterface of every proxy: IUnknown, IConnectionPointContainer, and the
// registered interfaces the served object answers, as new proxies.
HRESULT QueryRemote(const std::shared_ptr<const RemoteObject>& remote, REFIID iid, void** object);

// The serving side of one interface: the methods it offers and how a call reaches the
// object (which answers `iid` in its QueryInterface). Registered once per process,
// before objects are served.
using StubInvoke = std::function<HRESULT(IUnknown* object, const std::string& method, const std::vector<Value>& in,
                                         std::vector<Value>& out)>;
void RegisterStub(REFIID iid, std::vector<std::string> methods, StubInvoke invoke);

// Serves one class on the session bus from this process: each CoCreateInstance of a
// caller gets the object `create` makes (or its failure). The class's connection points
// are `events`. The served objects answer on the server's own thread; the class leaves
// the bus (and its callers see it gone) when the server is destroyed. One owner thread.
class ClassServer {
 public:
  using Create = std::function<HRESULT(ComPtr<IUnknown>& made)>;
  ClassServer(REFCLSID clsid, Create create, std::vector<IID> events = {});
  ~ClassServer();
  ClassServer(const ClassServer&) = delete;
  ClassServer& operator=(const ClassServer&) = delete;

  // An event of `events` from a served object to its subscribers; false when the object
  // is not served here or the interface is not one of the class's.
  bool Fire(IUnknown* object, REFIID eventIid, DISPID id, const std::vector<Value>& args);
  // The served objects, oldest first.
  std::vector<ComPtr<IUnknown>> Objects() const;
  // How many subscriptions are live on the bus for `eventIid` of this class's objects.
  std::size_t Subscribers(REFIID eventIid) const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace ulvor::platform::com
