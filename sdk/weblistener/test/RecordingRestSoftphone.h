/*
 * Each override turns its arguments into strings and hands them, with its own name, to record(),
 * which appends the formatted call and looks up the programmed answer under that name. Overrides
 * with an err parameter can also return error text; the others pass nullptr and return the code
 * alone. One mutex guards the call list and the answer table, so calls may arrive on a listener
 * thread while the test programs or reads.
 */
#pragma once
// The web softphone adapter's side of a REST softphone, for tests: records each call as
// "Name(arg,...)" and answers the code programmed for that name (0 by default).
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "WebCallWatcher/IRESTSFHandler.h"

namespace weblistener_test {

class RecordingRestSoftphone : public talv_sdk::restadapter::IRESTSFHandler {
 public:
  using Code = WCW::WCWErrorCodes;

  // The name must equal the string the override passes to record(), such as "CallHeld"; any other
  // name is stored without effect. Programming a name again replaces both its code and its text.
  void program(const std::string& name, Code code, const std::string& text = "") {
    std::lock_guard lock(m_mutex);
    m_codes[name] = {code, text};
  }
  // Returns a copy taken under the lock, so the caller can walk it while further calls are
  // recorded.
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Forgets the recorded calls only; programmed answers stay in force.
  void clear() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
  }
  // Filled by GetSystemInformation.
  std::string productName = "Web Bridge", productVersion = "1.2", fileVersion = "1.2.3";

  Code RESTSoftPhoneLogin(const std::string& name, const std::string& icon, bool redial, bool offHook, bool mute,
                          std::string& err) override {
    return record("RESTSoftPhoneLogin", {name, icon, b(redial), b(offHook), b(mute)}, &err);
  }
  Code RESTSoftPhoneTerminated(bool terminated, std::string& err) override {
    return record("RESTSoftPhoneTerminated", {b(terminated)}, &err);
  }
  Code RESTSoftPhoneConnectionChanged(bool loggedIn, std::string& err) override {
    return record("RESTSoftPhoneConnectionChanged", {b(loggedIn)}, &err);
  }
  Code CallCreated(int direction, const std::string& id, std::string& err) override {
    return record("CallCreated", {std::to_string(direction), id}, &err);
  }
  Code CallRejected(const std::string& id, std::string& err) override { return record("CallRejected", {id}, &err); }
  Code CallHeld(const std::string& id, std::string& err) override { return record("CallHeld", {id}, &err); }
  Code CallResumed(const std::string& id, std::string& err) override { return record("CallResumed", {id}, &err); }
  // The id comes first here, while CallCreated puts the direction first: id "7" with direction 1
  // is recorded as "CallAccepted(7,1)" but as "CallCreated(1,7)".
  Code CallAccepted(const std::string& id, int direction, std::string& err) override {
    return record("CallAccepted", {id, std::to_string(direction)}, &err);
  }
  Code CallEnded(const std::string& id, std::string& err) override { return record("CallEnded", {id}, &err); }
  Code CallMuted(bool muted, std::string& err) override { return record("CallMuted", {b(muted)}, &err); }
  Code CallFailed(const std::string& id, std::string& err) override { return record("CallFailed", {id}, &err); }
  Code ConfCallCreated(const std::string& id, std::string& err) override {
    return record("ConfCallCreated", {id}, &err);
  }
  Code ConfCallEnded(const std::string& id, std::string& err) override { return record("ConfCallEnded", {id}, &err); }
  Code ConfCallOnHold(const std::string& id, std::string& err) override {
    return record("ConfCallOnHold", {id}, &err);
  }
  Code ConfCallResumed(const std::string& id, std::string& err) override {
    return record("ConfCallResumed", {id}, &err);
  }
  Code OffHookResponse(int responseId, std::string& err) override {
    return record("OffHookResponse", {std::to_string(responseId)}, &err);
  }
  Code EnableLogging(const std::string& file, std::string& err) override {
    return record("EnableLogging", {file}, &err);
  }
  Code DisableLogging(std::string& err) override { return record("DisableLogging", {}, &err); }
  Code ActiveDeviceChanged(int status, const std::string& path, std::string& err) override {
    return record("ActiveDeviceChanged", {std::to_string(status), path}, &err);
  }
  // The pointer is turned into a std::string for recording, so it must point to a terminated
  // string and not be null.
  Code RedialLastUserResponse(int responseId, const char* called, std::string& err) override {
    return record("RedialLastUserResponse", {std::to_string(responseId), called}, &err);
  }
  Code DNDCallAccepted(const std::string& id, bool accepted, std::string& err) override {
    return record("DNDCallAccepted", {id, b(accepted)}, &err);
  }
  Code SetPresenceRequest(const std::string& id, const std::string& state) override {
    return record("SetPresenceRequest", {id, state}, nullptr);
  }
  Code SetIMNotification() override { return record("SetIMNotification", {}, nullptr); }
  Code SetPresentingStatus(bool presenting) override { return record("SetPresentingStatus", {b(presenting)}, nullptr); }
  Code GetSystemInformation(std::string& name, std::string& version, std::string& file) override {
    const Code code = record("GetSystemInformation", {}, nullptr);
    // With a failure code programmed, the three outputs keep what the caller put in them.
    if (code == WCW::WCW_SUCCESS) {
      // These strings are read outside the mutex, so set them before another thread can make this
      // call.
      name = productName;
      version = productVersion;
      file = fileVersion;
    }
    return code;
  }
  Code SetDNDStatus(bool dnd) override { return record("SetDNDStatus", {b(dnd)}, nullptr); }

 private:
  static std::string b(bool value) { return value ? "true" : "false"; }
  Code record(const std::string& name, const std::vector<std::string>& args, std::string* err) {
    std::string call = name + "(";
    // The comma goes in front of every argument but the first, so {"7", "true"} gives "(7,true)"
    // and an empty list gives "()". Commas inside an argument are not escaped.
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    call += ")";
    std::lock_guard lock(m_mutex);
    // Recorded before the lookup, so a call shows up whether or not an answer was programmed for
    // it.
    m_calls.push_back(call);
    const auto found = m_codes.find(name);
    if (found == m_codes.end()) return WCW::WCW_SUCCESS;
    // An empty programmed text leaves the caller's string as it was instead of clearing it.
    if (err != nullptr && !found->second.second.empty()) *err = found->second.second;
    return found->second.first;
  }

  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::map<std::string, std::pair<Code, std::string>> m_codes;
};

}  // namespace weblistener_test
