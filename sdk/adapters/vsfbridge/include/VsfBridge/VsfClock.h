#pragma once
// The VSF adapter's time: the steady clock that dates a login and the pause after a
// softphone's login. Handed to the adapter factory at its creation (VsfServices), so
// that a test's clock lets neither the login wait nor the headset-connected delay pass
// in real time.
#include <chrono>
#include <memory>

namespace talv_sdk::vsfbridge {

class IVsfClock {
 public:
  virtual ~IVsfClock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  // Blocks the calling thread for the pause (CCommonUtilities::addDelay's role).
  virtual void Pause(std::chrono::milliseconds pause) = 0;
};

// The real steady clock; one for the process.
std::shared_ptr<IVsfClock> SteadyVsfClock();

// The pause between acknowledging a softphone's login and creating its call control.
inline constexpr std::chrono::milliseconds kLoginWait{1500};

}  // namespace talv_sdk::vsfbridge
