/*
 * Answers UI client requests by turning them into calls on the settings store, the softphone hub
 * and the call-side view, and wraps the results as JSON. A settings request goes to the store
 * first; the hub and the UI clients hear of it only once it is accepted, and only when the values
 * read before and after differ. The hub pointer and the notifier can be taken away while handlers
 * still hold this object, so each has its own mutex, and the view is held weakly and locked for
 * one call at a time.
 */
#include "SdkHost/CCoreUIInterface.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace talv::callcontrol::sdk {
namespace {

using json = nlohmann::json;

constexpr const char* kClass = "talv::callcontrol::sdk::CCoreUIInterface::";
constexpr const char* kAppStateInCall = "APP_STATE_IN_CALL";
constexpr const char* kAppStateIdle = "APP_STATE_IDLE";
constexpr const char* kStatusSuccess = "SUCCESS";
constexpr const char* kStatusFailed = "FAILED";

std::string shownSoftphone(const std::string& name) { return name.empty() ? kNoSoftphone : name; }

}  // namespace

CCoreUIInterface::CCoreUIInterface(talv_sdk::softphone_hub::ISoftphoneHub* hub,
                                   std::shared_ptr<talv_sdk::loghub::ILogHub> logger,
                                   std::shared_ptr<CoreSettingsStore> store, std::weak_ptr<ICoreView> view)
    : m_hub(hub), m_logger(std::move(logger)), m_store(std::move(store)), m_view(std::move(view)) {
  // With no stored softphone the hub is not called at all. No lock is taken, as no other thread
  // can know the object yet.
  if (m_hub && m_store) {
    const auto stored = m_store->CallControl().defaultSoftphone;
    if (!stored.empty()) m_hub->SetDefaultSoftphone(stored);
  }
}

// Waits for a hub call under way, since each use of m_hub after construction holds this mutex.
// Once it returns, no further call reaches the hub.
void CCoreUIInterface::DetachHub() {
  std::lock_guard lock(m_hubMutex);
  m_hub = nullptr;
}

void CCoreUIInterface::SetNativeUI(std::shared_ptr<talv_sdk::uibridge::INativeUI> nativeUI) {
  std::lock_guard lock(m_nativeUIMutex);
  m_nativeUI = std::move(nativeUI);
}

// Hands out a counted copy, so the notifier is called without the mutex held and lives through
// that call even if SetNativeUI clears it meanwhile.
std::shared_ptr<talv_sdk::uibridge::INativeUI> CCoreUIInterface::nativeUI() {
  std::lock_guard lock(m_nativeUIMutex);
  return m_nativeUI;
}

void CCoreUIInterface::log(int line, const char* method, const std::string& text,
                           talv_sdk::loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

std::string CCoreUIInterface::answer(const SettingsAnswer& outcome, const char* method) const {
  if (outcome.accepted) return json{{"Status", kStatusSuccess}}.dump();
  log(__LINE__, method, "Refused: " + outcome.reason, talv_sdk::loghub::LOG_ERROR);
  return json{{"Status", kStatusFailed}, {"Reason", outcome.reason}}.dump();
}

// Must be called without m_hubMutex held: it takes that mutex itself, and one thread cannot lock a
// std::mutex twice.
std::string CCoreUIInterface::CallControlSettingsJson() {
  if (!m_store) return {};
  const auto settings = m_store->CallControl();
  json softphone = {{"SPName", shownSoftphone(settings.defaultSoftphone)}, {"SPVersion", ""}, {"SPVendor", ""}};
  if (!settings.defaultSoftphone.empty()) {
    std::lock_guard lock(m_hubMutex);
    if (m_hub) {
      for (const auto& known : m_hub->GetListedSoftphones()) {
        // Null entries are skipped. The first entry with exactly the stored name gives version and
        // vendor; with no match both stay empty, as set above.
        if (!known || known->name != settings.defaultSoftphone) continue;
        softphone["SPVersion"] = known->version;
        softphone["SPVendor"] = known->vendor;
        break;
      }
    }
  }
  const char* onOff = settings.alwaysAudio ? "ON" : "OFF";
  json features = json::array();
  features.push_back({{"FeatureName", kDefaultSoftphoneFeature}, {"FeatureValue", shownSoftphone(settings.defaultSoftphone)}});
  features.push_back({{"FeatureName", kAlwaysAudioFeature},
                      {"FeatureValue", settings.alwaysAudio ? kAlwaysAudioEnabled : kAlwaysAudioDisabled}});
  return json{{"DefaultSP", std::move(softphone)},
              {"AlwaysAudio", {{"AlwaysAudio", onOff}}},
              {"DefaultDevice", settings.defaultDevice},
              {"Features", std::move(features)}}
      .dump();
}

void CCoreUIInterface::pushCallControlSettings() {
  auto notifier = nativeUI();
  if (!notifier) return;
  // The settings are already saved at this point, so a failed push is logged and does not turn the
  // client's answer into a failure.
  try {
    notifier->CCSettingsChanged(CallControlSettingsJson());
  } catch (const std::exception& e) {
    log(__LINE__, "pushCallControlSettings", std::string("Settings change not sent: ") + e.what(),
        talv_sdk::loghub::LOG_ERROR);
  }
}

void CCoreUIInterface::GetConnectedHeadsets(std::vector<talv_sdk::HeadsetInfo>& headsets) {
  if (auto view = m_view.lock()) headsets = view->ConnectedHeadsets();
}

std::string CCoreUIInterface::SetQuelbSettings(const std::string& settings) {
  log(__LINE__, "SetQuelbSettings", "Busylight settings from a UI client: " + settings);
  if (!m_store) return {};
  const auto before = m_store->BusylightSettingsJson();
  const auto outcome = m_store->SetBusylightSettings(settings);
  if (outcome.accepted) {
    const auto after = m_store->BusylightSettingsJson();
    // Comparing texts works because the JSON library dumps object members in key order. Setting
    // Idle to its stored "#00FF00" again gives the same text and no notification, while "#00ff00"
    // is a different text and is sent.
    if (after != before) {
      if (auto notifier = nativeUI()) {
        try {
          notifier->QuelbSettingsChanged(after);
        } catch (const std::exception& e) {
          log(__LINE__, "SetQuelbSettings", std::string("Settings change not sent: ") + e.what(),
              talv_sdk::loghub::LOG_ERROR);
        }
      }
    }
  }
  return answer(outcome, "SetQuelbSettings");
}

std::string CCoreUIInterface::GetQuelbSettings() { return m_store ? m_store->BusylightSettingsJson() : std::string(); }

std::string CCoreUIInterface::GetDefaultSPPresence(std::string& deviceInstanceId) {
  if (auto view = m_view.lock()) return view->DefaultSoftphonePresence(deviceInstanceId);
  return {};
}

std::string CCoreUIInterface::SetDeviceUpdates(const std::string& request) {
  log(__LINE__, "SetDeviceUpdates", "Device updates from a UI client: " + request);
  if (!m_store) return {};
  const auto before = m_store->CallControl();
  const auto outcome = m_store->SetDeviceUpdates(request);
  if (outcome.accepted && m_store->CallControl() != before) pushCallControlSettings();
  return answer(outcome, "SetDeviceUpdates");
}

void CCoreUIInterface::SetDeviceState(const std::string& deviceInstanceId, const std::string& state) {
  log(__LINE__, "SetDeviceState", "Device state from a UI client: " + deviceInstanceId + " " + state);
  std::lock_guard lock(m_hubMutex);
  if (m_hub) m_hub->NotifyDeviceState(deviceInstanceId, state);
}

void CCoreUIInterface::SetCCSettings(std::shared_ptr<talv_sdk::uibridge::UICCSettingsDetails> settings) {
  if (!settings) return;
  log(__LINE__, "SetCCSettings",
      "Call-control settings from a UI client: default softphone " + settings->defaultSoftphone + ", always audio " +
          std::to_string(settings->alwaysAudio));
  if (!m_store) return;
  // Keeps "not given" apart from "none": an empty name leaves the stored softphone as it is, while
  // "None" becomes an empty name that clears it. With "None" and an always-audio value of -1, the
  // store gets an empty name and no always-audio value, so only the softphone can change.
  std::optional<std::string> softphone;
  if (!settings->defaultSoftphone.empty())
    softphone = settings->defaultSoftphone == kNoSoftphone ? std::string() : settings->defaultSoftphone;
  std::optional<bool> alwaysAudio;
  if (settings->alwaysAudio == 1 || settings->alwaysAudio == 0) alwaysAudio = settings->alwaysAudio == 1;

  const auto before = m_store->CallControl();
  const auto outcome = m_store->SetCallControl(softphone, alwaysAudio);
  settings->responseData = answer(outcome, "SetCCSettings");
  if (!outcome.accepted) return;
  const auto after = m_store->CallControl();
  if (after.defaultSoftphone != before.defaultSoftphone) {
    {
      // The block frees the mutex before pushCallControlSettings below, which takes it again
      // through CallControlSettingsJson. The hub is told first, so it has the new default before
      // clients react to it. Unlike in the constructor, an empty name is passed on, to tell the
      // hub there is none.
      std::lock_guard lock(m_hubMutex);
      if (m_hub) m_hub->SetDefaultSoftphone(after.defaultSoftphone);
    }
    if (auto notifier = nativeUI()) {
      try {
        notifier->DefaultSoftphoneChanged(shownSoftphone(after.defaultSoftphone));
      } catch (const std::exception& e) {
        log(__LINE__, "SetCCSettings", std::string("Default softphone change not sent: ") + e.what(),
            talv_sdk::loghub::LOG_ERROR);
      }
    }
  }
  // A new softphone gives two notifications, its own above and this one; a change of always audio
  // alone gives just this one.
  if (after != before) pushCallControlSettings();
}

void CCoreUIInterface::GetAvailableSoftphones(
    std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>& softphones) {
  // The hub knows every softphone once, installed or logged in through an adapter (each
  // adapter reports its log-in and log-out there), with the version and vendor it logged in
  // with, and lists it under the name the user picks it by.
  std::lock_guard lock(m_hubMutex);
  if (m_hub) softphones = m_hub->GetListedSoftphones();
}

void CCoreUIInterface::GetDefaultDeviceSetting(std::string& setting) {
  if (m_store) setting = json{{"DefaultDevice", m_store->CallControl().defaultDevice}}.dump();
}

void CCoreUIInterface::GetCCSettings(std::string& settings) { settings = CallControlSettingsJson(); }

void CCoreUIInterface::GetAppState(std::string& state) {
  // Any nonzero application state counts as in a call. Without a view the caller's text is left as
  // it came.
  if (auto view = m_view.lock())
    state = json{{"AppState", view->ApplicationState() != 0 ? kAppStateInCall : kAppStateIdle}}.dump();
}

}  // namespace talv::callcontrol::sdk
