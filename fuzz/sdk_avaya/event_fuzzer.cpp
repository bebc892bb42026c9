// Event argument lists of any shape through the connection's event callback into the
// connection manager: the first byte is the dispatch id, the second the entry count,
// then a type tag and eight value bytes per entry (text entries take their bytes as
// UTF-8). Nothing may read past the list, and each softphone event carries the signed
// 16-bit text of the first entry's value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AvayaBridge/CAvayaConnection.h"
#include "AvayaBridge/CAvayaConnectionManager.h"

namespace {

using namespace ulvor::platform::com;

// Checks what the manager reports against the value the fuzzer put first.
class CheckingAdapter : public talv_sdk::avayabridge::IAvayaSPEvents {
 public:
  std::string expected;
  bool reported = false;
  void RequestLogin(bool) override {}
  void ProcessIncomingCall(const std::string_view& id) override { check(id); }
  void ProcessOutgoingCall(const std::string_view& id) override { check(id); }
  void ProcessActiveCall(const std::string_view& id) override { check(id); }
  void ProcessEndCall(const std::string_view& id) override { check(id); }
  void ProcessHoldCall(const std::string_view& id) override { check(id); }
  void ProcessResumeCall(const std::string_view& id) override { check(id); }
  void ProcessMuteCall(bool) override { reported = true; }

 private:
  void check(const std::string_view& id) {
    reported = true;
    if (id != expected) std::abort();
  }
};

struct Rig {
  Rig() {
    // No bus: the connection's worker finds no client object and ends.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    manager = std::make_unique<talv_sdk::avayabridge::CAvayaConnectionManager>(nullptr, &adapter);
    connection = std::make_unique<talv_sdk::avayabridge::CAvayaConnection>(nullptr, manager.get());
  }
  CheckingAdapter adapter;
  std::unique_ptr<talv_sdk::avayabridge::CAvayaConnectionManager> manager;
  std::unique_ptr<talv_sdk::avayabridge::CAvayaConnection> connection;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  if (size < 2) return 0;
  const DISPID id = data[0] % 10;
  const std::size_t count = data[1] % 9;
  std::size_t at = 2;
  // Exactly `count` entries, each on the heap, so that a read past them is caught.
  auto entries = std::make_unique<VARIANT[]>(count == 0 ? 1 : count);
  for (std::size_t i = 0; i < count; ++i) {
    VariantInit(&entries[i]);
    if (at + 9 > size) continue;
    const VARTYPE tag = data[at];
    std::int64_t raw = 0;
    std::memcpy(&raw, data + at + 1, sizeof raw);
    at += 9;
    if (tag == VT_BSTR) {
      entries[i] = VariantOf(Value::Text(std::string(reinterpret_cast<const char*>(data + at - 8), 8)));
    } else {
      entries[i].vt = (tag == VT_UNKNOWN || tag == VT_DISPATCH) ? VT_EMPTY : tag;
      entries[i].llVal = raw;
    }
  }
  DISPPARAMS params{count == 0 ? nullptr : entries.get(), nullptr, static_cast<UINT>(count), 0};
  const auto value = talv_sdk::avayabridge::AvayaEventValue(&params);
  rig.adapter.expected = value ? std::to_string(*value) : std::string("none");
  rig.adapter.reported = false;
  rig.connection->OnAvayaEvent(nullptr, id, IID_NULL, 0, 0, &params, nullptr, nullptr, nullptr);
  if (rig.adapter.reported && (!value || id < 1 || id > 7)) std::abort();
  for (std::size_t i = 0; i < count; ++i)
    if (entries[i].vt == VT_BSTR) VariantClear(&entries[i]);
  return 0;
}
