#include "FirstBytes.h"

#include <string_view>

namespace WebCallWatcher {
namespace {

// A TLS record: its content type (22 for a handshake), its version and its length.
constexpr std::size_t kTlsRecordHeader = 5;
constexpr unsigned char kTlsHandshake = 22;

Arrival headArrival(std::string_view seen) {
  // The head ends at its empty line; Poco's parser takes a bare LF as a line's end too.
  for (std::size_t at = seen.find('\n'); at != std::string_view::npos; at = seen.find('\n', at + 1)) {
    const auto next = seen.substr(at + 1);
    if (next.rfind("\n", 0) == 0 || next.rfind("\r\n", 0) == 0) return Arrival::kWhole;
  }
  return seen.size() >= kMaxFirstBytes ? Arrival::kRefused : Arrival::kPartial;
}

Arrival helloArrival(std::string_view seen) {
  if (seen.empty()) return Arrival::kPartial;
  // Not TLS: the handshake on the pool thread refuses it at its first read.
  if (static_cast<unsigned char>(seen[0]) != kTlsHandshake) return Arrival::kWhole;
  if (seen.size() < kTlsRecordHeader) return Arrival::kPartial;
  const std::size_t length =
      (static_cast<std::size_t>(static_cast<unsigned char>(seen[3])) << 8) | static_cast<unsigned char>(seen[4]);
  if (kTlsRecordHeader + length > kMaxFirstBytes) return Arrival::kRefused;
  return seen.size() >= kTlsRecordHeader + length ? Arrival::kWhole : Arrival::kPartial;
}

}  // namespace

Arrival arrivalOf(FirstBytes kind, const char* data, std::size_t size) {
  const std::string_view seen(data, size);
  return kind == FirstBytes::kRequestHead ? headArrival(seen) : helloArrival(seen);
}

}  // namespace WebCallWatcher
