#pragma once
// Decides whether a headset's mute is to be reminded to the user now, from the device's
// mute-reminder settings, and builds the reminder's text. A reminder with an interval
// marks the device for that long on a timer thread of its own, and further mutes of the
// device are not reminded meanwhile. The hub's threads call it through the bridge; the
// timers stop and are joined when the object goes. A timer that outlives its interval's
// mark (an unmute, a status change, a newer interval) never clears a newer mark.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink {

class CMuteNotification {
 public:
  // Waits out one reminder interval, or until stop is requested.
  using Sleeper = std::function<void(std::chrono::minutes, std::stop_token)>;

  CMuteNotification();  // waits on the steady clock
  explicit CMuteNotification(Sleeper sleeper);
  ~CMuteNotification();
  CMuteNotification(const CMuteNotification&) = delete;
  CMuteNotification& operator=(const CMuteNotification&) = delete;

  // "MUTED": the decision of handleMuteNotification; "UNMUTED": clears the mark, false;
  // any other text: false.
  bool onMuteStateChange(const std::string& deviceId, const std::string& features, const std::string& muteState,
                         std::string& notification);
  // True when the user is to be reminded now; the text is then filled.
  bool handleMuteNotification(const std::string& deviceId, const std::string& features, std::string& notification);
  // {"AudioOnly": true for the values that remind with audio}.
  std::string sendMuteNotification(const std::string& onValue);
  void setTimerRunning(const std::string& deviceId, bool running);
  bool isTimerRunning(const std::string& deviceId);

 private:
  struct Mark {
    bool running = false;
    std::uint64_t generation = 0;
  };
  struct Timer {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };

  void startTimer(const std::string& deviceId, int minutes);
  void runTimer4muteNotification(std::stop_token stop, std::string deviceId, int minutes, std::uint64_t generation);

  std::map<std::string, int> m_mapIntervals;
  std::mutex mutex_;
  std::map<std::string, Mark> m_mapTimerRunning;
  std::uint64_t nextGeneration_ = 0;
  std::shared_ptr<ILogHub> m_hLogHub;
  Sleeper sleeper_;
  std::list<Timer> timers_;  // last, so the timers stop before the marks go
};

}  // namespace ulvor::ulvorlink
