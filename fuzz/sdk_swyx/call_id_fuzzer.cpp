// Call ids of any bytes through the Swyx listener's headset commands: nothing may leave
// the listener towards the core, and a line reaches the adapter only when the id begins
// (after blanks and a sign) with a decimal number of 32 bits, which is that line.
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "SwyxBridge/CSwyxCallControlListener.h"

namespace {

// The number the id starts with, by its own reading.
std::optional<long> expectedLine(const std::string& id) {
  std::size_t at = 0;
  while (at < id.size() && std::isspace(static_cast<unsigned char>(id[at]))) ++at;
  bool negative = false;
  if (at < id.size() && (id[at] == '+' || id[at] == '-')) negative = id[at++] == '-';
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; at < id.size() && std::isdigit(static_cast<unsigned char>(id[at])); ++at, ++digits) {
    value = value * 10 + (id[at] - '0');
    if (value > (std::int64_t{1} << 32)) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<long>(value);
}

class CheckingAdapter : public talv_sdk::swyxbridge::internal::ISwyxImpl {
 public:
  std::optional<long> expected;
  int commands = 0;
  void UpdateHeadsetDetails(const std::vector<talv::callcontrol::sdk::HeadsetInfoSt>&) override {}
  void AcceptCall(long line) override { check(line); }
  void EndCall(long line) override { check(line); }
  void HoldCall(long line) override { check(line); }
  void ResumeCall(long line) override { check(line); }
  void RejectCall(long line) override { check(line); }
  void ProcessCallEvents(long, CLMgr::SwyxLineDetailsRecord*) override {}
  bool MuteCall(bool) override { return true; }
  void Redial() override {}
  bool OffHook() override { return true; }

 private:
  void check(long line) {
    ++commands;
    if (!expected || *expected != line) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string id(reinterpret_cast<const char*>(data), size);
  CheckingAdapter adapter;
  adapter.expected = expectedLine(id);
  talv_sdk::swyxbridge::CSwyxCallControlListener listener(&adapter, nullptr, nullptr);
  listener.AcceptCall(id);
  listener.EndCall(id);
  listener.HoldCall(id);
  listener.ResumeCall(id);
  listener.RejectCall(id);
  if (adapter.commands != (adapter.expected ? 5 : 0)) std::abort();
  return 0;
}
