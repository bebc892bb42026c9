#include "bridge/CMuteNotification.h"

#include <condition_variable>
#include <cpprest/json.h>

#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "CoreUtil/StringUtil.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kHandleContext = "CMuteNotification::handleMuteNotification";

constexpr const char* kOnOffNames[] = {"Mute_Notification_Hestrel", "Mute_Notification_Trennic",
                                       "Mute_Notification_Airoha"};
constexpr const char* kOffValues[] = {"Mute_Notification_OFF_Hestrel", "Mute_Notification_Disabled_Trennic",
                                      "Mute_Notification_Off_Airoha"};
constexpr const char* kAudioValues[] = {"Mute_Notification_Enabled_Trennic", "Mute_Notification_Visual_and_Audio_Hestrel",
                                        "Mute_Notification_Visual_and_Audio_Airoha"};
constexpr const char* kIntervalNames[] = {"Mute_Interval_Hestrel", "Mute_Notification_Interval_Trennic",
                                          "Mute_Interval_Airoha"};
constexpr const char* kSpeakingValues[] = {"Mute_Interval_When_I_start_speaking_Hestrel", "When_I_start_speaking",
                                           "Mute_Interval_When_I_start_speaking_Airoha"};

template <std::size_t N>
bool oneOf(const std::string& text, const char* const (&list)[N]) {
  for (const char* item : list) {
    if (text == item) return true;
  }
  return false;
}

void steadySleep(std::chrono::minutes minutes, std::stop_token stop) {
  if (minutes.count() <= 0) return;
  std::mutex m;
  std::condition_variable_any cv;
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = minutes > std::chrono::duration_cast<std::chrono::minutes>(
                                      std::chrono::steady_clock::time_point::max() - now)
                            ? std::chrono::steady_clock::time_point::max()
                            : now + minutes;
  std::unique_lock lock(m);
  cv.wait_until(lock, stop, deadline, [] { return false; });
}

}  // namespace

CMuteNotification::CMuteNotification() : CMuteNotification(&steadySleep) {}

CMuteNotification::CMuteNotification(Sleeper sleeper)
    : m_mapIntervals{{"Mute_Notification_one_min", 1},      {"Mute_Notification_five_min", 5},
                     {"Mute_Notification_ten_min", 10},     {"Mute_Interval_one_min_Hestrel", 1},
                     {"Mute_Interval_five_min_Hestrel", 5}, {"Mute_Interval_ten_min_Hestrel", 10},
                     {"Mute_Interval_one_min_Airoha", 1},   {"Mute_Interval_five_min_Airoha", 5},
                     {"Mute_Interval_ten_min_Airoha", 10}},
      m_hLogHub(bridge::currentLogHub()),
      sleeper_(std::move(sleeper)) {}

CMuteNotification::~CMuteNotification() {
  std::list<Timer> timers;
  {
    std::lock_guard lock(mutex_);
    timers.swap(timers_);
  }
  for (auto& t : timers) t.thread.request_stop();
  timers.clear();  // joins
}

bool CMuteNotification::onMuteStateChange(const std::string& deviceId, const std::string& features,
                                          const std::string& muteState, std::string& notification) {
  if (muteState == "MUTED") return handleMuteNotification(deviceId, features, notification);
  if (muteState == "UNMUTED") setTimerRunning(deviceId, false);
  return false;
}

bool CMuteNotification::handleMuteNotification(const std::string& deviceId, const std::string& features,
                                               std::string& notification) {
  const auto configs = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(features));
  const DeviceConfiguration* onOff = nullptr;
  for (const auto& c : configs) {
    if (oneOf(c.FeatureName, kOnOffNames)) {
      onOff = &c;
      break;
    }
  }
  if (!onOff) return false;
  if (oneOf(onOff->FeatureValue, kOffValues)) {
    bridge::write(m_hLogHub, kLogInfo, kHandleContext, "mute notification is Disabled ");
    return false;
  }
  const bool running = isTimerRunning(deviceId);
  const DeviceConfiguration* interval = nullptr;
  for (const auto& c : configs) {
    if (oneOf(c.FeatureName, kIntervalNames)) {
      interval = &c;
      break;
    }
  }
  if (!interval || interval->FeatureValue.empty()) return false;
  bridge::write(m_hLogHub, kLogInfo, kHandleContext,
                "mute notification interval found - feature value is " + interval->FeatureValue);
  if (running) return false;
  int minutes = 0;
  if (!oneOf(interval->FeatureValue, kSpeakingValues)) {
    const auto it = m_mapIntervals.find(interval->FeatureValue);
    if (it != m_mapIntervals.end()) minutes = it->second;
  }
  notification = sendMuteNotification(onOff->FeatureValue);
  startTimer(deviceId, minutes);
  return true;
}

std::string CMuteNotification::sendMuteNotification(const std::string& onValue) {
  web::json::value v = web::json::value::object();
  v["AudioOnly"] = web::json::value::boolean(oneOf(onValue, kAudioValues));
  const auto text = utility::conversions::to_utf8string(v.serialize());
  bridge::write(m_hLogHub, kLogInfo, "CMuteNotification::sendMuteNotification", "send mute Notification:\t" + text);
  return text;
}

void CMuteNotification::setTimerRunning(const std::string& deviceId, bool running) {
  std::lock_guard lock(mutex_);
  auto& mark = m_mapTimerRunning[deviceId];
  mark.running = running;
  mark.generation = ++nextGeneration_;
}

bool CMuteNotification::isTimerRunning(const std::string& deviceId) {
  std::lock_guard lock(mutex_);
  const auto it = m_mapTimerRunning.find(deviceId);
  return it != m_mapTimerRunning.end() && it->second.running;
}

void CMuteNotification::startTimer(const std::string& deviceId, int minutes) {
  std::lock_guard lock(mutex_);
  timers_.remove_if([](const Timer& t) { return t.done->load(); });
  auto& mark = m_mapTimerRunning[deviceId];
  if (minutes <= 0) {
    // An interval of no length ends as it starts: the next mute reminds again.
    mark.running = false;
    mark.generation = ++nextGeneration_;
    return;
  }
  mark.running = true;
  mark.generation = ++nextGeneration_;
  Timer timer{std::make_shared<std::atomic<bool>>(false), {}};
  const auto generation = mark.generation;
  auto done = timer.done;
  timer.thread = std::jthread([this, deviceId, minutes, generation, done](std::stop_token stop) {
    runTimer4muteNotification(stop, deviceId, minutes, generation);
    done->store(true);
  });
  timers_.push_back(std::move(timer));
}

void CMuteNotification::runTimer4muteNotification(std::stop_token stop, std::string deviceId, int minutes,
                                                  std::uint64_t generation) {
  bridge::write(m_hLogHub, kLogInfo, "CMuteNotification::runTimer4muteNotification", "Entered");
  sleeper_(std::chrono::minutes(minutes), stop);
  std::lock_guard lock(mutex_);
  auto& mark = m_mapTimerRunning[deviceId];
  if (mark.generation == generation) mark.running = false;
}

}  // namespace ulvor::ulvorlink
