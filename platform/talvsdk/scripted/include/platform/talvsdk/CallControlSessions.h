#pragma once
// A recording call-control core for tests: a test program that links it runs on it (it
// installs itself as the program's core). It keeps its live call-control objects: which
// softphone each serves, the softphone events reported so far, and the adapter's listener
// to drive. Safe from any thread; an object leaves the list when the adapter destroys it.
#include <memory>
#include <string>
#include <vector>

#include "platform/talvsdk/CallControl.h"
#include "platform/talvsdk/CallControlProvider.h"

namespace talv::callcontrol::sdk {

using SessionKind = CallControlKind;

struct SoftphoneEvent {
  std::string name;    // the event handler operation, e.g. "IncomingCall"
  std::string detail;  // its arguments as text, "" when it has none
  bool operator==(const SoftphoneEvent&) const = default;
};

class CallControlSession {
 public:
  virtual ~CallControlSession() = default;
  virtual const SoftphoneInfoSt& Info() const = 0;
  virtual SessionKind Kind() const = 0;
  virtual std::vector<SoftphoneEvent> Events() const = 0;
  // The adapter's listener, for driving the headset's requests.
  virtual std::shared_ptr<ICallControlListener> Listener() const = 0;
};

std::vector<std::shared_ptr<CallControlSession>> LiveCallControlSessions();

// What the next creation of a call-control object gives (any of the three creation
// functions), so that tests can reach an adapter's failure paths. The switch applies
// once and then falls back to Object; setting Object disarms it.
enum class NextCreation {
  Object,          // a live object with its event handler
  NoObject,        // no object at all
  NoEventHandler,  // a live object whose GetSoftphoneEventHandler gives null
  Throws,          // the creation throws std::runtime_error, as a core out of resources would
};
void SetNextCreation(NextCreation next);

// The live session of the softphone of that name, or null.
std::shared_ptr<CallControlSession> FindCallControlSession(const std::string& softphoneName);

}  // namespace talv::callcontrol::sdk
