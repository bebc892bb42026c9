// Apartments, HRESULT texts, GUIDs, BSTRs, VARIANTs, the task allocator, the process's
// interface table and the inter-thread stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "com_internal.h"
#include "platform/com/com.h"
#include "platform/unicode/unicode.h"

namespace ulvor::platform::com {
namespace {

struct Apartment {
  int count = 0;
  DWORD model = COINIT_APARTMENTTHREADED;
  int oleCount = 0;
};
thread_local Apartment t_apartment;

struct TextRow {
  HRESULT hr;
  const char* text;
};
// The system's messages for the codes this layer and its users return.
constexpr TextRow kTexts[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "Incorrect function."},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
    {RPC_E_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
};

// The length prefix of a BSTR, in bytes, just before its first unit.
std::uint32_t* prefixOf(BSTR text) { return reinterpret_cast<std::uint32_t*>(text) - 1; }

class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IGlobalInterfaceTable) {
      *object = static_cast<IGlobalInterfaceTable*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The table lives as long as the process.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID iid, DWORD* cookie) override {
    if (!object || !cookie) return E_INVALIDARG;
    ComPtr<IUnknown> held;
    if (const HRESULT hr = object->QueryInterface(iid, held.PutVoid()); FAILED(hr)) return hr;
    std::lock_guard lock(m_mutex);
    *cookie = ++m_next;
    m_entries.emplace(*cookie, Entry{std::move(held), iid});
    return S_OK;
  }
  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    ComPtr<IUnknown> gone;  // released outside the lock
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(cookie);
    if (it == m_entries.end()) return E_INVALIDARG;
    gone = std::move(it->second.object);
    m_entries.erase(it);
    return S_OK;
  }
  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!IsApartmentInitialized()) return CO_E_NOTINITIALIZED;
    ComPtr<IUnknown> held;
    {
      std::lock_guard lock(m_mutex);
      const auto it = m_entries.find(cookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      held = it->second.object;
    }
    return held->QueryInterface(iid, object);
  }

 private:
  struct Entry {
    ComPtr<IUnknown> object;
    IID iid;
  };
  std::mutex m_mutex;
  DWORD m_next = 0;
  std::map<DWORD, Entry> m_entries;
};

class MarshalStream final : public IStream {
 public:
  explicit MarshalStream(ComPtr<IUnknown> held) : m_held(std::move(held)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStream) {
      AddRef();
      *object = static_cast<IStream*>(this);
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
  // The object, once: a stream is read by one thread.
  ComPtr<IUnknown> Take() {
    std::lock_guard lock(m_mutex);
    return std::move(m_held);
  }

 private:
  ~MarshalStream() = default;
  std::atomic<ULONG> m_count{1};
  std::mutex m_mutex;
  ComPtr<IUnknown> m_held;
};

}  // namespace

std::string HResultText(HRESULT hr) {
  for (const auto& row : kTexts)
    if (row.hr == hr) return row.text;
  const auto bits = static_cast<std::uint32_t>(hr);
  char text[40];
  // Codes of the dispatch range without a system message, as _com_error words them.
  if (bits >= 0x80040200u && bits <= 0x8004FFFFu)
    std::snprintf(text, sizeof text, "IDispatch error #%u", bits - 0x80040200u);
  else
    std::snprintf(text, sizeof text, "Unknown error 0x%X", bits);
  return text;
}

std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t at = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int value = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      const char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      value = value * 16 + digit;
    }
    bytes[at++] = static_cast<std::uint8_t>(value);
  }
  GUID g;
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  return g;
}

std::string GuidText(const GUID& g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

GUID MakeGuid(std::string_view text) {
  const auto g = ParseGuid(text);
  if (!g) std::abort();
  return *g;
}

const IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
const IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
const IID IID_IConnectionPointContainer = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
const IID IID_IConnectionPoint = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
const IID IID_IStream = MakeGuid("{0000000C-0000-0000-C000-000000000046}");
const IID IID_IGlobalInterfaceTable = MakeGuid("{00000146-0000-0000-C000-000000000046}");
const CLSID CLSID_StdGlobalInterfaceTable = MakeGuid("{00000323-0000-0000-C000-000000000046}");

HRESULT CoInitializeEx(void*, DWORD model) {
  model = (model & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  auto& a = t_apartment;
  if (a.count > 0) {
    if (a.model != model) return RPC_E_CHANGED_MODE;
    ++a.count;
    return S_FALSE;
  }
  a.model = model;
  a.count = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  auto& a = t_apartment;
  if (a.count > 0) --a.count;
}

HRESULT OleInitialize(void* reserved) {
  const HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  return t_apartment.oleCount++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  auto& a = t_apartment;
  if (a.oleCount == 0) return;
  --a.oleCount;
  CoUninitialize();
}

bool IsApartmentInitialized() { return t_apartment.count > 0; }

void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* CoTaskMemRealloc(void* block, std::size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void CoTaskMemFree(void* block) { std::free(block); }

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  auto* block = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) + (std::size_t{length} + 1) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  block[0] = length * static_cast<std::uint32_t>(sizeof(OLECHAR));
  auto* units = reinterpret_cast<BSTR>(block + 1);
  if (text) std::memcpy(units, text, std::size_t{length} * sizeof(OLECHAR));
  else std::memset(units, 0, std::size_t{length} * sizeof(OLECHAR));
  units[length] = 0;
  return units;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

UINT SysStringByteLen(BSTR text) { return text ? *prefixOf(text) : 0; }
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) {
  if (text) std::free(prefixOf(text));
}

BSTR BstrFromUtf8(std::string_view text) {
  const auto units = unicode::utf16_from_utf8(text, unicode::malformed_e::replace).value_or(std::vector<std::uint16_t>{});
  std::vector<OLECHAR> chars(units.begin(), units.end());
  return SysAllocStringLen(chars.data(), static_cast<UINT>(chars.size()));
}

std::string Utf8FromBstr(BSTR text) {
  if (!text) return {};
  std::vector<std::uint16_t> units(text, text + SysStringLen(text));
  return unicode::utf8_from_utf16(units.data(), units.size(), unicode::malformed_e::replace).value_or("");
}

void VariantInit(VARIANT* v) {
  v->vt = VT_EMPTY;
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) v->punkVal->Release();
  VariantInit(v);
  return S_OK;
}

std::optional<std::int64_t> Value::Integer() const {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_BOOL:
      if (const auto* i = std::get_if<std::int64_t>(&data)) return *i;
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string Value::TextValue() const {
  if (const auto* s = std::get_if<std::string>(&data)) return *s;
  return {};
}

VARIANT VariantOf(const Value& value) {
  VARIANT v;
  VariantInit(&v);
  const auto integer = value.Integer();
  const bool numeric = value.vt == VT_I2 || value.vt == VT_I4 || value.vt == VT_UI4 || value.vt == VT_I8 ||
                       value.vt == VT_BOOL;
  // A tag without a value of its type gives an empty VARIANT.
  if ((numeric && !integer) || (value.vt == VT_R8 && !std::holds_alternative<double>(value.data)) ||
      (value.vt == VT_BSTR && !std::holds_alternative<std::string>(value.data)))
    return v;
  switch (value.vt) {
    case VT_I2: v.iVal = static_cast<SHORT>(integer.value_or(0)); break;
    case VT_I4: v.lVal = static_cast<LONG>(integer.value_or(0)); break;
    case VT_UI4: v.ulVal = static_cast<ULONG>(integer.value_or(0)); break;
    case VT_I8: v.llVal = integer.value_or(0); break;
    case VT_BOOL: v.boolVal = integer.value_or(0) != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_R8: v.dblVal = std::get<double>(value.data); break;
    case VT_BSTR: v.bstrVal = BstrFromUtf8(value.TextValue()); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (const auto* p = std::get_if<ComPtr<IUnknown>>(&value.data)) {
        v.punkVal = p->Get();
        if (v.punkVal) v.punkVal->AddRef();
      } else {
        v.punkVal = nullptr;
      }
      break;
    default: return v;  // VT_EMPTY and tags this layer does not carry
  }
  v.vt = value.vt;
  return v;
}

Value ValueOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return Value::I2(v.iVal);
    case VT_I4: return Value::I4(v.lVal);
    case VT_UI4: return Value::UI4(v.ulVal);
    case VT_I8: return Value::I8(v.llVal);
    case VT_BOOL: return Value::Bool(v.boolVal != VARIANT_FALSE);
    case VT_R8: return Value::R8(v.dblVal);
    case VT_BSTR: return Value::Text(Utf8FromBstr(v.bstrVal));
    case VT_UNKNOWN:
    case VT_DISPATCH: return Value{v.vt, ComPtr<IUnknown>(v.punkVal)};
    default: return {};
  }
}

IGlobalInterfaceTable* GetGlobalInterfaceTable() {
  static GlobalInterfaceTable table;
  return &table;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  if (!object) return E_INVALIDARG;
  ComPtr<IUnknown> held;
  if (const HRESULT hr = object->QueryInterface(iid, held.PutVoid()); FAILED(hr)) return hr;
  *stream = new MarshalStream(std::move(held));
  return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (!stream) return E_INVALIDARG;
  auto* ours = dynamic_cast<MarshalStream*>(stream);
  if (!ours) return E_INVALIDARG;
  if (!IsApartmentInitialized()) {
    stream->Release();
    return CO_E_NOTINITIALIZED;
  }
  const ComPtr<IUnknown> held = ours->Take();
  stream->Release();
  if (!held) return E_UNEXPECTED;  // read before
  return held->QueryInterface(iid, object);
}

}  // namespace ulvor::platform::com
