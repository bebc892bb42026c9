#pragma once
// The call-control core over the device library. It finds the maker's call-control
// headsets and busylights (enumeration and hot-plug), gives each softphone adapter its
// call-control object, turns headset buttons into the active softphone's listener calls,
// softphone events into headset lights and busylight states, and tells the UI clients.
// Announcements, device output and UI pushes run on the core's own thread, one at a
// time; that thread is started by the first of them and ends once none has come for
// kCoreThreadIdleEnd, the next one starting it again. One reader thread per headset
// blocks in the headset's receive and makes the listener calls of its buttons itself.
// Start and Stop are called from one thread, everything else from any thread. Owned by
// the host, which installs it as the program's call-control core.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogHub/ILogHub.h"
#include "SdkCallCore/BusylightSettings.h"
#include "SdkCallCore/ICoreView.h"
#include "UiSupport/HSIconState.h"
#include "UiSupport/INativeUI.h"
#include "dci/common/device.h"
#include "dci/enumeration/enumeration_interfaces.h"
#include "platform/talvsdk/CallControlProvider.h"

namespace talv::callcontrol::sdk {

// How long one headset output report or busylight command may take before it is given up.
inline constexpr std::chrono::milliseconds kHeadsetSendTimeout{1000};
// How long the core's thread waits for its next task before it ends.
inline constexpr std::chrono::milliseconds kCoreThreadIdleEnd{1000};
// How long a headset's reader waits before it reads again after a read that failed
// without the headset going.
inline constexpr std::chrono::milliseconds kHeadsetReadRetryPause{200};

class CSdkCallCore : public ICallControlProvider,
                     public ICoreView,
                     public ICoreSettingsSink,
                     public std::enable_shared_from_this<CSdkCallCore> {
 public:
  // Makes the device enumerator the core tracks devices with; null means none.
  using EnumeratorFactory = std::function<std::shared_ptr<ulvor::dci::DeviceEnumerator>()>;

  // Without a factory the core runs on the platform's enumerator.
  // `idleEnd`: how long the core's thread waits for a task before it ends.
  explicit CSdkCallCore(std::shared_ptr<talv_sdk::loghub::ILogHub> log, EnumeratorFactory enumerators = {},
                        std::chrono::milliseconds idleEnd = kCoreThreadIdleEnd);
  ~CSdkCallCore() override;
  CSdkCallCore(const CSdkCallCore&) = delete;
  CSdkCallCore& operator=(const CSdkCallCore&) = delete;

  // Starts the core's thread and device tracking. Must be held by a std::shared_ptr.
  void Start();
  // Stops device tracking, cancels and joins every reader and the core's thread. Adapters'
  // objects may outlive it; their events are then dropped. Safe to call twice.
  void Stop();
  // Where UI state changes go; null stops them.
  void SetNativeUI(std::shared_ptr<talv_sdk::uibridge::INativeUI> ui);
  // The softphones the UI is shown (those installed and those logged in, each once), asked
  // on the core's thread whenever the list is pushed. Without one the UI is shown the
  // connected softphones.
  using SoftphoneListSource = std::function<std::vector<UiSupport::UISoftphonepDetails>()>;
  void SetSoftphoneListSource(SoftphoneListSource source);
  // The source's list changed: the UI is shown it again.
  void SoftphoneListChanged();

  // ICallControlProvider
  std::unique_ptr<ICallControlInterface> CreateCallControl(CallControlKind kind, const SoftphoneInfoSt& info,
                                                           std::shared_ptr<ICallControlListener> listener,
                                                           std::shared_ptr<ILogger> logger) override;
  // ICoreView
  std::vector<talv_sdk::HeadsetInfo> ConnectedHeadsets() override;
  std::string DefaultSoftphonePresence(std::string& deviceInstanceId) override;
  int ApplicationState() override;
  // ICoreSettingsSink
  void DefaultSoftphoneChanged(const std::string& softphoneName) override;
  void BusylightSettingsChanged(const std::string& settingsJson) override;

  // Device arrivals and removals, and an interface joining or leaving a device, as the
  // enumerator reports them (public for its listener). A device's call control is decided
  // again at each: a composite headset's call-control interface may come last, or go first.
  void DeviceAdded(const std::shared_ptr<ulvor::dci::Device>& device);
  void DeviceInterfacesChanged(const std::shared_ptr<ulvor::dci::Device>& device);
  void DeviceRemoved(const std::shared_ptr<ulvor::dci::Device>& device);

  struct Softphone;
  struct Headset;
  struct Busylight;
  // A softphone event, applied to the softphone's state under the core's lock.
  // `change` gets the event's sequence number.
  void SoftphoneEvent(std::uint64_t softphoneId, const std::function<void(Softphone&, std::uint64_t)>& change,
                      bool listChanged);
  void SoftphoneGone(std::uint64_t softphoneId);
  // The softphone logged in or out: its listener hears its login status, on the core's
  // thread after the events before it, or, when its object goes first, from SoftphoneGone.
  void SoftphoneLoginChanged(std::uint64_t softphoneId, bool loggedIn);
  // A call that ended: its details go to the UI clients (the agent's call statistics).
  struct EndedCall {
    std::string softphone;
    std::string direction;
    std::string device;  // the softphone's device instance, or empty
    std::int64_t startedAt;  // seconds since 1970
  };
  void CallFinished(const EndedCall& call);

 private:
  void post(std::function<void()> task);
  void run(std::stop_token stop);
  void decideCallControl(const std::shared_ptr<ulvor::dci::Device>& device);
  void startHeadset(const std::shared_ptr<ulvor::dci::Device>& device);
  // Takes the headset out, ends and joins its reader and tells the softphones and the UI;
  // any thread but the headset's reader.
  void endHeadset(const std::shared_ptr<Headset>& headset, const std::string& why);
  static void stopReader(Headset& headset);
  void readHeadset(const std::shared_ptr<Headset>& headset);
  // On the headset's reader: a value the headset sent.
  void onInput(const std::shared_ptr<Headset>& headset, std::uint8_t value);
  // On the core's thread: brings headsets, busylights and UI in line with the state.
  void refresh();
  void pushSoftphoneList();
  // `take`, when given, runs under the core's lock before the call and may refuse it.
  void callListener(const std::shared_ptr<Softphone>& softphone,
                    const std::function<void(ICallControlListener&)>& call,
                    const std::function<bool()>& take = {});
  // The oldest login status the softphone's listener has not heard yet, if any.
  void tellLogin(const std::shared_ptr<Softphone>& softphone);
  // Under the lock.
  std::shared_ptr<Softphone> activeLocked() const;
  std::uint8_t outputLocked(const Headset& headset) const;
  BusylightCallState busylightStateLocked() const;
  UiSupport::HSIconState iconLocked() const;
  bool anyCallLocked() const;
  void log(int line, const char* method, const std::string& text,
           talv_sdk::loghub::LogTypes type = talv_sdk::loghub::LOG_INFO) const;

  const std::shared_ptr<talv_sdk::loghub::ILogHub> m_log;
  const EnumeratorFactory m_enumerators;
  const std::chrono::milliseconds m_idleEnd;
  std::shared_ptr<ulvor::dci::DeviceEnumerator> m_enumerator;
  std::shared_ptr<ulvor::dci::DeviceListener> m_deviceListener;
  // Serialises the call-control decisions; the devices refused so far (logged once each).
  std::mutex m_deviceMutex;
  std::vector<std::weak_ptr<ulvor::dci::Device>> m_refused;
  // Whether the device library logs into the SDK log through this core.
  bool m_deviceLog = false;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_tasks;
  bool m_running = false;
  // Whether a thread runs the tasks (m_thread, once it has started); both under m_mutex.
  bool m_worker = false;
  std::jthread m_thread;
  std::uint64_t m_sequence = 0;
  std::vector<std::shared_ptr<Softphone>> m_softphones;
  std::vector<std::shared_ptr<Headset>> m_headsets;
  std::vector<std::shared_ptr<Busylight>> m_busylights;
  std::string m_defaultSoftphone;
  BusylightSettings m_busylightSettings = DefaultBusylightSettings();
  std::shared_ptr<talv_sdk::uibridge::INativeUI> m_ui;
  SoftphoneListSource m_softphoneSource;
  int m_lastIcon = -1;
  int m_lastAppState = -1;
  std::string m_lastPresence;
};

}  // namespace talv::callcontrol::sdk
