#pragma once
// What a REST connection must have sent whole before a pool thread serves it: a plain
// server's request head, or a secure server's first TLS record (the client's hello, whose
// handshake the pool thread then completes). Read from what has come so far, unconsumed.
#include <cstddef>

namespace WebCallWatcher {

enum class FirstBytes { kRequestHead, kTlsHello };

enum class Arrival {
  kWhole,    // served on
  kPartial,  // more must come
  kRefused,  // larger than any real client sends first
};

// The most bytes a connection may send before its first unit is whole: a real request head
// is a few hundred bytes, a TLS record at most 16 KiB and its header.
inline constexpr std::size_t kMaxFirstBytes = 32 * 1024;

Arrival arrivalOf(FirstBytes kind, const char* data, std::size_t size);

}  // namespace WebCallWatcher
