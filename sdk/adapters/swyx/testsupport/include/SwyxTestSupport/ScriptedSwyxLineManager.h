#pragma once
// SwyxIt!'s client line manager as tests and benchmarks need it: served on the session
// bus under SwyxIt!'s class id (a private test bus, normally). It has lines with their
// states and details, a selected line, a microphone, a logged-in user, answers each
// method with the HRESULT the test chose, records the calls made to it ("HookOff 2",
// "Dial 0 0301234", "SetMicrophoneState 0", "RegisterMessageTarget"), and posts its
// notifications to the window registered as its message target. Destroying it is
// SwyxIt! going away. One owner thread; calls arrive on the server's thread.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SwyxBridge/CLMgr.h"
#include "platform/winmsg/winmsg.h"

namespace swyx_test {

struct ScriptedLine {
  long state = 0;  // a PubLS value
  std::string peerNumber;
  long outgoing = 0;
  long conferenceState = 0;
  long conferenceMembers = 0;
  bool offersDetails = true;  // whether the line answers its details interface
};

class ScriptedSwyxLineManager {
 public:
  explicit ScriptedSwyxLineManager(int lines = 2);
  ~ScriptedSwyxLineManager();
  ScriptedSwyxLineManager(const ScriptedSwyxLineManager&) = delete;
  ScriptedSwyxLineManager& operator=(const ScriptedSwyxLineManager&) = delete;

  // The answer of a method ("HookOff", "GetLine", "SetMicrophoneState", ...) from now on.
  void answer(const std::string& method, ulvor::platform::com::HRESULT hr);
  void setLine(int line, const ScriptedLine& script);
  ScriptedLine line(int line) const;
  void setLineCount(int lines);
  void setSelectedLine(int line);
  // 0: the microphone is off.
  void setMicrophone(long state);
  long microphone() const;
  void setUser(const std::string& name);

  std::vector<std::string> calls() const;
  void clearCalls();
  // Waits (a bounded time, for a broken test) until a call of that text was made.
  bool waitForCall(const std::string& call) const;
  // The window registered as message target, 0 when none is.
  ulvor::platform::winmsg::HWND target() const;
  bool waitForTarget() const;
  // Posts "WM_LineMgrNotification" with the code and parameter to the target.
  bool notify(ulvor::platform::winmsg::WPARAM code, ulvor::platform::winmsg::LPARAM parameter) const;

  // Called by the served objects.
  ulvor::platform::com::HRESULT record(const std::string& call, const std::string& method);
  struct State;

 private:
  std::shared_ptr<State> m_state;
  std::unique_ptr<ulvor::platform::com::ClassServer> m_server;
};

}  // namespace swyx_test
