// Our bridge library: no Skype for Business client runs on this system, so the bridge
// attaches to nothing, cannot tell the sign-in state ("Invalid", reported from a thread
// of its own that is joined before StartUpLync returns), has no state to give and
// publishes nothing. It keeps nothing.
#include <thread>

#include "platform/tolvest/Tolvest.h"

namespace tolvest = ulvor::platform::tolvest;

extern "C" {

unsigned char init(tolvest::StatusCallback) { return 0; }

void StartUpLync(tolvest::StartCallback callback) {
  if (callback != nullptr) std::thread([callback] { callback("Invalid"); }).join();
}

const char* GetClientCurrentState(void) { return ""; }

void publishStatusChangerequest(const char*) {}

}
