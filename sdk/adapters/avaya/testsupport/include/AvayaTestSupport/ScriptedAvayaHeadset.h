#pragma once
// The Avaya client's headset object as tests and benchmarks need it: served on the
// session bus under the client's class id (a private test bus, normally), it records
// every call made to it ("Attach", "AcceptCall 16", "MuteCall 1 1"), answers each with
// the HRESULT the test chose, and fires events with chosen argument lists. Destroying it
// is the client going away. One owner thread; calls arrive on the server's thread.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AvayaBridge/HeadSetInterfaceLib.h"

namespace avaya_test {

class ScriptedAvayaHeadset {
 public:
  ScriptedAvayaHeadset();
  ~ScriptedAvayaHeadset();
  ScriptedAvayaHeadset(const ScriptedAvayaHeadset&) = delete;
  ScriptedAvayaHeadset& operator=(const ScriptedAvayaHeadset&) = delete;

  // The answer of a method ("Attach", "AcceptCall", ...) from now on; S_OK until set.
  void answer(const std::string& method, ulvor::platform::com::HRESULT hr);
  std::vector<std::string> calls() const;
  // Waits (a bounded time, for a broken test) until `n` calls have been made.
  bool waitForCalls(std::size_t n) const;
  // Fires an event of the headset interface's event interface from the (first) object.
  bool fire(ulvor::platform::com::DISPID id, const std::vector<ulvor::platform::com::Value>& args);
  // Live subscriptions to the event interface.
  std::size_t subscribers() const;
  // Objects made for callers.
  std::size_t objects() const;

  // Called by the served object.
  ulvor::platform::com::HRESULT record(const std::string& call, const std::string& method);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<std::string> m_calls;
  std::map<std::string, ulvor::platform::com::HRESULT> m_answers;
  std::unique_ptr<ulvor::platform::com::ClassServer> m_server;
};

}  // namespace avaya_test
