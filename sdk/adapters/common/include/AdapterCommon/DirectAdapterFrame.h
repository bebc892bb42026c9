#pragma once
// What every direct softphone adapter shares: the one adapter object of the process
// behind a mutex, the creation of the core's call-control object with its failure
// lines, and the login-status lines of the adapters' listeners. Header only; each
// adapter library keeps its own instance of AdapterInstance.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "platform/talvsdk/CallControl.h"

namespace AdapterCommon {

// The process-wide adapter object. Obtain() creates it on first use and then returns
// the same object, ignoring its arguments; Release() drops the library's reference
// (the object ends when its last holder lets go). Any thread.
template <class Adapter>
class AdapterInstance {
 public:
  template <class Make>
  std::shared_ptr<Adapter> Obtain(Make make) {
    std::lock_guard lock(m_mutex);
    if (!m_instance) m_instance = make();
    return m_instance;
  }
  // Runs `action` and then releases the object, both under the instance mutex, so that
  // a concurrent Obtain() waits for the end.
  template <class Action>
  void Release(Action action) {
    std::shared_ptr<Adapter> gone;
    std::lock_guard lock(m_mutex);
    action();
    gone.swap(m_instance);
  }
  // Release() for the object `self` only while it is the process's object; an object
  // already released (and perhaps replaced) ends its connection when it goes. `serial`,
  // the object's own mutex, keeps two ends of one object apart.
  template <class Action>
  void ReleaseIfCurrent(const Adapter* self, std::mutex& serial, Action action) {
    // Held past the lock: the release may drop the last other reference.
    const auto current = Current();
    std::lock_guard lock(serial);
    if (current.get() != self) return;
    Release(std::move(action));
  }
  std::shared_ptr<Adapter> Current() {
    std::lock_guard lock(m_mutex);
    return m_instance;
  }

 private:
  std::mutex m_mutex;
  std::shared_ptr<Adapter> m_instance;
};

// The core's call-control object of one adapter and the event handler it gave.
struct CallControl {
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> object;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> events;
};

// Creates the call-control object (plain kind) and takes its event handler, logging
// the two failures under `function`; neither failure is an error for the caller.
inline CallControl CreateCallControl(const talv::callcontrol::sdk::SoftphoneInfoSt& info,
                                     std::shared_ptr<talv::callcontrol::sdk::ICallControlListener> listener,
                                     std::shared_ptr<talv::callcontrol::sdk::ILogger> coreLogger,
                                     const std::shared_ptr<talv_sdk::loghub::ILogHub>& logger,
                                     const std::string& function) {
  CallControl made;
  made.object = talv::callcontrol::sdk::CreateCallControlInstance(info, std::move(listener), std::move(coreLogger), false);
  if (made.object) {
    made.events = made.object->GetSoftphoneEventHandler();
    if (!made.events && logger)
      logger->writeLog(talv_sdk::loghub::LOG_INFO, function, __LINE__,
                       "Failed to get softphone handler from call control interface");
  } else if (logger) {
    logger->writeLog(talv_sdk::loghub::LOG_INFO, function, __LINE__, "Failed to create call control interface object");
  }
  return made;
}

// Only the stand-alone login counts as logged in towards the hub.
inline bool IsLoggedIn(talv::callcontrol::sdk::LoginStatus status) {
  return status == talv::callcontrol::sdk::LoggedInStandalone;
}

// The listener's line for a core login status.
inline const char* LoginStatusLine(talv::callcontrol::sdk::LoginStatus status) {
  switch (static_cast<int>(status)) {
    case 0: return "LoggedOut";
    case 1: return "LoggedIn (Standalone)";
    case 2: return "LoggedIn with TALV SDK";
    case 3: return "Connecting to TALV SDK";
    default: return "Unsupported login status";
  }
}

}  // namespace AdapterCommon
