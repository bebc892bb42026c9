#pragma once
// The record the adapter stand-ins keep of every call into them, in call order, so
// that the hub's creation and destruction of adapters can be checked. Any thread.
#include <functional>
#include <string>
#include <vector>

namespace talv_sdk::standins {

struct StandInCall {
  std::string adapter;    // the stand-in's own name, e.g. "Wspb"
  std::string operation;  // the entry point, e.g. "CreateInstance"
  std::string detail;     // its arguments as text
  bool operator==(const StandInCall&) const = default;
};

std::vector<StandInCall> RecordedCalls();
// The recorded calls of one adapter.
std::vector<StandInCall> RecordedCalls(const std::string& adapter);
void Record(const std::string& adapter, const std::string& operation, const std::string& detail);
// The record so far, which is then forgotten.
std::vector<StandInCall> TakeRecordedCalls();

// Runs `action` inside the next call of that operation of that adapter, on the
// caller's thread, as an adapter that calls back into the SDK would.
void OnNextCall(const std::string& adapter, const std::string& operation, std::function<void()> action);

// The next `count` creations of that adapter throw std::runtime_error.
void FailNextCreations(const std::string& adapter, int count);
// Throws when a failure is armed for the adapter (called by the stand-ins' factories).
void ThrowIfCreationFails(const std::string& adapter);

// Forgets the record and the armed failures and releases every stand-in's single
// instance, as a fresh process would have them.
void ResetStandIns();

}  // namespace talv_sdk::standins
