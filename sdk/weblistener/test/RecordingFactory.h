/*
 * Stands in for the softphone side of the listener and writes down each call as text that tests
 * can compare. The factory hands out a new websocket softphone per request and one REST handler
 * per id, and keeps shared pointers to them so that a test can inspect them later. All websocket
 * softphones of a factory share one HookScript, through which a test chooses result codes,
 * one-time exceptions and product data. The factory and each softphone guard their own call lists
 * with their own mutex, and the getters return copies.
 */
#pragma once
// The web softphone adapter's side of the listener, for tests: a factory that makes a
// recording websocket softphone per connection and a REST handler over a recording REST
// adapter per id, and records every call the listener makes on it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <Poco/Exception.h>

#include "RecordingRestSoftphone.h"
#include "WebCallWatcher/IWCWFactory.h"

namespace weblistener_test {

// Programmable answers shared by the softphones a factory makes.
struct HookScript {
  // Keyed by the bare hook name, such as "CallHeld", without arguments; a hook not listed answers
  // WCW_SUCCESS.
  std::map<std::string, WCW::WCWErrorCodes> codes;
  // Hooks that throw a Poco exception the next time they run.
  std::set<std::string> throwOnce;
  // Given out by GetSystemInformation when its scripted code is success.
  std::string productName = "Web Bridge", productVersion = "1.2";
};

// A websocket softphone whose every hook records "Name(arg,...)" and answers its script.
template <class Config>
class RecordingWsSoftphone : public talv_sdk::wsadapter::CWebSocketSFHandler<Config> {
 public:
  using Base = talv_sdk::wsadapter::CWebSocketSFHandler<Config>;
  using Code = WCW::WCWErrorCodes;

  // The script is shared, not copied, so a change a test makes to it later still affects
  // softphones that already exist.
  RecordingWsSoftphone(typename Base::ServerPtr server, websocketpp::connection_hdl hdl, const std::string& id,
                       std::shared_ptr<talv_sdk::loghub::ILogHub> log, std::shared_ptr<HookScript> script)
      : Base(std::move(server), hdl, id, std::move(log)), m_script(std::move(script)) {}

  // Returns a copy made under the lock, so a test can walk through it while listener threads go on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Empties the list without touching the script, so pending throwOnce names and result codes stay
  // in force.
  void clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
  }

  // The unnamed string reference, here and in the other hooks, is left unchanged: a scripted
  // failure shows in the returned code alone.
  Code WSSoftPhoneRegister(const std::string& id, const std::string& icon, bool redial, bool offHook, bool mute,
                           std::string&) override {
    return record("WSSoftPhoneRegister", {id, icon, b(redial), b(offHook), b(mute)});
  }
  Code WSSoftPhoneUnRegister(std::string&) override { return record("WSSoftPhoneUnRegister", {}); }
  Code WSSoftPhoneConnectionChanged(bool loggedIn, std::string&) override {
    return record("WSSoftPhoneConnectionChanged", {b(loggedIn)});
  }
  Code CallCreated(WCW::CallDirection direction, const std::string& id, std::string&) override {
    // The direction is recorded as its enum number, so expected texts must hold the number and not
    // the name.
    return record("CallCreated", {std::to_string(direction), id});
  }
  Code CallRejected(const std::string& id, std::string&) override { return record("CallRejected", {id}); }
  Code CallHeld(const std::string& id, std::string&) override { return record("CallHeld", {id}); }
  Code CallResumed(const std::string& id, std::string&) override { return record("CallResumed", {id}); }
  Code CallAccepted(const std::string& id, WCW::CallDirection direction, std::string&) override {
    return record("CallAccepted", {id, std::to_string(direction)});
  }
  Code CallEnded(const std::string& id, std::string&) override { return record("CallEnded", {id}); }
  Code CallMuted(bool muted, std::string&) override { return record("CallMuted", {b(muted)}); }
  Code CallFailed(const std::string& id, std::string&) override { return record("CallFailed", {id}); }
  Code ConfCallCreated(const std::string& id, std::string&) override { return record("ConfCallCreated", {id}); }
  Code ConfCallEnded(const std::string& id, std::string&) override { return record("ConfCallEnded", {id}); }
  Code ConfCallOnHold(const std::string& id, std::string&) override { return record("ConfCallOnHold", {id}); }
  Code ConfCallResumed(const std::string& id, std::string&) override { return record("ConfCallResumed", {id}); }
  Code OffHookResponse(int id, std::string&) override { return record("OffHookResponse", {std::to_string(id)}); }
  Code EnableLogging(const std::string& file, std::string&) override { return record("EnableLogging", {file}); }
  Code DisableLogging(std::string&) override { return record("DisableLogging", {}); }
  Code ActiveDeviceChanged(int status, const std::string& path, std::string&) override {
    return record("ActiveDeviceChanged", {std::to_string(status), path});
  }
  // called must not be null, since it is turned into a std::string for the record.
  Code RedialLastUserResponse(int id, const char* called, std::string&) override {
    return record("RedialLastUserResponse", {std::to_string(id), called});
  }
  Code DNDCallAccepted(const std::string& id, WCW::CallDirection direction, std::string&) override {
    return record("DNDCallAccepted", {id, std::to_string(direction)});
  }
  // Both arguments are non-const references, but they are just read here, so the caller gets them
  // back unchanged.
  Code SetPresenceRequest(std::string& id, std::string& state) override {
    return record("SetPresenceRequest", {id, state});
  }
  Code SetIMNotification() override { return record("SetIMNotification", {}); }
  Code SetPresentingStatus(bool presenting) override { return record("SetPresentingStatus", {b(presenting)}); }
  Code SetDNDStatus(bool dnd) override { return record("SetDNDStatus", {b(dnd)}); }
  // Fills name and version on success alone; with any other scripted code they keep the caller's
  // values. The last two strings are never filled.
  Code GetSystemInformation(std::string& name, std::string& version, std::string&, std::string&) override {
    const Code code = record("GetSystemInformation", {});
    if (code == WCW::WCW_SUCCESS) {
      name = m_script->productName;
      version = m_script->productVersion;
    }
    return code;
  }

 private:
  static std::string b(bool value) { return value ? "true" : "false"; }
  // Every hook ends here. It builds the call text, stores it, then throws or looks up the answer.
  // For CallHeld with id "7" the text is "CallHeld(7)", and a hook without arguments gives
  // "DisableLogging()".
  Code record(const std::string& name, const std::vector<std::string>& args) {
    std::string call = name + "(";
    // The comma goes before every argument but the first. Commas inside an argument are not
    // escaped.
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? "," : "") + args[i];
    call += ")";
    bool toThrow = false;
    {
      std::lock_guard lock(m_mutex);
      // Stored before any throw, so a hook that fails by script still appears in calls().
      m_calls.push_back(call);
      // erase returns 1 when the name was listed and removes it, so this call throws and the next
      // one answers normally.
      toThrow = m_script->throwOnce.erase(name) != 0;
    }
    // Thrown outside the locked block, so the mutex is already free when the exception reaches the
    // listener.
    if (toThrow) throw Poco::InvalidArgumentException("scripted failure of " + name);
    const auto found = m_script->codes.find(name);
    return found == m_script->codes.end() ? WCW::WCW_SUCCESS : found->second;
  }

  std::shared_ptr<HookScript> m_script;
  // Mutable because the const getter calls() has to lock it.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// The two websocket overloads differ in their config type and both lead to make, each with its own
// list. REST handlers are kept in a map by id instead and reused.
class RecordingFactory : public WebCallWatcher::IWCWFactory {
 public:
  using Plain = talv_sdk::wsadapter::PlainConfig;
  using Tls = talv_sdk::wsadapter::TlsConfig;

  explicit RecordingFactory(std::shared_ptr<talv_sdk::loghub::ILogHub> log) : m_log(std::move(log)) {}

  std::shared_ptr<talv_sdk::wsadapter::CWebSocketSFHandler<Tls>> GetWebSocketSFHandler(
      bool create, talv_sdk::wsadapter::WsServerPtr<Tls> server, websocketpp::connection_hdl hdl,
      std::string& name) override {
    return make<Tls>(create, server, hdl, name, m_tls);
  }
  std::shared_ptr<talv_sdk::wsadapter::CWebSocketSFHandler<Plain>> GetWebSocketSFHandler(
      bool create, talv_sdk::wsadapter::WsServerPtr<Plain> server, websocketpp::connection_hdl hdl,
      std::string& name) override {
    return make<Plain>(create, server, hdl, name, m_plain);
  }
  // Records the event and nothing more: the softphone stays in the factory's list, so a test can
  // still read its calls after the connection is gone.
  void WSConnectionClosed(talv_sdk::wsadapter::WsServerPtr<Tls>, websocketpp::connection_hdl) override {
    record("WSConnectionClosed(tls)");
  }
  void WSConnectionClosed(talv_sdk::wsadapter::WsServerPtr<Plain>, websocketpp::connection_hdl) override {
    record("WSConnectionClosed(plain)");
  }
  // Looks the id up first, so repeated calls return the same handler, whatever create says. An
  // unknown id gives an empty pointer when create is false and a new entry when it is true.
  std::shared_ptr<talv_sdk::restadapter::CRestHandler> GetRESTSFHandler(bool create, const std::string& id) override {
    std::lock_guard lock(m_mutex);
    // Appended directly because record() would lock m_mutex, which this method already holds and
    // which is not recursive.
    m_calls.push_back("GetRESTSFHandler(" + std::string(create ? "true" : "false") + "," + id + ")");
    const auto found = m_rest.find(id);
    if (found != m_rest.end()) return found->second.handler;
    if (!create) return {};
    auto& entry = m_rest[id];
    // The adapter must exist before the handler, whose constructor takes a reference to it.
    // Keeping both in one entry ties their lifetimes together on the factory's side.
    entry.adapter = std::make_shared<RecordingRestSoftphone>();
    entry.handler = std::make_shared<talv_sdk::restadapter::CRestHandler>(id, id, *entry.adapter, m_log);
    return entry.handler;
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  // Counts exact matches of the whole text, arguments included, such as "WSConnectionClosed(tls)".
  // It works on the copy from calls(), so it must not hold m_mutex itself.
  std::size_t count(const std::string& call) const {
    std::size_t n = 0;
    for (const auto& c : calls()) n += c == call;
    return n;
  }
  // The softphones made, oldest first.
  std::vector<std::shared_ptr<RecordingWsSoftphone<Plain>>> plainSoftphones() const {
    std::lock_guard lock(m_mutex);
    return m_plain;
  }
  std::vector<std::shared_ptr<RecordingWsSoftphone<Tls>>> tlsSoftphones() const {
    std::lock_guard lock(m_mutex);
    return m_tls;
  }
  // Returns null for an id no handler was made for, and does not create one.
  std::shared_ptr<RecordingRestSoftphone> restAdapter(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_rest.find(id);
    return found == m_rest.end() ? nullptr : found->second.adapter;
  }

  // Websocket connections get no handler object while set.
  bool withholdHandlers = false;
  // Public so that a test can edit the answers. Change the object it points to: softphones already
  // made keep their own pointer, so assigning a new script reaches later ones only.
  std::shared_ptr<HookScript> script = std::make_shared<HookScript>();

 private:
  // Makes a new softphone on every call; create is recorded but does not affect the result.
  template <class Config>
  std::shared_ptr<talv_sdk::wsadapter::CWebSocketSFHandler<Config>> make(
      bool create, talv_sdk::wsadapter::WsServerPtr<Config> server, websocketpp::connection_hdl hdl,
      const std::string& name, std::vector<std::shared_ptr<RecordingWsSoftphone<Config>>>& made) {
    // Comes before the withholdHandlers check, so a refused connection is recorded too. record()
    // takes the lock itself, so it must run before the lock below.
    record(std::string("GetWebSocketSFHandler(") + (create ? "true" : "false") + "," + name + ")");
    if (withholdHandlers) return {};
    // Built without holding the lock, which is needed just for adding to the list.
    auto softphone = std::make_shared<RecordingWsSoftphone<Config>>(server, hdl, name, m_log, script);
    std::lock_guard lock(m_mutex);
    made.push_back(softphone);
    return softphone;
  }
  void record(const std::string& call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
  }
  // Members are destroyed in reverse order, so the entry lets go of the handler before the adapter
  // it was built on.
  struct RestEntry {
    std::shared_ptr<RecordingRestSoftphone> adapter;
    std::shared_ptr<talv_sdk::restadapter::CRestHandler> handler;
  };
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_log;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_calls;
  std::vector<std::shared_ptr<RecordingWsSoftphone<Plain>>> m_plain;
  std::vector<std::shared_ptr<RecordingWsSoftphone<Tls>>> m_tls;
  // Nothing erases entries, so an id keeps its handler and adapter as long as the factory lives.
  std::map<std::string, RestEntry> m_rest;
};

}  // namespace weblistener_test
