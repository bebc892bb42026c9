#include "AdapterStandIns/StandInRecord.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "StandInReset.h"

namespace talv_sdk::standins {
namespace {

std::mutex g_mutex;
std::vector<StandInCall> g_calls;
std::map<std::string, int> g_failures;
std::map<std::pair<std::string, std::string>, std::function<void()>> g_hooks;

std::mutex g_resetMutex;
std::vector<void (*)()> g_resets;

}  // namespace

std::vector<StandInCall> RecordedCalls() {
  std::lock_guard lock(g_mutex);
  return g_calls;
}

std::vector<StandInCall> RecordedCalls(const std::string& adapter) {
  std::lock_guard lock(g_mutex);
  std::vector<StandInCall> out;
  for (const auto& c : g_calls) {
    if (c.adapter == adapter) out.push_back(c);
  }
  return out;
}

void Record(const std::string& adapter, const std::string& operation, const std::string& detail) {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_mutex);
    g_calls.push_back({adapter, operation, detail});
    if (auto it = g_hooks.find({adapter, operation}); it != g_hooks.end()) {
      hook = std::move(it->second);
      g_hooks.erase(it);
    }
  }
  if (hook) hook();
}

void OnNextCall(const std::string& adapter, const std::string& operation, std::function<void()> action) {
  std::lock_guard lock(g_mutex);
  g_hooks[{adapter, operation}] = std::move(action);
}

std::vector<StandInCall> TakeRecordedCalls() {
  std::lock_guard lock(g_mutex);
  std::vector<StandInCall> out;
  out.swap(g_calls);
  return out;
}

void FailNextCreations(const std::string& adapter, int count) {
  std::lock_guard lock(g_mutex);
  g_failures[adapter] = count;
}

void ThrowIfCreationFails(const std::string& adapter) {
  {
    std::lock_guard lock(g_mutex);
    auto it = g_failures.find(adapter);
    if (it == g_failures.end() || it->second <= 0) return;
    --it->second;
  }
  Record(adapter, "CreationFailed", "");
  throw std::runtime_error(adapter + " adapter could not be created");
}

void RegisterReset(void (*reset)()) {
  std::lock_guard lock(g_resetMutex);
  g_resets.push_back(reset);
}

void ResetStandIns() {
  std::vector<void (*)()> resets;
  {
    std::lock_guard lock(g_resetMutex);
    resets = g_resets;
  }
  for (auto reset : resets) reset();
  std::map<std::pair<std::string, std::string>, std::function<void()>> hooks;
  std::lock_guard lock(g_mutex);
  g_calls.clear();
  g_failures.clear();
  hooks.swap(g_hooks);
}

}  // namespace talv_sdk::standins
