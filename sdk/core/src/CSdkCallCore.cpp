/*
 * Connects softphones with headsets and busylights. Softphone events change the state kept under
 * m_mutex and post a task; the core's thread then runs refresh(), which works out lights, icon and
 * presence from that state and sends what differs from the last time. In the other direction, each
 * headset has a reader thread that turns button changes into listener calls on the active
 * softphone. Calls into listeners, the UI and the devices' send and receive are made with m_mutex
 * released. The core's thread starts with the first task and ends when idle; Stop() ends the
 * readers first, then that thread.
 */
#include "SdkCallCore/CSdkCallCore.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "DeviceLog.h"
#include "SdkCallCore/ActiveSoftphone.h"
#include "SdkCallCore/TelephonyLayout.h"
#include "SdkDefs/AppDefs.h"
#include "UiSupport/UISoftphonepDetails.h"
#include "dci/common/device_filter.h"
#include "dci/common/device_listener.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/device/call_control.h"
#include "dci/registry/device_registry.h"

namespace talv::callcontrol::sdk {

using ulvor::dci::Device;
using ulvor::dci::result_e;

enum class CallState { Ringing, Active, Held };

// Shared by m_softphones, posted tasks and running listener calls, so it can outlive its place in
// the list. The id, info, kind and listener are set in CreateCallControl and then stay; the other
// fields change under m_mutex.
struct CSdkCallCore::Softphone {
  std::uint64_t id = 0;
  SoftphoneInfoSt info;
  CallControlKind kind = CallControlKind::Plain;
  std::shared_ptr<ICallControlListener> listener;
  // Cleared by SoftphoneGone. A task still holding this softphone then gets nothing through
  // callListener.
  bool alive = true;
  // A number from m_sequence, not a clock time; 0 while logged out. The highest one is the latest
  // login.
  std::uint64_t loggedInSince = 0;
  struct Call {
    std::string id;
    CallState state;
    // The m_sequence number of the event that first named the call. Later state changes leave it,
    // so answering or holding a call does not change which call is the oldest.
    std::uint64_t since;
    std::string direction;  // "Incoming", "Outgoing", or empty when the softphone did not say
    std::int64_t startedAt;  // seconds since 1970
  };
  std::vector<Call> calls;  // in the order they came
  bool muted = false;
  std::string presence;
  std::string device;
  // The threads calling its listener now, once per call.
  std::vector<std::thread::id> callers;
  // The login statuses its listener has not heard yet, oldest first.
  std::deque<LoginStatus> untoldLogins;

  // The pointer goes into the calls vector: use it under m_mutex and not after a call has been
  // added or erased.
  Call* find(const std::string& callId) {
    for (auto& c : calls)
      if (c.id == callId) return &c;
    return nullptr;
  }
  // As calls keep their order of arrival, this is the oldest one in that state, or null.
  const Call* first(CallState state) const {
    for (const auto& c : calls)
      if (c.state == state) return &c;
    return nullptr;
  }
};

// Held by m_headsets, by its own reader thread and by posted tasks. A headset taken off the list
// therefore stays valid for the task that tells the softphones it is gone.
struct CSdkCallCore::Headset {
  std::shared_ptr<Device> device;
  HeadsetInfoSt info;
  std::unique_ptr<ulvor::dci::CallControl> control;
  TelephonyLayout layout;
  std::uint8_t lastInput = 0;  // its reader only
  int lastOutput = -1;         // the core's thread only; -1: nothing sent yet
  // Set before the reader is cancelled: the read's failure is then the end, not a fault.
  std::atomic<bool> ending{false};
  std::mutex pauseMutex;
  std::condition_variable pause;  // wakes a reader waiting to read again
  // The thread's function holds a shared_ptr to this very Headset, so the struct lives at least as
  // long as the reader runs. endHeadset and Stop join it from another thread before letting go.
  std::jthread reader;
};

struct CSdkCallCore::Busylight {
  std::shared_ptr<Device> device;
  std::unique_ptr<ulvor::dci::Busylight> light;
  bool shown = false;  // the core's thread only
  // The last state the light accepted; it means something only once shown is true.
  ulvor::dci::busylight_state_t last{};
};

namespace {

constexpr const char* kClass = "talv::callcontrol::sdk::CSdkCallCore::";
constexpr int kLogInfo = 1;
constexpr const char* kCoreThreadName = "sdk-core";

// Every device of the maker; each is then asked whether it does call control or has a
// busylight.
class MakerDevices : public ulvor::dci::DeviceFilter {
 public:
  bool match(const ulvor::dci::hardware_id_t& id) const override { return id.vendor_id == ulvor::dci::ulvor_vendor_id; }
};

// Passes arrivals, removals and interface changes on to the core and ignores the rest. The weak
// pointer keeps the listener from prolonging the core's life, and an event that comes during or
// after the core's destruction finds nothing to lock.
class DeviceWatch : public ulvor::dci::DeviceListener {
 public:
  explicit DeviceWatch(std::weak_ptr<CSdkCallCore> core) : m_core(std::move(core)) {}
  void device_added(std::shared_ptr<Device> device) override {
    if (auto core = m_core.lock()) core->DeviceAdded(device);
  }
  void device_removed(std::shared_ptr<Device> device) override {
    if (auto core = m_core.lock()) core->DeviceRemoved(device);
  }
  void device_details_available(std::shared_ptr<Device>, const ulvor::dci::device_details_t&) override {}
  void device_components_available(std::shared_ptr<Device>, const std::vector<ulvor::dci::component_t>&,
                                   component_status_e) override {}
  void device_state_changed(std::shared_ptr<Device>, ulvor::dci::device_state_e) override {}
  void device_status_changed(std::shared_ptr<Device>, ulvor::dci::device_status_e) override {}
  void device_settings_changed(std::shared_ptr<Device>, const std::list<ulvor::dci::device_setting_t>&) override {}
  void device_connections_changed(std::shared_ptr<Device> device) override {
    if (auto core = m_core.lock()) core->DeviceInterfacesChanged(device);
  }
  void device_notification(std::shared_ptr<Device>, device_notification_e) override {}
  void os_notification(const ulvor::dci::os_notification_t&) override {}
  void tracking_started() override {}
  void tracking_stopped() override {}

 private:
  std::weak_ptr<CSdkCallCore> m_core;
};

// The softphone's side of its call-control object: every event goes to the core.
class SoftphoneEvents : public ISoftphoneEventHandler {
 public:
  SoftphoneEvents(std::weak_ptr<CSdkCallCore> core, std::uint64_t id) : m_core(std::move(core)), m_id(id) {}

  void SoftphoneStarted() override {}
  void SoftphoneStopped() override {}
  void SoftphoneLoggedIn() override {
    // A repeated login takes a new number too, which makes this softphone the latest login again.
    apply([](auto& s, std::uint64_t seq) { s.loggedInSince = seq; }, true);
    if (auto core = m_core.lock()) core->SoftphoneLoginChanged(m_id, true);
  }
  void SoftphoneLoggedOut() override {
    // The calls and the mute go with the login, so lights and icon do not keep showing them.
    apply([](auto& s, std::uint64_t) { s.loggedInSince = 0; s.calls.clear(); s.muted = false; }, true);
    if (auto core = m_core.lock()) core->SoftphoneLoginChanged(m_id, false);
  }
  void OutgoingCall(const std::string& callId) override { setCall(callId, CallState::Active, kOutgoing); }
  void IncomingCall(const std::string& callId) override { setCall(callId, CallState::Ringing, kIncoming); }
  void CallActive(const std::string& callId) override { setCall(callId, CallState::Active); }
  void CallHeld(const std::string& callId) override { setCall(callId, CallState::Held); }
  void CallEnded(const std::string& callId) override {
    // Filled under the core's mutex while the call is still listed, because the erase below drops
    // its direction and start. It stays empty for an unknown id, and then no call details are
    // sent.
    std::optional<CSdkCallCore::EndedCall> ended;
    apply([callId, &ended](auto& s, std::uint64_t) {
      if (const auto* c = s.find(callId)) ended = CSdkCallCore::EndedCall{s.info.name, c->direction, s.device, c->startedAt};
      std::erase_if(s.calls, [&](const auto& c) { return c.id == callId; });
      // Mute lasts as long as there is some call: with two calls, ending the first keeps it,
      // ending the second clears it.
      if (s.calls.empty()) s.muted = false;
    });
    if (const auto core = m_core.lock(); core && ended) core->CallFinished(*ended);
  }
  void ActiveDeviceChanged(bool supported, const std::string& deviceName) override {
    apply([supported, deviceName](auto& s, std::uint64_t) { s.device = supported ? deviceName : std::string(); });
  }
  void MuteStatusChanged(bool muted) override {
    apply([muted](auto& s, std::uint64_t) { s.muted = muted; });
  }
  void RingerStatusChanged(bool) override {}
  void PresentingStatusChanged(bool) override {}
  void NewIMNotification() override {}
  void PresenceChanged(const std::string& presence) override {
    apply([presence](auto& s, std::uint64_t) { s.presence = presence; });
  }
  void DNDStatusChanged(bool) override {}

 private:
  static constexpr const char* kIncoming = "Incoming";
  static constexpr const char* kOutgoing = "Outgoing";
  void setCall(const std::string& callId, CallState state, const char* direction = "") {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    apply([callId, state, direction, now](auto& s, std::uint64_t seq) {
      // A known call changes its state only. An IncomingCall at sequence 5 followed by CallActive
      // at 6 keeps since 5, its start time and "Incoming"; a call first heard of through
      // CallActive is added with an empty direction.
      if (auto* c = s.find(callId)) {
        c->state = state;
      } else {
        s.calls.push_back({callId, state, seq, direction, static_cast<std::int64_t>(now.count())});
      }
    });
  }
  template <class F>
  void apply(F change, bool listChanged = false) {
    // The change runs before SoftphoneEvent returns, so capturing locals by reference is fine
    // here. It runs with m_mutex held and must not call a core method that takes that mutex.
    if (auto core = m_core.lock()) {
      core->SoftphoneEvent(
          m_id, [&change](CSdkCallCore::Softphone& s, std::uint64_t seq) { change(s, seq); }, listChanged);
    }
  }

  std::weak_ptr<CSdkCallCore> m_core;
  const std::uint64_t m_id;
};

// Ties the softphone's registration to this object's life: CreateCallControl hands it out, and
// destroying it takes the softphone off the core through SoftphoneGone.
class CoreCallControl : public ICallControlInterface {
 public:
  CoreCallControl(std::weak_ptr<CSdkCallCore> core, std::uint64_t id)
      : m_core(core), m_id(id), m_events(std::make_shared<SoftphoneEvents>(core, id)) {}
  ~CoreCallControl() override {
    if (auto core = m_core.lock()) core->SoftphoneGone(m_id);
  }
  std::shared_ptr<ISoftphoneEventHandler> GetSoftphoneEventHandler() override { return m_events; }

 private:
  std::weak_ptr<CSdkCallCore> m_core;
  const std::uint64_t m_id;
  // The shared handler may be kept by its user beyond this object. Its events then carry an id the
  // core no longer lists, and SoftphoneEvent drops them.
  std::shared_ptr<SoftphoneEvents> m_events;
};

}  // namespace

CSdkCallCore::CSdkCallCore(std::shared_ptr<talv_sdk::loghub::ILogHub> log, EnumeratorFactory enumerators,
                           std::chrono::milliseconds idleEnd)
    : m_log(std::move(log)), m_enumerators(std::move(enumerators)), m_idleEnd(idleEnd) {}

CSdkCallCore::~CSdkCallCore() { Stop(); }

void CSdkCallCore::log(int line, const char* method, const std::string& text, talv_sdk::loghub::LogTypes type) const {
  if (m_log) m_log->writeLog(type, std::string(kClass) + method, line, text);
}

// A second Start while running does nothing. A missing enumerator does not fail the start either:
// tasks, softphones and the UI work on, just without any devices.
void CSdkCallCore::Start() {
  {
    std::lock_guard lock(m_mutex);
    if (m_running) return;
    m_running = true;
  }
  if (auto deviceLog = MakeDeviceLog(m_log)) {
    m_deviceLog = true;
    ulvor::dci::GlobalLogger::set_logger(std::move(deviceLog));
  }
  try {
    // A factory given to the constructor replaces the platform enumerator, and the configuration
    // below is then not used.
    if (m_enumerators) {
      m_enumerator = m_enumerators();
    } else {
      ulvor::dci::DeviceEnumerator::configuration_t configuration{};
      // Call control needs the HID side only.
      configuration.disable_bluetooth = 1;
      configuration.disable_audio_endpoints = 1;
      configuration.disable_video = 1;
      m_enumerator = ulvor::dci::create_platform_enumerator(configuration);
    }
  } catch (const std::exception& e) {
    log(__LINE__, "Start", std::string("No device tracking, the enumerator could not start: ") + e.what(),
        talv_sdk::loghub::LOG_ERROR);
  }
  if (m_enumerator) {
    // weak_from_this is empty unless a shared_ptr already owns the core, and every device event
    // would then be dropped. CreateCallControl depends on the same ownership.
    m_deviceListener = std::make_shared<DeviceWatch>(weak_from_this());
    m_enumerator->add_listener(m_deviceListener);
    m_enumerator->start_device_tracking(std::make_shared<MakerDevices>());
  }
  log(__LINE__, "Start", "Call-control core started");
}

// Also called by the destructor, so it must cope with a core that never started or has already
// stopped; both return at the first check. It joins the readers and the core's thread, so it must
// not run on any of them.
void CSdkCallCore::Stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_running) return;
  }
  // Device events are cut off before the headset list is emptied. An arrival that still gets
  // through later finds m_running false and adds nothing.
  if (m_enumerator) {
    m_enumerator->stop_device_tracking();
    m_enumerator->remove_listener(m_deviceListener);
    m_enumerator->shutdown_devices();
  }
  std::vector<std::shared_ptr<Headset>> headsets;
  {
    std::lock_guard lock(m_mutex);
    // Cleared together with the lists under one lock: from here on post() refuses tasks, so a
    // reader that is just ending cannot start the core's thread again.
    m_running = false;
    headsets.swap(m_headsets);
    m_busylights.clear();
    m_tasks.clear();
  }
  m_changed.notify_all();
  // Every reader is told to end before the first is joined, so they wind down side by side and not
  // one after the other.
  for (const auto& h : headsets) stopReader(*h);
  for (const auto& h : headsets) {
    if (h->reader.joinable()) h->reader.join();
  }
  // No task starts a thread any more: the last one started is the one to end.
  std::jthread worker;
  {
    std::lock_guard lock(m_mutex);
    worker = std::move(m_thread);
  }
  // Must be called with m_mutex released, because the stop callback in run() takes it on this
  // thread. On an empty jthread, when no task is left a thread to end, it does nothing.
  worker.request_stop();
  if (worker.joinable()) worker.join();
  {
    std::lock_guard lock(m_mutex);
    m_worker = false;
  }
  m_enumerator.reset();
  m_deviceListener.reset();
  // Takes away only a logger that Start has set.
  if (m_deviceLog) ulvor::dci::GlobalLogger::set_logger(nullptr);
  m_deviceLog = false;
  log(__LINE__, "Stop", "Call-control core stopped");
}

void CSdkCallCore::SetNativeUI(std::shared_ptr<talv_sdk::uibridge::INativeUI> ui) {
  {
    std::lock_guard lock(m_mutex);
    m_ui = std::move(ui);
    // Forgetting what was last shown makes the next refresh send icon, application state and
    // presence to the new UI even if nothing has changed. No real value equals -1.
    m_lastIcon = -1;
    m_lastAppState = -1;
    m_lastPresence.clear();
  }
  post([this] {
    pushSoftphoneList();
    refresh();
  });
}

// Queues work for the core's thread, in order, and starts that thread if none is running; after
// Stop the task is dropped. It may be called from within a task: m_worker is then true, so the
// thread never gets to join itself. The caller must not hold m_mutex.
void CSdkCallCore::post(std::function<void()> task) {
  std::jthread ended;
  {
    std::lock_guard lock(m_mutex);
    if (!m_running) return;
    m_tasks.push_back(std::move(task));
    if (!m_worker) {
      // The thread that ended for want of work has left run(); it is joined outside the lock.
      ended = std::move(m_thread);
      m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
      m_worker = true;
    }
  }
  m_changed.notify_all();
  if (ended.joinable()) ended.join();
}

void CSdkCallCore::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), kCoreThreadName);
  // Taking the mutex before notifying keeps the wake-up from falling between the waiting thread's
  // check of its condition and its going to sleep, which would delay the stop until the idle time
  // has passed.
  std::stop_callback wake(stop, [this] {
    std::lock_guard lock(m_mutex);
    m_changed.notify_all();
  });
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      // The result is the condition's value, so false means the idle time passed with no task and
      // no stop.
      const bool woken = m_changed.wait_for(lock, m_idleEnd,
                                            [&] { return stop.stop_requested() || !m_tasks.empty(); });
      // A stop goes before waiting tasks, which are then not run.
      if (stop.stop_requested()) return;
      if (!woken) {
        // Nothing came: the next task starts a new thread.
        m_worker = false;
        return;
      }
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    try {
      // Run with the mutex released, so a task can lock it or post further tasks. One that throws
      // a std::exception is logged, and the thread goes on with the next.
      task();
    } catch (const std::exception& e) {
      log(__LINE__, "run", std::string("A core task failed: ") + e.what(), talv_sdk::loghub::LOG_ERROR);
    }
  }
}

// Registers the softphone and returns the object whose destruction takes it off again. The
// listener is not called from here: it first hears of the headsets through the posted task.
std::unique_ptr<ICallControlInterface> CSdkCallCore::CreateCallControl(CallControlKind kind,
                                                                       const SoftphoneInfoSt& info,
                                                                       std::shared_ptr<ICallControlListener> listener,
                                                                       std::shared_ptr<ILogger> logger) {
  auto softphone = std::make_shared<Softphone>();
  softphone->info = info;
  softphone->kind = kind;
  softphone->listener = std::move(listener);
  {
    std::lock_guard lock(m_mutex);
    // Ids and event times come from the same counter, so an id is never used twice while the core
    // lives.
    softphone->id = ++m_sequence;
    m_softphones.push_back(softphone);
  }
  if (logger) logger->WriteLog(kLogInfo, "Call control created for " + info.name);
  log(__LINE__, "CreateCallControl", "Call control created for " + info.name);
  // The adapter is still being made: the headsets are announced from the core's thread.
  post([this, softphone] {
    std::vector<std::shared_ptr<Headset>> headsets;
    {
      std::lock_guard lock(m_mutex);
      headsets = m_headsets;
    }
    for (const auto& h : headsets) {
      callListener(softphone, [&](ICallControlListener& l) {
        l.HeadsetAvailable(h->info);
        l.HeadsetConnected(h->info);
      });
    }
    pushSoftphoneList();
  });
  return std::make_unique<CoreCallControl>(weak_from_this(), softphone->id);
}

// Applies one softphone event under m_mutex and leaves its effects to the core's thread. By the
// time that task runs, further events may have come; refresh then simply shows the newest state.
// An id no longer listed is ignored.
void CSdkCallCore::SoftphoneEvent(std::uint64_t softphoneId,
                                  const std::function<void(Softphone&, std::uint64_t)>& change, bool listChanged) {
  {
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_softphones.begin(), m_softphones.end(),
                                 [&](const auto& s) { return s->id == softphoneId; });
    if (it == m_softphones.end()) return;
    // The event's time: a new call or a login takes it.
    change(**it, ++m_sequence);
  }
  post([this, listChanged] {
    if (listChanged) pushSoftphoneList();
    refresh();
  });
}

// Queues the status and posts one task per status, so the listener hears them one by one in the
// order they came, and not from inside the softphone's own event call.
void CSdkCallCore::SoftphoneLoginChanged(std::uint64_t softphoneId, bool loggedIn) {
  std::shared_ptr<Softphone> softphone;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& s : m_softphones)
      if (s->id == softphoneId) softphone = s;
    if (!softphone) return;
    softphone->untoldLogins.push_back(loggedIn ? LoggedInStandalone : LoggedOut);
  }
  // The softphone's adapter reports its login to the hub (and its client) from this call.
  post([this, softphone] { tellLogin(softphone); });
}

void CSdkCallCore::tellLogin(const std::shared_ptr<Softphone>& softphone) {
  LoginStatus status = LoggedOut;
  // A softphone gone has been told by SoftphoneGone.
  callListener(
      softphone, [&status](ICallControlListener& l) { l.LoginStatusChanged(status); },
      [&] {
        // Runs under m_mutex together with the check that the softphone is alive. A status is thus
        // taken either here or by SoftphoneGone, never by both.
        if (softphone->untoldLogins.empty()) return false;
        status = softphone->untoldLogins.front();
        softphone->untoldLogins.pop_front();
        return true;
      });
}

void CSdkCallCore::CallFinished(const EndedCall& call) {
  // The end time is taken before posting, so a busy core's thread does not make the call look
  // longer.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  post([this, call, ended = static_cast<std::int64_t>(now.count())] {
    std::shared_ptr<talv_sdk::uibridge::INativeUI> ui;
    std::string instance = call.device, name;
    {
      std::lock_guard lock(m_mutex);
      ui = m_ui;
      // A softphone that named no device had its call on the first headset, as its presence.
      if (instance.empty() && !m_headsets.empty()) instance = m_headsets.front()->info.instanceId;
      // The name stays empty if the instance id matches no connected headset.
      for (const auto& h : m_headsets)
        if (h->info.instanceId == instance) name = h->info.name;
    }
    if (ui) {
      ui->SendCallDetailsToUI(call.softphone, name, instance, call.direction, std::to_string(call.startedAt),
                              std::to_string(ended));
    }
  });
}

// Runs when the softphone's call-control object is destroyed. It first bars new listener calls,
// then waits for the running ones, then delivers the log-in changes still untold, and last updates
// the UI.
void CSdkCallCore::SoftphoneGone(std::uint64_t softphoneId) {
  std::shared_ptr<Softphone> softphone;
  std::deque<LoginStatus> untold;
  bool running = false;
  {
    std::unique_lock lock(m_mutex);
    const auto it = std::find_if(m_softphones.begin(), m_softphones.end(),
                                 [&](const auto& s) { return s->id == softphoneId; });
    if (it == m_softphones.end()) return;
    softphone = *it;
    softphone->alive = false;
    m_softphones.erase(it);
    // The adapter goes: the listener calls running into it on other threads end first (a
    // call on this thread is the one destroying it).
    const auto self = std::this_thread::get_id();
    // Waiting releases m_mutex, which callListener needs to take its thread off the callers and
    // notify. Entries of this same thread are left out, since waiting for them would never end.
    m_changed.wait(lock, [&] {
      return std::all_of(softphone->callers.begin(), softphone->callers.end(), [&](auto id) { return id == self; });
    });
    untold.swap(softphone->untoldLogins);
    running = m_running;
  }
  // Every adapter deletes its object right after its log-out: what its listener has not
  // heard of its login yet, up to the last log-out, it hears now, before the object goes,
  // so that the hub's list and the softphone's own client learn of the log-out. A log-in
  // after it is not told: the softphone it would list is gone.
  while (!untold.empty() && untold.back() != LoggedOut) untold.pop_back();
  if (running && softphone->listener) {
    for (const auto status : untold) {
      try {
        softphone->listener->LoginStatusChanged(status);
      } catch (const std::exception& e) {
        log(__LINE__, "SoftphoneGone", softphone->info.name + ": listener failed: " + e.what(),
            talv_sdk::loghub::LOG_ERROR);
      }
    }
  }
  post([this] {
    pushSoftphoneList();
    refresh();
  });
}

// The way by which tasks and readers reach a listener. It enters the thread in callers under the
// lock, calls with the lock released so that the listener can call back into the core, and then
// takes the entry out. SoftphoneGone relies on that entry, so the exception must be caught before
// it is removed.
void CSdkCallCore::callListener(const std::shared_ptr<Softphone>& softphone,
                                const std::function<void(ICallControlListener&)>& call,
                                const std::function<bool()>& take) {
  const auto self = std::this_thread::get_id();
  {
    std::lock_guard lock(m_mutex);
    if (!softphone->alive || !softphone->listener) return;
    // A take that returns false cancels the call before anything is entered. It must not lock
    // m_mutex, which is held here.
    if (take && !take()) return;
    softphone->callers.push_back(self);
  }
  try {
    call(*softphone->listener);
  } catch (const std::exception& e) {
    log(__LINE__, "callListener", softphone->info.name + ": listener failed: " + e.what(),
        talv_sdk::loghub::LOG_ERROR);
  }
  {
    std::lock_guard lock(m_mutex);
    auto& callers = softphone->callers;
    // Removes one entry only: a listener call nested in another on the same thread has its own.
    callers.erase(std::find(callers.begin(), callers.end(), self));
  }
  m_changed.notify_all();
}

// Looks at the busylight and at call control independently, so a device can serve as both. A
// busylight that cannot be opened is logged and does not keep the device from call control.
void CSdkCallCore::DeviceAdded(const std::shared_ptr<Device>& device) {
  log(__LINE__, "DeviceAdded", "Device added: " + device->get_instance_id());
  if (device->has_busylight()) {
    std::unique_ptr<ulvor::dci::Busylight> light;
    try {
      light = device->get_busylight_interface();
    } catch (const std::exception& e) {
      log(__LINE__, "DeviceAdded", std::string("Busylight not usable: ") + e.what(), talv_sdk::loghub::LOG_ERROR);
    }
    if (light) {
      auto b = std::make_shared<Busylight>();
      b->device = device;
      b->light = std::move(light);
      {
        std::lock_guard lock(m_mutex);
        if (!m_running) return;
        m_busylights.push_back(b);
      }
      log(__LINE__, "DeviceAdded", "Busylight connected: " + device->get_instance_id());
      post([this] { refresh(); });
    }
  }
  decideCallControl(device);
}

void CSdkCallCore::DeviceInterfacesChanged(const std::shared_ptr<Device>& device) { decideCallControl(device); }

namespace {

std::string hex4(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x0000";
  // Fills the digits from the right, four bits at a time: 0x0074 puts 4 at position 5, 7 at
  // position 4 and zeros before them, giving "0x0074".
  for (int i = 5; i >= 2; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Why the device takes no part in call control, in the order the device library decides.
std::string RefusalReason(Device& device) {
  if (device.get_device_connection() != ulvor::dci::device_connection_e::USB) return "it is not connected over USB";
  const auto pid = device.get_product_id();
  if (pid == 0x0074) return "it is a busylight";
  if ((pid & 0x8000) != 0) return "it is in recovery (product id " + hex4(pid) + ")";
  std::string usages;
  // Builds pairs of page and usage such as "0x000B:0x0005, 0x000C:0x0001".
  for (const auto& u : device.get_hid_usages()) usages += (usages.empty() ? "" : ", ") + hex4(u.usage_page) + ":" + hex4(u.usage);
  return "the call-control filter refused product id " + hex4(pid) + " with the HID usages [" + usages + "]";
}

}  // namespace

// Brings the headset list in line with what the device supports now: it starts, ends or leaves a
// headset, and calling it again without a change does nothing. Here m_deviceMutex is taken before
// m_mutex; taking them the other way round elsewhere could deadlock.
void CSdkCallCore::decideCallControl(const std::shared_ptr<Device>& device) {
  // One decision at a time: arrivals come on the device's thread, interface changes on
  // the enumeration thread.
  std::lock_guard decide(m_deviceMutex);
  std::shared_ptr<Headset> existing;
  {
    std::lock_guard lock(m_mutex);
    if (!m_running) return;
    for (const auto& h : m_headsets)
      if (h->device == device) existing = h;
  }
  const bool wanted = device->supports_callcontrol();
  if (existing) {
    if (!wanted) endHeadset(existing, "its call-control interface is gone");
    return;
  }
  if (!wanted) {
    // A refusal is logged once per device, though interface changes may bring it here many times.
    // The weak pointers do not keep a refused device alive.
    const bool first = std::none_of(m_refused.begin(), m_refused.end(), [&](const auto& r) { return r.lock() == device; });
    std::erase_if(m_refused, [](const auto& r) { return r.expired(); });
    if (first) {
      m_refused.push_back(device);
      log(__LINE__, "decideCallControl",
          "No call control for " + device->get_instance_id() + ": " + RefusalReason(*device));
    }
    return;
  }
  // Forgets the refusal, so that a device losing call control later has its reason logged anew.
  std::erase_if(m_refused, [&](const auto& r) { return r.expired() || r.lock() == device; });
  startHeadset(device);
}

// Opens the call-control interface, finds the button and light bits, lists the headset and only
// then starts its reader and announces it. A device whose interface fails to open is never listed.
void CSdkCallCore::startHeadset(const std::shared_ptr<Device>& device) {
  auto h = std::make_shared<Headset>();
  h->device = device;
  try {
    h->control = device->create_callcontrol_interface();
  } catch (const std::exception& e) {
    log(__LINE__, "DeviceAdded", std::string("No call control for ") + device->get_instance_id() + ": " + e.what(),
        talv_sdk::loghub::LOG_ERROR);
    return;
  }
  if (!h->control) return;
  const std::string name = device->get_product_name();
  h->info = {device->get_instance_id(),
             name,
             name,
             device->get_usb_serial_number(),
             static_cast<std::int32_t>(device->get_device_role()),
             static_cast<std::int32_t>(device->get_product_id()),
             static_cast<std::int32_t>(device->get_vendor_id())};
  std::vector<std::uint8_t> descriptor;
  std::optional<TelephonyLayout> layout;
  // The bits described by the device itself are preferred; without a readable descriptor, or with
  // one that yields no layout, those of its family are used.
  if (h->control->get_report_descriptor(descriptor) == result_e::Success) {
    layout = LayoutFromDescriptor(descriptor, h->control->input_report_id(), h->control->output_report_id(),
                                  h->control->shifts_input());
  }
  h->layout = layout ? *layout : FamilyLayout(device->get_device_family());
  log(__LINE__, "DeviceAdded",
      "Headset connected: " + h->info.instanceId + (layout ? ", buttons from its descriptor" : ", buttons by family"));
  {
    std::lock_guard lock(m_mutex);
    // Stop may have emptied the list while the interface was being opened. Adding the headset now
    // would leave a reader that nobody ends.
    if (!m_running) return;
    m_headsets.push_back(h);
  }
  h->reader = std::jthread([this, h] { readHeadset(h); });
  post([this, h] {
    std::vector<std::shared_ptr<Softphone>> softphones;
    std::shared_ptr<talv_sdk::uibridge::INativeUI> ui;
    {
      std::lock_guard lock(m_mutex);
      softphones = m_softphones;
      ui = m_ui;
    }
    for (const auto& s : softphones) {
      callListener(s, [&](ICallControlListener& l) {
        l.HeadsetAvailable(h->info);
        l.HeadsetConnected(h->info);
      });
    }
    if (ui) {
      ui->HeadsetConnChanged(true, {h->info.name, h->info.instanceId, false});
      ui->SendConnectedHSListToUI(ConnectedHeadsets());
    }
    refresh();
  });
}

// Forgets the device in all three places: busylights, refusals and headsets. The two mutexes are
// taken one after the other, never nested, as decideCallControl nests them in the opposite order.
void CSdkCallCore::DeviceRemoved(const std::shared_ptr<Device>& device) {
  std::shared_ptr<Headset> headset;
  {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_busylights, [&](const auto& b) { return b->device == device; });
    for (const auto& h : m_headsets)
      if (h->device == device) headset = h;
  }
  {
    std::lock_guard decide(m_deviceMutex);
    std::erase_if(m_refused, [&](const auto& r) { return r.expired() || r.lock() == device; });
  }
  if (headset) endHeadset(headset, "the headset was removed");
}

// Needs both steps: the notification ends a retry pause, the cancel ends a blocked read. The flag
// is set under pauseMutex so that a reader about to pause cannot miss it.
void CSdkCallCore::stopReader(Headset& headset) {
  {
    std::lock_guard lock(headset.pauseMutex);
    headset.ending = true;
  }
  headset.pause.notify_all();
  headset.control->cancel();
}

void CSdkCallCore::endHeadset(const std::shared_ptr<Headset>& headset, const std::string& why) {
  {
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_headsets.begin(), m_headsets.end(), headset);
    // Removal, a lost interface and a failed read can each ask for the end of the same headset.
    // Whoever takes it off the list goes on; the others, or one coming after Stop, return here.
    if (it == m_headsets.end()) return;
    m_headsets.erase(it);
  }
  stopReader(*headset);
  // Joined with m_mutex released, since the reader may need it in onInput before it can end.
  if (headset->reader.joinable()) headset->reader.join();
  log(__LINE__, "DeviceRemoved", "Headset removed: " + headset->info.instanceId + " (" + why + ")");
  post([this, headset] {
    std::vector<std::shared_ptr<Softphone>> softphones;
    std::shared_ptr<talv_sdk::uibridge::INativeUI> ui;
    {
      std::lock_guard lock(m_mutex);
      softphones = m_softphones;
      ui = m_ui;
    }
    for (const auto& s : softphones) {
      callListener(s, [&](ICallControlListener& l) {
        l.HeadsetDisconnected(headset->info);
        l.HeadsetRemoved(headset->info);
      });
    }
    if (ui) {
      ui->HeadsetConnChanged(false, {headset->info.name, headset->info.instanceId, false});
      ui->SendConnectedHSListToUI(ConnectedHeadsets());
    }
    refresh();
  });
}

// The body of a headset's reader thread. It blocks in the read, passes each report to onInput, and
// leaves when the headset is ending or its device is gone.
void CSdkCallCore::readHeadset(const std::shared_ptr<Headset>& headset) {
  bool failing = false;
  for (;;) {
    std::uint8_t value = 0;
    // No timeout: the read ends with a report, a failure, or the removal's or the stop's
    // cancel.
    const auto r = headset->control->receive_value(value, std::chrono::milliseconds(0));
    // Checked before the result, so the failure caused by the cancel is neither logged nor
    // retried.
    if (headset->ending) return;
    if (r == result_e::Success) {
      failing = false;
      // On this thread: a press reaches the softphone without waiting behind the core's
      // thread.
      onInput(headset, value);
      continue;
    }
    if (r == result_e::DeviceRemoved) {
      log(__LINE__, "readHeadset", "Headset " + headset->info.instanceId + " is gone from under its reader",
          talv_sdk::loghub::LOG_WARN);
      // Ended on the core's thread: a reader is never joined from itself.
      post([this, headset] { endHeadset(headset, "its call-control interface failed as removed"); });
      return;
    }
    // Anything else may pass (a busy or stalled interface): read again after a pause,
    // which the headset's end cuts short.
    if (!failing) {
      log(__LINE__, "readHeadset",
          "Reading headset " + headset->info.instanceId + " failed (" + std::to_string(static_cast<int>(r)) +
              "), reading again",
          talv_sdk::loghub::LOG_WARN);
    }
    failing = true;
    std::unique_lock lock(headset->pauseMutex);
    // True means the headset is ending; false means the pause has passed and the read is tried
    // again.
    if (headset->pause.wait_for(lock, kHeadsetReadRetryPause, [&] { return headset->ending.load(); })) return;
  }
}

// Compares the new report with the last one and turns each changed button into a request to the
// active softphone. The requests are collected under m_mutex with copies of the call ids, then
// made after it is released, because callListener locks it again.
void CSdkCallCore::onInput(const std::shared_ptr<Headset>& headset, std::uint8_t value) {
  const auto& layout = headset->layout;
  const std::uint8_t old = headset->lastInput;
  // Stored even when no softphone is active, so a button already down then is not taken for a new
  // press later.
  headset->lastInput = value;
  // With old 0x01 and value 0x03, mask 0x02 has risen and 0x01 has not, as it was already set. A
  // mask of 0, a button the layout lacks, never rises or falls.
  const auto rose = [&](std::uint8_t mask) { return mask != 0 && (value & mask) && !(old & mask); };
  const auto fell = [&](std::uint8_t mask) { return mask != 0 && !(value & mask) && (old & mask); };

  std::vector<std::function<void(ICallControlListener&)>> calls;
  std::shared_ptr<Softphone> active;
  {
    std::lock_guard lock(m_mutex);
    active = activeLocked();
    if (!active) return;
    const auto* ringing = active->first(CallState::Ringing);
    const auto* inCall = active->first(CallState::Active);
    const auto* held = active->first(CallState::Held);
    const std::string instance = headset->info.instanceId;
    // Going off hook answers a ringing call even if another call is active. Without any call it
    // asks for a line, and with an active or held one it does nothing. Going on hook ends the
    // active call only.
    if (rose(layout.hookSwitch)) {
      if (ringing) {
        calls.push_back([id = ringing->id](ICallControlListener& l) { l.AcceptCall(id); });
      } else if (!inCall && !held) {
        calls.push_back([instance](ICallControlListener& l) { l.OffHook(instance); });
      }
    } else if (fell(layout.hookSwitch) && inCall) {
      calls.push_back([id = inCall->id](ICallControlListener& l) { l.EndCall(id); });
    }
    if (rose(layout.reject) && ringing) {
      calls.push_back([id = ringing->id](ICallControlListener& l) { l.RejectCall(id); });
    }
    if (rose(layout.flash)) {
      // An active call is held first; a held one is resumed only when none is active.
      if (inCall) {
        calls.push_back([id = inCall->id](ICallControlListener& l) { l.HoldCall(id); });
      } else if (held) {
        calls.push_back([id = held->id](ICallControlListener& l) { l.ResumeCall(id); });
      }
    }
    if (rose(layout.redial)) calls.push_back([instance](ICallControlListener& l) { l.Redial(instance); });
    // The mute button toggles: each press asks for the other state.
    if (rose(layout.mute)) calls.push_back([muted = !active->muted](ICallControlListener& l) { l.SetMuteStatus(muted); });
  }
  for (const auto& call : calls) callListener(active, call);
}

std::shared_ptr<CSdkCallCore::Softphone> CSdkCallCore::activeLocked() const {
  std::vector<SoftphoneStanding> standings;
  standings.reserve(m_softphones.size());
  for (const auto& s : m_softphones) {
    SoftphoneStanding st{s->info.name, 0, s->loggedInSince};
    for (const auto& c : s->calls) {
      // Finds the softphone's oldest call: since values 7 and 4 give 4, and no calls leave 0. The
      // standings keep the order of m_softphones, so the chosen index fits both.
      if (st.callSince == 0 || c.since < st.callSince) st.callSince = c.since;
    }
    standings.push_back(std::move(st));
  }
  const auto chosen = ChooseActiveSoftphone(standings, m_defaultSoftphone);
  return chosen ? m_softphones[*chosen] : nullptr;
}

bool CSdkCallCore::anyCallLocked() const {
  return std::any_of(m_softphones.begin(), m_softphones.end(), [](const auto& s) { return !s->calls.empty(); });
}

// Works out the headset's light bits. Ringing, active and held calls count from any softphone,
// while mute is that of the active one. The caller holds m_mutex, as for the other methods ending
// in Locked.
std::uint8_t CSdkCallCore::outputLocked(const Headset& headset) const {
  bool ringing = false, inCall = false, held = false;
  for (const auto& s : m_softphones) {
    ringing |= s->first(CallState::Ringing) != nullptr;
    inCall |= s->first(CallState::Active) != nullptr;
    held |= s->first(CallState::Held) != nullptr;
  }
  const auto active = activeLocked();
  const bool muted = active && active->muted && (inCall || held);
  const auto& l = headset.layout;
  std::uint8_t value = 0;
  if (inCall || held) value |= l.offHookLed;
  if (ringing) value |= l.ringLed;
  // The hold light needs a held call and no active one: with one of each, only the off-hook light
  // of the two is on.
  if (held && !inCall) value |= l.holdLed;
  if (muted) value |= l.muteLed;
  return value;
}

// One state out of many calls, by rank: ringing, then active, then held, then idle. A second call
// ringing during a conversation therefore shows as Ringing.
BusylightCallState CSdkCallCore::busylightStateLocked() const {
  bool ringing = false, inCall = false, held = false;
  for (const auto& s : m_softphones) {
    ringing |= s->first(CallState::Ringing) != nullptr;
    inCall |= s->first(CallState::Active) != nullptr;
    held |= s->first(CallState::Held) != nullptr;
  }
  if (ringing) return BusylightCallState::Ringing;
  if (inCall) {
    const auto active = activeLocked();
    // Muted needs the active softphone to have the active call itself; its mute says nothing about
    // a call on another softphone.
    return active && active->muted && active->first(CallState::Active) ? BusylightCallState::Muted
                                                                        : BusylightCallState::InCall;
  }
  if (held) return BusylightCallState::OnHold;
  return BusylightCallState::Idle;
}

UiSupport::HSIconState CSdkCallCore::iconLocked() const {
  if (m_headsets.empty()) return UiSupport::HSNotConnected;
  // A softphone with calls counts as logged in even if it never reported a login.
  const bool loggedIn = std::any_of(m_softphones.begin(), m_softphones.end(),
                                    [](const auto& s) { return s->loggedInSince != 0 || !s->calls.empty(); });
  if (!loggedIn) return UiSupport::NoLoggedSP;
  const auto active = activeLocked();
  if (active && active->first(CallState::Active)) return active->muted ? UiSupport::HSMuted : UiSupport::HSInUse;
  if (active && active->first(CallState::Held)) return UiSupport::HSCallOnHold;
  // Reached without an active or held call on the active softphone, so one that is only ringing
  // shows as idle.
  return UiSupport::HSIdle;
}

// Brings headsets, busylights and UI up to date with the state. It takes a snapshot under m_mutex
// and does the slow sending after releasing it. It runs in posted tasks only, which is why
// lastOutput, shown and last need no lock.
void CSdkCallCore::refresh() {
  struct Send {
    std::shared_ptr<Headset> headset;
    std::uint8_t value;
  };
  std::vector<Send> sends;
  std::vector<std::shared_ptr<Busylight>> lights;
  ulvor::dci::busylight_state_t light{};
  std::shared_ptr<talv_sdk::uibridge::INativeUI> ui;
  int icon = -1, appState = -1;
  std::string presenceDevice, presence;
  bool pushPresence = false;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& h : m_headsets) {
      const auto value = outputLocked(*h);
      // The initial -1 differs from every byte, so a new headset is sent its state even if that is
      // 0.
      if (h->lastOutput != value) sends.push_back({h, value});
    }
    light = BusylightStateFor(m_busylightSettings, busylightStateLocked());
    lights = m_busylights;
    ui = m_ui;
    if (ui) {
      icon = iconLocked();
      appState = anyCallLocked() ? 1 : 0;
      // Here -1 comes to mean "nothing to send": an unchanged value is turned into it and skipped
      // below.
      if (icon == m_lastIcon) icon = -1; else m_lastIcon = icon;
      if (appState == m_lastAppState) appState = -1; else m_lastAppState = appState;
    }
  }
  for (const auto& s : sends) {
    const auto r = s.headset->control->send_value(s.value, kHeadsetSendTimeout);
    if (r == result_e::Success) {
      // Recorded on success only, so a send that failed is tried again at the next refresh.
      s.headset->lastOutput = s.value;
    } else {
      log(__LINE__, "refresh", "Headset " + s.headset->info.instanceId + " took no state", talv_sdk::loghub::LOG_WARN);
    }
  }
  for (const auto& b : lights) {
    // The ringtone_variant is left out of the comparison because BusylightStateFor sets it to 0
    // each time.
    const auto same = b->shown && b->last.color == light.color && b->last.led_mode == light.led_mode &&
                      b->last.ringtone == light.ringtone && b->last.volume == light.volume &&
                      b->last.stop_ringtone == light.stop_ringtone;
    if (same) continue;
    if (b->light->set_state(light) == result_e::Success) {
      b->shown = true;
      b->last = light;
    } else {
      log(__LINE__, "refresh", "Busylight took no state", talv_sdk::loghub::LOG_WARN);
    }
  }
  if (ui) {
    if (icon >= 0) ui->HSIconStateChanged(static_cast<UiSupport::HSIconState>(icon));
    if (appState >= 0) ui->SendApplicationStateToUI(appState);
    // Called between the two locked blocks, as it locks m_mutex itself.
    presence = DefaultSoftphonePresence(presenceDevice);
    {
      std::lock_guard lock(m_mutex);
      // Device and presence are compared as one text, so the same presence on another headset is
      // sent again. An empty presence is never sent.
      const std::string shown = presenceDevice + '\n' + presence;
      pushPresence = !presence.empty() && shown != m_lastPresence;
      if (pushPresence) m_lastPresence = shown;
    }
    if (pushPresence) ui->SendSPPresenceStateToUI(presenceDevice, presence);
  }
}

void CSdkCallCore::SetSoftphoneListSource(SoftphoneListSource source) {
  std::lock_guard lock(m_mutex);
  m_softphoneSource = std::move(source);
}

void CSdkCallCore::SoftphoneListChanged() {
  post([this] { pushSoftphoneList(); });
}

// Sends the UI the list from the source if one is set, otherwise one built from the connected
// softphones. Without a UI the source is not even asked.
void CSdkCallCore::pushSoftphoneList() {
  std::vector<UiSupport::UISoftphonepDetails> list;
  std::shared_ptr<talv_sdk::uibridge::INativeUI> ui;
  SoftphoneListSource source;
  {
    std::lock_guard lock(m_mutex);
    ui = m_ui;
    source = m_softphoneSource;
    if (!source)
      for (const auto& s : m_softphones) list.emplace_back(s->info.name, "", s->info.version, s->info.brand);
  }
  if (!ui) return;
  // The source takes its own locks; it is asked with the core's released. It lists each
  // connected softphone already.
  if (source) list = source();
  ui->SendAvailableSPListToUI(list);
  ui->SoftphoneConnChanged(std::move(list));
}

std::vector<talv_sdk::HeadsetInfo> CSdkCallCore::ConnectedHeadsets() {
  std::lock_guard lock(m_mutex);
  std::vector<talv_sdk::HeadsetInfo> out;
  for (const auto& h : m_headsets) out.push_back({h->info.name, h->info.instanceId, false});
  return out;
}

// Takes the presence of the default softphone if it is connected, otherwise of the active one. The
// device id comes back through the parameter, and is emptied first so that no old value remains
// when there is no softphone.
std::string CSdkCallCore::DefaultSoftphonePresence(std::string& deviceInstanceId) {
  std::lock_guard lock(m_mutex);
  deviceInstanceId.clear();
  std::shared_ptr<Softphone> chosen;
  for (const auto& s : m_softphones) {
    if (s->info.name == m_defaultSoftphone) chosen = s;
  }
  if (!chosen) chosen = activeLocked();
  if (!chosen) return {};
  deviceInstanceId = chosen->device;
  // A softphone that named no device is shown on the first headset in the list.
  if (deviceInstanceId.empty() && !m_headsets.empty()) deviceInstanceId = m_headsets.front()->info.instanceId;
  return chosen->presence;
}

int CSdkCallCore::ApplicationState() {
  std::lock_guard lock(m_mutex);
  return anyCallLocked() ? 1 : 0;
}

void CSdkCallCore::DefaultSoftphoneChanged(const std::string& softphoneName) {
  {
    std::lock_guard lock(m_mutex);
    // Stored as an empty name, so that "no default" has a single form here.
    m_defaultSoftphone = softphoneName == talv_sdk::appdefs::kNoDefaultSoftphone ? std::string() : softphoneName;
  }
  post([this] { refresh(); });
}

void CSdkCallCore::BusylightSettingsChanged(const std::string& settingsJson) {
  // Parsed before locking. The result replaces the old settings as a whole: a key left out of the
  // text returns to its default, not to its previous value.
  const auto settings = ParseBusylightSettings(settingsJson);
  {
    std::lock_guard lock(m_mutex);
    m_busylightSettings = settings;
  }
  post([this] { refresh(); });
}

}  // namespace talv::callcontrol::sdk
