/*
 * Connects the agent to headsets and cameras through the dci library: it finds devices, reads and
 * writes their settings, manages pairing lists and runs firmware updates. Work on one device
 * mostly starts from a serial number, which the dciDeviceDetails registry turns into a device;
 * settings or update interfaces are then asked of that device. StartDeviceEnumerationTracker must
 * have produced an enumerator, directly or through its poll thread, before StartTracking has an
 * effect. The enumerator, listener, callback and current update are shared between threads, so
 * methods copy those pointers under mutex_ and work on the copies. Library failures arrive as
 * result codes or dci_exception, and many methods turn them into kGenericFailure, an empty text or
 * false.
 */
#include "bridge/CDevBridge.h"

#include <cpprest/json.h>

#include <chrono>
#include <exception>
#include <set>

#include "AgentRecords/DeviceRecords.h"
#include "AgentRecords/FeatureConfig.h"
#include "BridgeLog.h"
#include "ConfigurationCompletion.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IConfigFileData.h"
#include "CoreUtil/StringUtil.h"
#include "bridge/CPresets.h"
#include "bridge/CustomUlvorDeviceFilter.h"
#include "bridge/DCIUtil.h"
#include "bridge/DCILogger.h"
#include "bridge/FirmwareBundles.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/agent/name_lists.h"
#include "dci/agent/setting_groups.h"
#include "dci/enumeration/platform_info.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "dci/registry/device_registry.h"

namespace ulvor::ulvorlink {
namespace {

using dci::device_state_e;
using dci::result_e;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::json::value;

constexpr const char* kEnumeratorFailure =
    "DeviceEnumeratorion::create_platform_enumerator failed due to a DCI exception: error: ";
// getDeviceStatus answers this whenever no status can be read: unknown serial, no device, no
// listener, a failed state check or a dci_exception.
constexpr std::int32_t kNoStatus = 7;
// A product name that says only that the device is in upgrade mode, not which model it is.
// UpdateFirmware compares it after the manufacturer prefix is removed and then takes the name from
// the app's record.
constexpr const char* kUpgradeModeName = "Drovane device upgrade mode";
constexpr const char* kServiceName = "UlvorlinkAgent";
// Looked for inside kServiceName by createDeviceFilter. Both are constants, so the choice of
// filter is fixed when the program is built.
constexpr const char* kEditionWord = "Sodrav";
constexpr int kEditionFilter = 3;
// Handed to the file bundle as the component type of a LocalRingtone update, where no component
// lookup takes place.
constexpr std::int32_t kRingtone = 400;

// The agent's start-up settings (config.txt) that the device families read, each under its
// own key; a key the file does not set is left out, so the family keeps its own default.
std::map<std::string, std::string> familySettings() {
  std::map<std::string, std::string> settings;
  std::shared_ptr<IConfigFileData> file;
  try {
    // Settings are optional here: a throwing or null config file gives an empty map, so
    // enumeration goes ahead with the families' defaults.
    file = ICoreUtils::getConfigFileData();
  } catch (const std::exception&) {
    return settings;
  }
  if (!file) return settings;
  for (const auto key : dci::family_setting_keys()) {
    // The try sits inside the loop so that one key that throws is skipped and the keys after it
    // are still read.
    try {
      if (auto value = file->get(std::string(key)); !value.empty()) settings.emplace(key, std::move(value));
    } catch (const std::exception&) {
      // Not set: the family's own default.
    }
  }
  return settings;
}

// Guards the opener below. Both are function-local statics, so they are built at first use and are
// ready even for a call made while other globals are still being initialised.
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
// One opener for the whole process, shared by all bridges. Hold factoryMutex() while using the
// returned reference.
dci::usb_dfu_io_opener_t& dfuIoOpener() {
  static dci::usb_dfu_io_opener_t f;
  return f;
}

std::string connectionLine(const std::shared_ptr<dci::Device>& device) {
  return "Connection type: " + std::to_string(connection_type_class(device->get_device_connection())) + " for " +
         device->get_product_name();
}

// Keys that put a device into pairing mode. HandlePairingAction compares whole keys, so a new
// family needs its own entry here; a key that is missing would be written as an ordinary setting
// instead.
const std::set<std::string>& pairingEnterKeys() {
  static const std::set<std::string> keys = {"Enable_Pairing_Mode_Lomvast", "Enable_Pairing_Mode_Valtrek",
                                             "Enable_Pairing_Mode_Airoha"};
  return keys;
}
// Keys that clear the pairing list with the argument true. Clear_Pairing_MMI_Duplex_BT is left out
// on purpose of this set, because HandlePairingAction passes false for it and then rereads the
// list.
const std::set<std::string>& pairingClearKeys() {
  static const std::set<std::string> keys = {"Clear_Paired_List_Lomvast", "Clear_Paired_List_Valtrek",
                                             "Clear_Paired_List_Airoha", "Clear_Pairing_List_Dunmarl",
                                             "Clear_Pairing_List_Hestrel"};
  return keys;
}

// Keys that only ApplyConfig writes. IsFeatureValueSet refuses them, and after a successful write
// ApplyConfig also updates the headset's voice-prompt record.
bool isVoicePromptLanguageKey(const std::string& key) {
  return key == "Voice_Prompt_Language_Duplex_BT" || key == "Voice_Prompt_Language_Lomvast";
}

}  // namespace

// Takes effect for enumerators made after this call, since makeEnumerator copies the opener into
// each new configuration. Call it before StartDeviceEnumerationTracker if the first enumerator is
// to use it.
void CDevBridge::setDfuIoOpener(dci::usb_dfu_io_opener_t opener) {
  std::lock_guard lock(factoryMutex());
  dfuIoOpener() = std::move(opener);
}

// Runs on the caller's thread and on the poll thread. A dci_exception from the creation is left to
// the caller, which uses the error code to decide whether polling makes sense.
std::shared_ptr<dci::DeviceEnumerator> CDevBridge::makeEnumerator() {
  dci::DeviceEnumerator::configuration_t configuration{};
  {
    // The lock covers only the copy of the opener; creating the enumerator can then take its time
    // without blocking setDfuIoOpener.
    std::lock_guard lock(factoryMutex());
    configuration.open_dfu_io = dfuIoOpener();
  }
  configuration.family_settings = familySettings();
  // An injected factory wins; the default constructor passes an empty one, which leads to the
  // platform's enumerator.
  return m_enumeratorFactory ? m_enumeratorFactory(configuration) : dci::create_platform_enumerator(configuration);
}

CDevBridge::CDevBridge() : CDevBridge(EnumeratorFactory{}) {}

// Construction does not fail on a dci_exception or std::exception: the step that throws is logged
// and the steps after it are skipped, so their members stay at their defaults. pollPause is the
// wait before each attempt of the poll thread.
CDevBridge::CDevBridge(EnumeratorFactory makeEnumerator, std::chrono::milliseconds pollPause)
    : m_enumeratorFactory(std::move(makeEnumerator)), m_pollPause(pollPause) {
  try {
    // Fetched first because both catch blocks log through this hub.
    m_hLogHub = bridge::currentLogHub();
    make_dci_logger();
    m_hDeviceFilter = createDeviceFilter();
    m_hDataHelper = AppSettingsFactory::getDataHelper();
  } catch (const dci::dci_exception& e) {
    log("CDevBridge", "DevBridge getinstance failed due to a DCI exception: error: " + bridge::describe(e), kLogException);
  } catch (const std::exception& e) {
    log("CDevBridge", std::string("DevBridge getinstance failed: ") + e.what(), kLogException);
  }
}

CDevBridge::~CDevBridge() {
  // The poll thread uses this object's members, so it is ended and joined before anything else is
  // taken down. The stop request also wakes it from its pause, so the join does not wait the pause
  // out.
  pollThread_.request_stop();
  if (pollThread_.joinable()) pollThread_.join();
  // The devices' threads were started by the tracking this bridge began: they end here
  // even when nobody stopped it, rather than outlive their owner into the program's exit.
  bool tracking = false;
  {
    // The flag is copied out in a scope of its own because StopTracking takes mutex_ itself.
    std::lock_guard lock(mutex_);
    tracking = m_bTrackingStarted;
  }
  if (!tracking) return;
  try {
    StopTracking();
  } catch (const std::exception& e) {
    log("~CDevBridge", std::string("stopping the device tracking failed: ") + e.what(), kLogException);
  }
}

void CDevBridge::log(const char* operation, const std::string& text, int level) {
  bridge::write(m_hLogHub, level, std::string("CDevBridge::") + operation, text);
}

std::shared_ptr<dci::DeviceFilter> CDevBridge::createDeviceFilter() {
  // With the constants above, "Sodrav" does not occur in "UlvorlinkAgent", so find gives npos and
  // the vendor filter below is used. A service name containing the word would select the library's
  // own filter instead.
  if (std::string_view(kServiceName).find(kEditionWord) != std::string_view::npos) {
    return dci::DeviceFilter::get_device_filter(kEditionFilter);
  }
  // One entry for each vendor id, with the other fields left at their defaults. The iterator moves
  // on after the first two writes and must not move past the third, so the list size and the
  // number of writes have to change together.
  std::list<dci::hardware_id_t> ids(3);
  auto it = ids.begin();
  (it++)->vendor_id = CustomUlvorDeviceFilter::kOwnVendorId;
  (it++)->vendor_id = CustomUlvorDeviceFilter::kVendorIdA;
  it->vendor_id = CustomUlvorDeviceFilter::kVendorIdB;
  return std::make_shared<CustomUlvorDeviceFilter>(ids);
}

// Gives back a shared pointer rather than a reference, so the listener stays alive for the caller
// even if SetCallbacks replaces it meanwhile. Null until SetCallbacks has run, and callers must
// check for that.
std::shared_ptr<CDCIListener> CDevBridge::listener() {
  std::lock_guard lock(mutex_);
  return m_hListener;
}

// The update object last stored by UpdateFirmware, or null before the first one. It remains stored
// after an update ends, so callers ask is_update_running() to learn whether anything is in
// progress.
std::shared_ptr<dci::FirmwareUpdate> CDevBridge::firmwareUpdate() {
  std::lock_guard lock(mutex_);
  return m_hFirmwareUpdate;
}

bool CDevBridge::reconnectRequired(const std::string& serial) {
  std::lock_guard lock(mutex_);
  // Uses find rather than operator[], so that asking about an unknown serial answers false without
  // adding an entry for it.
  const auto it = m_mapReconnectRequired.find(serial);
  return it != m_mapReconnectRequired.end() && it->second;
}

void CDevBridge::SetCallbacks(std::shared_ptr<IAppDeviceListener> deviceCallbacks,
                              std::shared_ptr<IAppUpdateListener> updateCallbacks) {
  // The listener is built before the lock is taken. deviceCallbacks is copied here and moved only
  // below, because both the listener and the poll thread need it.
  auto made = std::make_shared<CDCIListener>(deviceCallbacks, std::move(updateCallbacks));
  std::lock_guard lock(mutex_);
  m_hDeviceCallback = std::move(deviceCallbacks);
  // Only stored, not registered: StartTracking hands the enumerator the listener held at that
  // moment, so SetCallbacks has to come first for events to arrive.
  m_hListener = std::move(made);
}

void CDevBridge::ClearDeviceEntries(const std::string& serial) {
  std::lock_guard lock(mutex_);
  m_mapReconnectRequired.erase(serial);
}

// Returns 0 when the enumerator is ready, 2 when another application holds exclusive mode and a
// poll thread has taken over, and 1 for another dci_exception, after which nothing retries. After
// 2 the caller learns of success through enumerationCompletedCallback.
std::int32_t CDevBridge::StartDeviceEnumerationTracker() {
  try {
    auto enumerator = makeEnumerator();
    std::lock_guard lock(mutex_);
    m_hEnumerator = std::move(enumerator);
    return 0;
  } catch (const dci::dci_exception& e) {
    log("StartDeviceEnumerationTracker", kEnumeratorFailure + bridge::describe(e), kLogException);
    if (e.code() != result_e::AnotherAppInExclusiveMode) return 1;
    // A second call ends the earlier poll before starting its own, so at most one poll thread
    // exists at a time.
    pollThread_.request_stop();
    if (pollThread_.joinable()) pollThread_.join();
    pollThread_ = std::jthread([this](std::stop_token stop) { pollForDeviceEnumeration(stop); });
    return 2;
  }
}

void CDevBridge::pollForDeviceEnumeration(std::stop_token stop) {
  log("pollForDeviceEnumeration", "*** Thread started ***");
  // Local, because no other thread notifies this pair: the wait ends through the timeout or
  // through the stop token.
  std::mutex m;
  std::condition_variable_any cv;
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(m);
      // Pausing comes first, since the attempt that started this thread has only just failed. The
      // predicate is constantly false, so wait_for returns false both on timeout and on a stop
      // request; the check that follows it is what ends the thread on a stop.
      if (cv.wait_for(lock, stop, m_pollPause, [] { return false; })) return;
      if (stop.stop_requested()) return;
    }
    try {
      auto enumerator = makeEnumerator();
      std::shared_ptr<IAppDeviceListener> callback;
      {
        // Enumerator and callback are handled under one lock, so the enumerator is in place before
        // anyone is told about it.
        std::lock_guard lock(mutex_);
        m_hEnumerator = std::move(enumerator);
        callback = m_hDeviceCallback;
      }
      // Called without mutex_, so the callback may go straight on to StartTracking. It runs on the
      // poll thread itself, so it must not destroy the bridge or reach the join in
      // StartDeviceEnumerationTracker, where the thread would wait for itself.
      if (callback) callback->enumerationCompletedCallback();
      return;
    } catch (const dci::dci_exception& e) {
      // Here each dci_exception leads to another attempt, not only the exclusive-mode one that
      // started the polling.
      log("pollForDeviceEnumeration", kEnumeratorFailure + bridge::describe(e) + "Continue polling", kLogException);
    }
  }
}

void CDevBridge::StartTracking() {
  std::shared_ptr<dci::DeviceEnumerator> enumerator;
  std::shared_ptr<CDCIListener> listener;
  std::shared_ptr<dci::DeviceFilter> filter;
  {
    std::lock_guard lock(mutex_);
    // Does nothing when tracking already runs or no enumerator exists yet, so a repeated call does
    // not register the listener twice.
    if (m_bTrackingStarted || !m_hEnumerator) return;
    enumerator = m_hEnumerator;
    listener = m_hListener;
    filter = m_hDeviceFilter;
  }
  // Registered before tracking starts, so that a device reported during start_device_tracking
  // already has someone to hear of it. mutex_ is free at this point, because listener code may
  // call back into the bridge.
  if (listener) enumerator->add_listener(listener);
  enumerator->start_device_tracking(filter);
  std::lock_guard lock(mutex_);
  // Set only after start_device_tracking has returned; if that throws, the flag stays false and a
  // later call can try again.
  m_bTrackingStarted = true;
}

void CDevBridge::StopTracking() {
  std::shared_ptr<dci::DeviceEnumerator> enumerator;
  std::shared_ptr<CDCIListener> listener;
  bool tracking = false;
  // A running update is cancelled before the devices are shut down underneath it.
  if (const auto update = firmwareUpdate(); update && update->is_update_running()) update->cancel_update();
  {
    std::lock_guard lock(mutex_);
    enumerator = m_hEnumerator;
    listener = m_hListener;
    tracking = m_bTrackingStarted;
  }
  if (enumerator) {
    // Order matters: tracking stops first, so no new devices arrive, then the listener is removed,
    // then the devices end. The last two steps run even if tracking never started.
    if (tracking) enumerator->stop_device_tracking();
    if (listener) enumerator->remove_listener(listener);
    enumerator->shutdown_devices();
  }
  std::lock_guard lock(mutex_);
  // The enumerator itself is kept, so StartTracking can be called again without a new enumeration.
  m_bTrackingStarted = false;
}

bool CDevBridge::IsComponentPresent(const std::string& serial, const std::string& languageCode, std::string& version) {
  const auto l = listener();
  return l && l->DciIsComponentPresent(serial, languageCode, version);
}

// --- mute, status, battery, sessions ---

bool CDevBridge::SetMuteReminder(const std::string& deviceId, const std::string& features,
                                 const std::string& muteState, std::string& notification) {
  return m_muteNotification.onMuteStateChange(deviceId, features, muteState, notification);
}

void CDevBridge::processDeviceStatusChange(const std::string& deviceId, const std::string& status) {
  log("processDeviceStatusChange", "Device status: " + status);
  // The status is compared as exact text. Each value other than "In a call" stops the mute
  // reminder's timer for this device; the call status itself leaves the timer as it is.
  if (status != "In a call") m_muteNotification.setTimerRunning(deviceId, false);
}

std::string CDevBridge::ProcessBatteryLowNotification(const std::string& deviceId, const std::string& deviceName,
                                                      const std::string& batteryReport,
                                                      const std::string& configurations) {
  return m_batteryNotification.checkBatteryLow(deviceId, deviceName, batteryReport, configurations);
}

std::string CDevBridge::GetDeviceConnectionSessions() {
  return dciDeviceDetails::getInstance()->getDeviceConnectionDetails({}, nullptr, true);
}

void CDevBridge::ClearDeviceConnectionSessions() { dciDeviceDetails::getInstance()->clearBackgroundTransferFailed(); }

// Permission for a background transfer, based on the registry's record of an earlier failure. The
// answer is false for an unknown serial as well, so false does not by itself mean that a transfer
// failed.
bool CDevBridge::canStartOTAbgTransfer(const std::string& serial) {
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(serial);
  if (!info) {
    log("canStartOTAbgTransfer", "DCIDeviceInfo is nullptr");
    return false;
  }
  const auto v = registry->getRefreshValue(info->device, kBackgroundTransferFailed);
  // The record counts only if the variant holds its second alternative. Held there, 1 means a
  // failed transfer and gives false, while 0 gives true; another alternative gives false without
  // the log line.
  if (v.index() != 1) return false;
  const bool answer = std::get<1>(v) != 1;
  log("canStartOTAbgTransfer", std::string("Can start BG OTA status ") + (answer ? "1" : "0"));
  return answer;
}

std::string CDevBridge::GetBluetoothInfo() {
  const auto radio = dci::get_first_bluetooth_radio();
  // Without a radio the answer is an empty string, not an empty JSON object, so callers must test
  // for it before parsing.
  if (!radio) return {};
  value info = value::object();
  info["hci_revision"] = value::number(radio->hci_revision);
  info["hci_version"] = value::number(radio->hci_version);
  info["lmp_subversion"] = value::number(radio->lmp_subversion);
  info["lmp_version"] = value::number(radio->lmp_version);
  // A 64-bit number needs at most 16 hexadecimal digits and a terminating zero, 17 characters, so
  // 24 are enough. The text has no prefix: a feature mask of 255 becomes "ff".
  char features[24];
  std::snprintf(features, sizeof features, "%llx", static_cast<unsigned long long>(radio->lmp_supported_features));
  info["lmp_supported_features"] = value::string(features);
  info["radio_manufacturer"] = value::number(radio->radio_manufacturer);
  info["adapter_display_name"] = value::string(to_string_t(radio->adapter_display_name));
  info["has_rfcomm_kovrand_devices"] = value::boolean(radio->has_rfcomm_kovrand_devices);
  value v = value::object();
  v["BluetoothInfo"] = info;
  return to_utf8string(v.serialize());
}

std::int32_t CDevBridge::getDeviceStatus(const std::string& serial) {
  try {
    const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(serial);
    if (!info) {
      log("getDeviceStatus", "DCIDeviceInfo is nullptr");
      return kNoStatus;
    }
    if (!info->device) return kNoStatus;
    const auto l = listener();
    std::int32_t state = 0;
    // The state serves only as a test that the device answers; the code returned comes from
    // get_device_status below.
    if (!l || !l->checkDeviceState(info->device, state)) return kNoStatus;
    const auto status = info->device->get_device_status();
    const auto named = DCIUtil::getDeviceStatusInfo(status);
    bridge::write(m_hLogHub, kLogInfo, "CDevBridge::checkDeviceBusy",
                  "Device status is" + std::string(named.text) + info->device->get_product_name());
    log("getDeviceStatus", "Device  state is " + std::string(named.text));
    return named.code;
  } catch (const dci::dci_exception& e) {
    log("getDeviceStatus", "exception while getting device status " + bridge::describe(e), kLogException);
    return kNoStatus;
  }
}

// --- configuration ---

std::int32_t CDevBridge::setDeviceFeature(std::int32_t feature, const FeatureValue& v,
                                          std::shared_ptr<dci::DeviceSettings> settings) {
  // Writes one value and returns the library's result code, where 0 is success. The caller must
  // pick the variant alternative that the feature expects, because the value is handed on with its
  // type unchanged.
  constexpr const char* op = "setDeviceFeature";
  if (!settings) {
    log(op, "Cannot apply setting as f_hDeviceSetting is nullptr", kLogError);
    return kGenericFailure;
  }
  dci::device_setting_t setting;
  setting.feature = static_cast<dci::device_feature_e>(feature);
  std::string shown;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The assignment keeps the alternative the caller chose. The if constexpr lines only build
        // the text for the log; a type with no branch is still written and merely shows up as an
        // empty text there.
        setting.value = x;
        if constexpr (std::is_same_v<T, dci::feature_value_e>) shown = std::to_string(static_cast<int>(x));
        if constexpr (std::is_same_v<T, dci::volume_level_t>) shown = std::to_string(levelPercent(x.level, x.max_level));
        if constexpr (std::is_same_v<T, dci::video_value_t>) shown = std::to_string(x.value);
        if constexpr (std::is_same_v<T, dci::adjustable_slider_value_t>) shown = std::to_string(x.value);
      },
      v);
  log(op, "*** Applying setting: feature " + std::to_string(feature) + "-> " + shown);
  const auto code = static_cast<std::int32_t>(settings->set_setting(setting));
  if (code == 0) {
    log(op, "*** Setting applied successfully");
  } else {
    log(op, "*** Could not change device config, error code: " + std::to_string(code), kLogWarn);
  }
  return code;
}

// Reads the named features from the device. Presets are widened to the features they consist of,
// those are read as well, and what was not asked for is removed again: a request for one preset
// made of A and B reads A and B, but neither appears in the answer. The headset's
// enableAdvancedMenu is recomputed along the way.
std::vector<DeviceConfiguration> CDevBridge::getDeviceConfig(std::shared_ptr<CHeadsetInfo> headset,
                                                             std::vector<std::string> featureNames) {
  constexpr const char* op = "getDeviceConfig";
  std::vector<DeviceConfiguration> result;
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr");
    return result;
  }
  const auto device = info->device;
  if (!device) return result;
  try {
    log(op, connectionLine(device));
    // Cleared up front because the checks further down only ever raise the flag; without this a
    // value left from an earlier read would stay.
    headset->enableAdvancedMenu = false;
    auto names = featureNames;
    // Gathered apart from names, since appending to the vector being walked could invalidate the
    // loop's iterators. Checking both vectors keeps a feature shared by two presets from being
    // read twice.
    std::vector<std::string> extra;
    for (const auto& n : names) {
      if (!CPresets::isPreset(n)) continue;
      for (const auto& f : CPresets::presetFeatures(n)) {
        if (std::find(names.begin(), names.end(), f) == names.end() &&
            std::find(extra.begin(), extra.end(), f) == extra.end()) {
          extra.push_back(f);
        }
      }
    }
    names.insert(names.end(), extra.begin(), extra.end());
    // Must come before the reads, as it may write default gains to the device and the loop should
    // then report those.
    SetGainDefaultValue(headset, names);
    std::vector<std::string> presets;
    for (const auto& n : names) {
      if (CPresets::isPreset(n)) {
        // Set aside until the loop is done: a preset is judged from the values of its features,
        // which have to be in result first.
        presets.push_back(n);
        continue;
      }
      DeviceConfiguration config;
      config.FeatureName = n;
      // Stays "NA" when the device has no settings interface and the key is not an action key.
      // Such a feature is still returned, so the caller gets an entry for it.
      config.FeatureValue = "NA";
      std::shared_ptr<dci::DeviceSettings> settings = device->create_settings_interface();
      // Action keys are looked up even without a settings interface, which is why the lock states
      // and ranges below test settings again.
      if (settings || is_action_setting_key(n) || is_duplex_action_key(n)) {
        std::int32_t code = kGenericFailure;
        config.FeatureValue = m_settings.getFeatureValue(device, n, headset, code);
        if (code == 0 && settings) {
          config.lockState = m_settings.getFeatureLockState(*settings, n, 1);
          config.MMIlockState = m_settings.getFeatureLockState(*settings, n, 2);
          dci::feature_description_t description;
          settings->get_feature_properties(static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(n)),
                                           description);
          CheckAndUpdateFeatureRanges(headset, config, description.properties);
        }
      }
      bridge::completeConfiguration(config);
      // The automatic mode is offered as an option only while it is the current value; once
      // another value is set it disappears from the list.
      if (config.FeatureName == "User_Interface_Trennic" && config.FeatureValue != "Auto_Detect_mode") {
        std::erase(config.Options, std::string("Auto_Detect_mode"));
      }
      // Replaces the range text that CheckAndUpdateFeatureRanges may have stored: for this feature
      // Properties describes the pan and tilt controls.
      if (config.FeatureName == "Zoom_Factor") config.Properties = std::string(PanTiltControlProperties);
      result.push_back(config);
    }
    if (!presets.empty()) {
      bool custom = false;
      CPresets::getPresetConfig(result, presets, custom);
      // A customised preset can raise the flag but not lower it, so a deviation found on a single
      // feature is kept.
      if (!headset->enableAdvancedMenu) headset->enableAdvancedMenu = custom;
    }
    // Compares with the caller's original list, not with names, which also holds the features
    // added for presets.
    std::erase_if(result, [&](const DeviceConfiguration& c) {
      return std::find(featureNames.begin(), featureNames.end(), c.FeatureName) == featureNames.end();
    });
    // Runs on the filtered list, so the busy-light rule applies only when both of its features
    // were requested.
    updateBusyLightIntegration(result);
    return result;
  } catch (const dci::dci_exception& e) {
    // The entries read before the exception are still returned, without the preset, filter and
    // busy-light steps, so a short list can mean that reading broke off.
    log(op, "exception while getting device configurations " + bridge::describe(e), kLogException);
    return result;
  }
}

// Keeps the integration level in line with the busy light itself. It needs both entries with
// non-empty values and changes only this list; nothing is written to the device.
void CDevBridge::updateBusyLightIntegration(std::vector<DeviceConfiguration>& configs) {
  constexpr const char* op = "updateBusyLightIntegration";
  log(op, "update busy light settings");
  // Returns a pointer into configs, which stays valid because nothing is added to or removed from
  // the vector in this method.
  const auto find = [&](const char* name) -> DeviceConfiguration* {
    for (auto& c : configs)
      if (c.FeatureName == name) return &c;
    return nullptr;
  };
  const auto* busylight = find("Busy_Light_Trennic");
  if (!busylight || busylight->FeatureValue.empty()) return;
  log(op, "Busylight settings found. Value is " + busylight->FeatureValue);
  auto* integration = find("Busy_Light_Integration_Level_Trennic");
  if (!integration || integration->FeatureValue.empty()) return;
  if (busylight->FeatureValue == "Busy_Light_Disabled_Trennic") {
    log(op, "Busylight integration settings found. Setting value to NA");
    // With the light disabled the level has no meaning. When the light is enabled again, the
    // branch below replaces this "NA" with the default; a level other than "NA" is left alone.
    integration->FeatureValue = "NA";
  } else if (busylight->FeatureValue == "Busy_Light_Enabled_Trennic" && integration->FeatureValue == "NA") {
    log(op, "Restore to default if enabled and no preference for busylight integration");
    // If the default cannot be looked up, the level stays "NA" and the rest of the list is
    // unaffected.
    try {
      integration->FeatureValue =
          AppSettingsFactory::getDataHelper()->GetFeatureDefaultValue("Busy_Light_Integration_Level_Trennic");
    } catch (const std::exception& e) {
      log(op, e.what(), kLogException);
    }
  }
}

// Applies one requested configuration and returns 0 on success. Special keys are tried first; for
// the rest, the current value is read to learn which type the feature uses, and the request's text
// is converted to that type.
std::int32_t CDevBridge::IsFeatureValueSet(std::shared_ptr<dci::Device> device, const DeviceConfiguration& config,
                                           std::string& reason, std::shared_ptr<CHeadsetInfo> headset) {
  std::int32_t result = kGenericFailure;
  try {
    std::shared_ptr<dci::DeviceSettings> settings = device->create_settings_interface();
    const auto feature = DCIUtil::getFeatureIdFromName(config.FeatureName);
    if (config.FeatureName == "Bluetooth_Name_Duplex_BT") return m_settings.setBTName(device, config.FeatureValue);
    // Takes over button-control features completely: a true return means that result and reason
    // are already filled. It comes before the null check, so it has to cope with settings being
    // null.
    if (m_settings.SetButtonControlFeatureValue(settings, config, headset, result, reason)) return result;
    if (!settings) return result;
    // Id 0 is what an unmapped name gives. Such a feature is refused unless the device itself says
    // it supports Undefined.
    if (feature == 0 && settings->is_feature_supported(dci::device_feature_e::Undefined) != result_e::Success) {
      reason = kFeatureNotSupported;
      return result;
    }
    if (isVoicePromptLanguageKey(config.FeatureName)) return kGenericFailure;
    const auto valueCode = DCIUtil::getFeatureValueFromName(config.FeatureValue);
    // The read stores its own code in result. That code remains the outcome if no write follows,
    // for example when the device already has the requested value.
    const auto current = DCIUtil::getDeviceSetting(*settings, feature, &result);
    if (const auto* named = std::get_if<dci::feature_value_e>(&current.value)) {
      // A name without a code (0) is not sent, nor is a value the device already holds, which
      // spares the device a needless write.
      if (valueCode != 0 && valueCode != static_cast<std::int32_t>(*named)) {
        result = setDeviceFeature(feature, static_cast<dci::feature_value_e>(valueCode), settings);
      }
    } else if (std::holds_alternative<dci::volume_level_t>(current.value)) {
      // The text is taken as a level out of 100: "40" is sent as level 40 with max_level 100 on
      // the master channel.
      dci::volume_level_t level;
      level.channel = dci::channel_number_e::master;
      level.flag = 1;
      level.level = std::stoi(config.FeatureValue);
      level.max_level = 100;
      result = setDeviceFeature(feature, level, settings);
    } else if (std::holds_alternative<dci::video_value_t>(current.value)) {
      result = setDeviceFeature(feature, SetVideoDeviceFeature(config, headset), settings);
    } else if (std::holds_alternative<dci::adjustable_slider_value_t>(current.value)) {
      result = setDeviceFeature(feature, dci::adjustable_slider_value_t{std::stoi(config.FeatureValue)}, settings);
    }
    if (result != 0) {
      reason = kUnableToSet;
      return result;
    }
    // Locks are applied only once the value is in place, so a refused value does not end up
    // locked.
    m_settings.SetLockState(settings, config);
    return 0;
  } catch (const std::invalid_argument& e) {
    log("IsFeatureValueSet", e.what(), kLogException);
  } catch (const std::out_of_range& e) {
    log("IsFeatureValueSet", e.what(), kLogException);
  }
  return result;
}

// Builds the value for a camera feature. White-balance mode keys name a mode and not a number, so
// the present temperature is read from a companion key and sent with the new mode. With "Auto"
// requested and White_Balance_Irvonne at "4500", the result is value 4500 with automatic true.
// Text that is no number makes std::stoi throw, which IsFeatureValueSet catches.
dci::video_value_t CDevBridge::SetVideoDeviceFeature(const DeviceConfiguration& config,
                                                     std::shared_ptr<CHeadsetInfo> headset) {
  dci::video_value_t v;
  const auto companion = [&](const char* key, const char* autoValue) {
    // This is a full getDeviceConfig call, so it also resets the headset's enableAdvancedMenu;
    // SetDeviceConfiguration and ResetVideoDeviceConfiguration read again after writing, which
    // recomputes it.
    const auto read = getDeviceConfig(headset, {key});
    // Without the companion's value the temperature cannot be kept: the conversion
    // fails as for any number that does not read.
    v.value = std::stoi(read.empty() ? std::string() : read.front().FeatureValue);
    // A mode other than the automatic one keeps the same temperature but sends it as a manual
    // value.
    v.automatic = config.FeatureValue == autoValue;
  };
  if (config.FeatureName.find("White_Balance_Mode_Irvonne") != std::string::npos) {
    companion("White_Balance_Irvonne", "Auto");
  } else if (config.FeatureName.find("White_Balance_Mode_Video") != std::string::npos) {
    companion("White_Balance_Video", "Auto_On_Video");
  } else {
    v.value = std::stoi(config.FeatureValue);
    v.automatic = false;
    log("SetVideoDeviceFeature", " Value: " + std::to_string(v.value));
  }
  return v;
}

// Applies several configurations, reads them back and returns JSON with the updated headset and
// the reasons for refusals. Without a known device in the Normal state, a listener and a settings
// interface, nothing is written and the answer is an empty string, so callers must tell the two
// apart.
std::string CDevBridge::SetDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                               const std::vector<DeviceConfiguration>& requests,
                                               std::int32_t requestKind) {
  constexpr const char* op = "SetDeviceConfiguration";
  std::string resultText;
  auto current = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr");
    return resultText;
  }
  const auto device = info->device;
  if (!device) return resultText;
  bridge::write(bridge::currentLogHub(), kLogInfo, "CDevBridge::SetDeviceConfiguration", connectionLine(device));
  try {
    // Some settings depend on others, so the requests are sorted before the first write; the loops
    // below must keep this order.
    auto ordered = m_settings.rearrangeTheOrderOfConfigurations(device, requests);
    const auto l = listener();
    std::int32_t state = 0;
    if (!l || !l->checkDeviceState(device, state) || state != static_cast<std::int32_t>(device_state_e::Normal)) {
      return resultText;
    }
    if (!device->supports_settings() || !device->create_settings_interface()) return resultText;
    // A copy is walked because the loop appends to ordered, which could invalidate iterators into
    // it. The expansions land at the end, so where a request names both a feature and a preset
    // containing it, the preset's value is written last.
    const auto snapshot = ordered;
    for (const auto& r : snapshot) {
      if (!CPresets::isPreset(r.FeatureName)) continue;
      const auto expansion = CPresets::setPresetConfig(r.FeatureName, r.FeatureValue);
      ordered.insert(ordered.end(), expansion.begin(), expansion.end());
    }
    std::vector<std::string> names;
    std::map<std::string, std::string> failures;
    std::string reason;
    for (const auto& r : ordered) {
      // Presets are noted too, although they are not written themselves, so that the read below
      // brings back their new state.
      names.push_back(r.FeatureName);
      if (CPresets::isPreset(r.FeatureName)) continue;
      const auto answer = IsFeatureValueSet(device, r, reason, headset);
      if (answer == 0) continue;
      // For these two request kinds the two codes are tolerated: the feature is left out of the
      // failures, and the read-back shows what the device really holds.
      if ((requestKind == 3 || requestKind == 1) && (answer == 2002 || answer == 2000)) continue;
      failures[r.FeatureName] = reason;
    }
    resultText = buildSetConfigReason(failures);
    // The stored configuration is updated from what the device now reports, not from what was
    // requested, so a refused value does not enter headset->configs.
    auto fresh = getDeviceConfig(headset, names);
    m_settings.updateConfigurations(fresh, current);
    headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(current);
    IPC_ConfigurationSetInfo out;
    out.HeadSet = CHeadsetInfo::ConvertHeadsetInfoToString(headset);
    out.Reason = resultText;
    return IPC_ConfigurationSetInfo::ToJsonString(out);
  } catch (const dci::dci_exception& e) {
    log(op, "=== Could not retrieve device settings because of a DCI exception: " + bridge::describe(e), kLogException);
    return resultText;
  }
}

// Applies one named action or value and returns its result code. Unlike SetDeviceConfiguration it
// neither checks the device state nor reads the value back, and it lets a dci_exception through to
// the caller.
std::int32_t CDevBridge::ApplyConfig(std::shared_ptr<CHeadsetInfo> headset, const std::string& name,
                                     const std::string& data) {
  constexpr const char* op = "ApplyConfig";
  std::int32_t result = kGenericFailure;
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr", kLogError);
    return result;
  }
  const auto device = info->device;
  if (!device) {
    log(op, "l_hDevice is nullptr", kLogError);
    return result;
  }
  bridge::write(bridge::currentLogHub(), kLogInfo, "CDevBridge::ApplyConfig", connectionLine(device));
  std::shared_ptr<dci::DeviceSettings> settings;
  if (device->supports_settings()) settings = device->create_settings_interface();
  // Required for pairing actions as well, because this check comes before they are tried.
  if (!settings) {
    log(op, "l_hSettings is nullptr", kLogError);
    return result;
  }
  // False means that the key was not taken as a pairing action and result is untouched; only then
  // is it written as a named value.
  if (!HandlePairingAction(device, name, data, headset, result)) {
    result = setDeviceFeature(DCIUtil::getFeatureIdFromName(name),
                              static_cast<dci::feature_value_e>(DCIUtil::getFeatureValueFromName(data)), settings);
    // Only a write the device accepted may change the stored language, otherwise the record would
    // name a prompt that is not in use.
    if (result == 0 && isVoicePromptLanguageKey(name)) updateVoicePromptLanguageConfig(name, data, headset);
  }
  log(op, "Status of Apply config for " + name + ":" + std::to_string(result));
  return result;
}

// Puts the new language into the headset's settings text and then refreshes its version and
// language fields. It touches only the record; the device has been written or read by the caller
// beforehand.
void CDevBridge::updateVoicePromptLanguageConfig(const std::string& key, const std::string& value,
                                                 std::shared_ptr<CHeadsetInfo> headset) {
  DeviceConfiguration config;
  config.FeatureName = key;
  config.FeatureValue = value;
  bridge::completeConfiguration(config);
  auto configs = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
  for (auto& c : configs) {
    // The first entry with this key is replaced. A headset without such an entry gets none added,
    // so its list of features stays as it was.
    if (c.FeatureName == key) {
      c = config;
      break;
    }
  }
  headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
  setVoicePromptDetails(headset, value);
}

// Finds the installed voice-prompt component that belongs to a value name and copies its version
// and language name into the headset. Without a match both fields keep their old contents.
void CDevBridge::setVoicePromptDetails(std::shared_ptr<CHeadsetInfo> headset, const std::string& valueKey) {
  const auto code = DCIUtil::getFeatureValueFromName(valueKey);
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info) return;
  for (const auto& c : registry->componentsOf(*info)) {
    // The value codes run parallel to the component types at a fixed distance: a component of type
    // 31 belongs to value code 500. A change to either enumeration breaks this match.
    if (static_cast<std::int32_t>(c.type) + 469 == code) {
      headset->device->VpVersion = c.version;
      headset->device->VpLanguage = DCIUtil::getLanguageName(static_cast<dci::feature_value_e>(code));
      return;
    }
  }
}

// --- pairing list ---

bool CDevBridge::HandlePairingAction(std::shared_ptr<dci::Device> device, const std::string& key,
                                     const std::string& data, std::shared_ptr<CHeadsetInfo> headset,
                                     std::int32_t& result) {
  // A true return means that the key was handled and result holds the outcome, which may be a
  // failure. False sends ApplyConfig on to write the key as an ordinary setting, and that includes
  // devices without Bluetooth.
  if (!device->has_bluetooth_interface()) return false;
  const bool enter = pairingEnterKeys().count(key) > 0;
  const bool clearAll = pairingClearKeys().count(key) > 0;
  const bool clearUnlocked = key == "Clear_Pairing_MMI_Duplex_BT";
  const bool manage = key == "Pairing_List_Handling_Duplex_BT";
  if (!enter && !clearAll && !clearUnlocked && !manage) return false;
  if (manage) {
    result = HandlePairingList(device, data, headset);
    log("HandlePairingAction", "Manage pairing list status" + std::to_string(result));
    return true;
  }
  const auto bluetooth = device->get_bluetooth_interface();
  if (!bluetooth) return false;
  if (enter) result = static_cast<std::int32_t>(bluetooth->enter_pairing_mode());
  if (clearAll) result = static_cast<std::int32_t>(bluetooth->clear_pairing_list(true));
  if (clearUnlocked) {
    // The argument separates this key from those in pairingClearKeys, which pass true. Entries can
    // remain afterwards, so the stored list is read again.
    result = static_cast<std::int32_t>(bluetooth->clear_pairing_list(false));
    log("HandlePairingAction", "Clear pairing list status" + std::to_string(result));
    refreshPairingList(headset);
  }
  return true;
}

// Rereads only the pairing list and merges it into headset->configs, leaving the other stored
// features alone.
void CDevBridge::refreshPairingList(std::shared_ptr<CHeadsetInfo> headset) {
  auto configs = DeviceConfiguration::ConvertJsonInConfiguration(StringUtil::parseStringInJson(headset->configs));
  auto fresh = getDeviceConfig(headset, {"Pairing_List_Handling_Duplex_BT"});
  m_settings.updateConfigurations(fresh, configs);
  headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(configs);
}

// Carries out one request on a single paired device. The request is JSON with the text fields
// OpCode (LOCK, UNLOCK or DELETE) and BdAddr; another OpCode leaves the result at kGenericFailure.
std::int32_t CDevBridge::HandlePairingList(std::shared_ptr<dci::Device> device, const std::string& request,
                                           std::shared_ptr<CHeadsetInfo> headset) {
  std::int32_t result = kGenericFailure;
  const auto bluetooth = device->get_bluetooth_interface();
  if (!bluetooth) return result;
  try {
    const auto v = StringUtil::parseStringInJson(request);
    std::string opCode, address;
    // A missing field leaves its string empty. A field that is not text makes as_string throw a
    // json_exception, which ends the request with kGenericFailure before the device is changed.
    if (v.is_object() && v.has_field("OpCode")) opCode = v.at("OpCode").as_string();
    if (v.is_object() && v.has_field("BdAddr")) address = v.at("BdAddr").as_string();
    dci::pairing_list_t list;
    bluetooth->get_pairing_list(list);
    dci::bdaddr_t chosen{};
    std::string lastText;
    for (const auto& entry : list.devices) {
      // Addresses are compared as text, so BdAddr has to be written exactly as format_bd_address
      // writes it, separators and letter case included.
      lastText = dci::format_bd_address(entry.address);
      if (lastText == address) {
        chosen = entry.address;
        break;
      }
    }
    if (opCode == "LOCK") result = static_cast<std::int32_t>(bluetooth->lock_device(chosen));
    if (opCode == "UNLOCK") result = static_cast<std::int32_t>(bluetooth->unlock_device(chosen));
    if (opCode == "DELETE") result = static_cast<std::int32_t>(bluetooth->delete_device(chosen));
    log("HandlePairingList", "Action:" + opCode + " Bdaddr:" + lastText);
    // Done after the operation so that the stored list reflects the device, whether or not the
    // operation succeeded.
    refreshPairingList(headset);
  } catch (const web::json::json_exception& e) {
    log("HandlePairingList", e.what(), kLogException);
  }
  return result;
}

// --- camera ---

std::string CDevBridge::ResetVideoDeviceConfiguration(std::shared_ptr<CHeadsetInfo> headset,
                                                      const std::vector<std::string>& featureNames) {
  // Resets the camera and returns the headset with freshly read values as JSON. If the reset is
  // refused, the plain reason is returned instead; an unknown or not ready device gives an empty
  // string.
  constexpr const char* op = "ResetVideoDeviceConfiguration";
  std::string resultText;
  std::string reason;
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr");
    return resultText;
  }
  const auto device = info->device;
  if (!device) return resultText;
  try {
    const auto l = listener();
    std::int32_t state = 0;
    if (!l || !l->checkDeviceState(device, state) || state != static_cast<std::int32_t>(device_state_e::Normal)) {
      return resultText;
    }
    if (!device->supports_settings() || !device->create_settings_interface()) return resultText;
    DeviceConfiguration reset;
    // The reset is an action whose key and value have the same name, so it can go through
    // IsFeatureValueSet like other requests.
    reset.FeatureName = "Reset_All_Settings_Irvonne";
    reset.FeatureValue = "Reset_All_Settings_Irvonne";
    if (IsFeatureValueSet(device, reset, reason, headset) != 0) {
      resultText = reason;
      return resultText;
    }
    auto read = getDeviceConfig(headset, featureNames);
    // Replaces the stored configuration as a whole, where SetDeviceConfiguration merges.
    // featureNames must therefore list each feature that headset->configs should still contain.
    headset->configs = DeviceConfiguration::ConvertConfigVectorToJsonString(read);
    IPC_ConfigurationSetInfo out;
    out.HeadSet = CHeadsetInfo::ConvertHeadsetInfoToString(headset);
    out.Reason = resultText;
    return IPC_ConfigurationSetInfo::ToJsonString(out);
  } catch (const dci::dci_exception& e) {
    log(op, "=== Could not retrieve device settings because of a DCI exception: " + bridge::describe(e), kLogException);
    return resultText;
  }
}

// Moves the camera by a relative step, or puts zoom, pan and tilt back to their defaults for the
// name "resetZoom", in which case value is ignored.
std::int32_t CDevBridge::ApplyPanTiltConfig(const std::string& serial, const std::string& name,
                                            const std::string& value) {
  constexpr const char* op = "ApplyPanTiltConfig";
  std::int32_t result = kGenericFailure;
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(serial);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr", kLogError);
    return result;
  }
  if (!info->device) {
    log(op, "l_hDevice is nullptr", kLogError);
    return result;
  }
  std::shared_ptr<dci::DeviceSettings> settings;
  if (info->device->supports_settings()) settings = info->device->create_settings_interface();
  if (!settings) {
    log(op, "l_hSettings is nullptr", kLogError);
    return result;
  }
  try {
    if (name == "resetZoom") {
      ResetManualSetting(result, settings);
    } else {
      const std::map<std::string, std::int32_t> panTilt = {
          {"Pan", static_cast<std::int32_t>(dci::device_feature_e::PanRelative)},
          {"Tilt", static_cast<std::int32_t>(dci::device_feature_e::TiltRelative)}};
      const auto it = panTilt.find(name);
      const std::int32_t feature = it == panTilt.end() ? 0 : it->second;
      // Signed, so "-5" steps the opposite way to "5". Text that is no number, or one too large
      // for int, ends in kGenericFailure through the catch blocks, with nothing sent.
      const int n = std::stoi(value);
      result = setDeviceFeature(feature, dci::video_value_t{n, false}, settings);
      if (result == 0) {
        // The values read are not used, and their codes go into a separate variable so that a
        // failed read cannot replace the result of the move.
        std::int32_t ignored = 0;
        DCIUtil::getDeviceSetting(*settings, static_cast<std::int32_t>(dci::device_feature_e::PanAbsolute), &ignored);
        DCIUtil::getDeviceSetting(*settings, static_cast<std::int32_t>(dci::device_feature_e::TiltAbsolute), &ignored);
      }
    }
  } catch (const std::invalid_argument& e) {
    log(op, e.what(), kLogException);
    return kGenericFailure;
  } catch (const std::out_of_range& e) {
    log(op, e.what(), kLogException);
    return kGenericFailure;
  }
  log(op, "Status of Apply config for " + name + ":" + std::to_string(result));
  return result;
}

// Writes the library's own default for each of these keys. result is both input and output: a
// feature with neither a range nor a default leaves it untouched, so the caller's initial
// kGenericFailure survives if no write takes place.
void CDevBridge::ResetManualSetting(std::int32_t& result, std::shared_ptr<dci::DeviceSettings> settings) {
  for (const char* key : {"Zoom_Factor", "Pan_Absoulte_Video", "Tilt_Absoulte_Video", "Zoom_Absolute_Irvonne"}) {
    const auto feature = DCIUtil::getFeatureIdFromName(key);
    dci::feature_description_t description;
    settings->get_feature_properties(static_cast<dci::device_feature_e>(feature), description);
    const auto& p = description.properties;
    // A range supplies a numeric default, default_value a named one. When a feature has both, both
    // are written and the code of the second counts.
    if (p.range) result = setDeviceFeature(feature, dci::video_value_t{p.range->default_val, false}, settings);
    if (p.default_value) result = setDeviceFeature(feature, *p.default_value, settings);
    if (result != 0) {
      log("ResetManualSetting", std::string("Setting applied failed while Reset Manual setting for featurname : ") + key);
    }
  }
}

// Stores the range text in the configuration and raises enableAdvancedMenu when the value differs
// from its default. It never lowers the flag, so the order of the features does not matter.
void CDevBridge::CheckAndUpdateFeatureRanges(std::shared_ptr<CHeadsetInfo> headset, DeviceConfiguration& config,
                                             const dci::feature_properties_t& properties) {
  if (config.FeatureName.find("White_Balance_Mode_Irvonne") != std::string::npos ||
      config.FeatureName.find("White_Balance_Mode_Video") != std::string::npos) {
    log("CheckAndUpdateFeatureRanges", "returning for White_Balance_Mode_Irvonne or White_Balance_Mode_Video feature ");
    return;
  }
  if (properties.range) {
    config.Properties = buildRangeProperties(*properties.range);
    // A feature that belongs to a preset is not judged by itself; getPresetConfig decides through
    // custom whether the preset deviates.
    if (CPresets::associatedPreset(config.FeatureName)) return;
    // A value that is a known name rather than a number cannot be compared with the numeric
    // default.
    if (DCIUtil::getFeatureValueFromName(config.FeatureValue) != 0) return;
    // Compared as text: with a default of 50, "50" leaves the flag alone and "60" sets it.
    if (config.FeatureValue != std::to_string(properties.range->default_val)) headset->enableAdvancedMenu = true;
    return;
  }
  if (properties.default_value &&
      DCIUtil::getFeatureValueFromName(config.FeatureValue) != static_cast<std::int32_t>(*properties.default_value)) {
    headset->enableAdvancedMenu = true;
  }
}

// Repairs the red and blue gain before they are read. The two are treated as a pair: if only red
// is out of range, blue is reset too. Note that this makes getDeviceConfig, otherwise a read,
// write to the device.
void CDevBridge::SetGainDefaultValue(std::shared_ptr<CHeadsetInfo> headset, const std::vector<std::string>& names) {
  constexpr const char* op = "SetGainDefaultValue";
  const char* red = "Redgain_Tuning_Irvonne";
  const char* blue = "Bluegain_Tuning_Irvonne";
  // Acts only when both gains are wanted, so a request for one of them changes nothing on the
  // device.
  if (std::find(names.begin(), names.end(), red) == names.end() ||
      std::find(names.begin(), names.end(), blue) == names.end()) {
    log(op, "RG and BG not in list - return");
    return;
  }
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr");
    return;
  }
  if (!info->device) {
    log(op, "hDevice is nullptr");
    return;
  }
  std::shared_ptr<dci::DeviceSettings> settings = info->device->create_settings_interface();
  if (!settings) {
    log(op, "f_hDeviceSetting is nullptr");
    return;
  }
  std::int32_t result = kGenericFailure;
  const auto redValue = m_settings.getFeatureValue(info->device, red, headset, result);
  // Without a reliable reading of both gains nothing is reset, since a failed read says nothing
  // about the range.
  if (result != 0) {
    log(op, "Unable to get the red gain value");
    return;
  }
  const auto blueValue = m_settings.getFeatureValue(info->device, blue, headset, result);
  if (result != 0) {
    log(op, "Unable to get the blue gain value");
    return;
  }
  log(op, "rgfeaturevalue is " + redValue);
  log(op, "bgfeaturevalue is " + blueValue);
  if (!isGainValueOutOfRange(redValue) && !isGainValueOutOfRange(blueValue)) {
    log(op, "Both RG and BG are in range");
    return;
  }
  for (const char* key : {red, blue}) {
    const auto feature = static_cast<dci::device_feature_e>(DCIUtil::getFeatureIdFromName(key));
    dci::feature_description_t description;
    settings->get_feature_properties(feature, description);
    // Without a range there is no default to write, so this gain is skipped and the other is still
    // handled.
    if (!description.properties.range) continue;
    dci::device_setting_t setting;
    setting.feature = feature;
    setting.value = dci::video_value_t{description.properties.range->default_val, false};
    if (settings->set_setting(setting) == result_e::Success) log(op, std::string("Set default for ") + key);
  }
}

// --- firmware updates ---

std::int32_t CDevBridge::GetUpdateComponentType(const std::string& componentProductName,
                                                const std::string& serialNumber,
                                                const std::string& voicePromptLanguage,
                                                const std::int32_t* deviceState) {
  // The language decides first: if it maps to a value, its component type is returned and the
  // registry is not asked. Otherwise the component is looked up by name. The answer 0 means that
  // none was found, and getUpdateCapabilities then does not narrow its check to a type.
  const auto code = DCIUtil::getVoicePromptValueLanguage(voicePromptLanguage);
  if (!code.empty()) return static_cast<std::int32_t>(DCIUtil::getVoicePromptComponentType(code));
  const auto registry = dciDeviceDetails::getInstance();
  // When no serial number is given, the product name serves as the registry key.
  const auto info = registry->getDeviceInfoBySerialNum(serialNumber.empty() ? componentProductName : serialNumber);
  if (!info) {
    log("GetUpdateComponentType", "DCIDeviceInfo is nullptr");
    return 0;
  }
  const std::int32_t state = deviceState ? *deviceState : 0;
  log("GetUpdateComponentType", "Device state: " + std::to_string(state), kLogException);
  for (const auto& c : registry->componentsOf(*info)) {
    // In recovery a device may report a component without a name, so there an empty name is
    // accepted as a match; in other states the name must be equal.
    if (c.name == componentProductName || (state == static_cast<std::int32_t>(device_state_e::Recovery) && c.name.empty())) {
      log("GetUpdateComponentType",
          "Device ID's are matching and Component Type is" + std::to_string(static_cast<int>(c.type)));
      return static_cast<std::int32_t>(c.type);
    }
  }
  return 0;
}

// Decides for one component whether the update may go ahead, and if so adds the options its kind
// needs. The caller shares one options object between the calls, so entries accumulate. On a
// refusal because of the capabilities, result holds the text for the user; for an unknown device
// it stays as it was.
bool CDevBridge::checkUpdateCapabalities(const std::string& serial, const std::string& kind,
                                         const dci::fw_update_capabilities_t& caps, const dci::component_t& component,
                                         const std::shared_ptr<dci::fw_update_options_t>& options, std::string& result,
                                         std::int32_t updateComponentType) {
  constexpr const char* op = "checkUpdateCapabalities";
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(serial);
  if (!info || !info->device) {
    log(op, "DCIDeviceInfo is nullptr");
    return false;
  }
  const auto product = info->device->get_product_name();
  log(op, "*UpdateMode " + kind);
  // The same two modes count as background capable in updateHSDetails, where they set
  // isOTAUpgradeSupported; keep the two tests alike.
  const bool background = caps.background_update_mode == 1 || caps.background_update_mode == 2;
  log(op, "*** Device " + product + " component " + component.name +
              (background ? "supports background update." : "supports immediate updates only."));
  if (caps.requires_manual_reconnect) {
    log(op, "*** Device will require manual disconnect and re-connect and the device is " + product);
    // Kept under the serial less its first character, with the flag false, so the
    // refusal in UpdateFirmware never meets it.
    std::lock_guard lock(mutex_);
    m_mapReconnectRequired.emplace(serial.empty() ? serial : serial.substr(1), false);
  }
  const auto type = static_cast<std::int32_t>(component.type);
  // The refusals are tested in this order and the first that applies supplies the text, so a
  // device with several obstacles reports only one at a time.
  if (caps.requires_legacy_tool) {
    log(op, "*** Device requires legacy Ulvorlink for Windows and the device is " + product);
    result = "Update failed, Device requires legacy Ulvorlink for Windows";
    return false;
  }
  if (caps.charging_only_mode) {
    log(op, "*** Device is in charging-only mode and requires manual power-on, cannot be updated right now and the device is " +
                product);
    result = "Update failed, Device is in charging-only mode and requires manual power-on";
    return false;
  }
  if (caps.requires_usb_connection) {
    log(op, "*** Device requires USB connection, cannot be updated right now and the device is " + product);
    result = "Update failed, Device requires USB connection";
    return false;
  }
  // Docking matters only for an active component of one of these three types. The result here is a
  // key rather than a sentence, unlike the refusals above.
  if (caps.requires_docking && (type == 200 || type == 201 || type == 202) && component.is_active) {
    log(op, "*** Device requires headset to be docked on cradle, cannot be updated right now and the device is " + product);
    result = "Headset_not_docked";
    return false;
  }
  using F = dci::fw_update_feature_e;
  using V = dci::fw_update_value_e;
  auto& fv = options->feature_values;
  const bool vpType = is_voice_prompt_component(static_cast<dci::component_type_e>(updateComponentType));
  // Kinds not listed here add nothing and use the library's defaults. That also holds for
  // Download_Ota on a device without background support, and for Local when the component is no
  // voice prompt.
  if (kind == "VPConfigUpdate") {
    fv.emplace_back(F::WhenToActivate, V::ActivateNow);
    fv.emplace_back(F::BackgroundUpdate, V::PerformBackgroundUpdate);
    fv.emplace_back(F::CanSkipComponents, V::OnlyUpdateSelected);
    options->update_component = static_cast<dci::component_type_e>(updateComponentType);
  } else if (kind == "Download_Ota" && background) {
    fv.emplace_back(F::BackgroundUpdate, V::PerformBackgroundUpdate);
    // The download only places the firmware on the device; switching to it is left to a later
    // Activate_Ota request, which uses ActivateNowResumed.
    fv.emplace_back(F::WhenToActivate, V::ActivateManually);
  } else if (kind == "Activate_Ota") {
    fv.emplace_back(F::BackgroundUpdate, V::PerformBackgroundUpdate);
    fv.emplace_back(F::WhenToActivate, V::ActivateNowResumed);
  } else if (kind == "Local" && vpType) {
    fv.emplace_back(F::CanSkipComponents, V::OnlyUpdateSelected);
    options->update_component = static_cast<dci::component_type_e>(updateComponentType);
  } else if (kind == "LocalRingtone") {
    fv.emplace_back(F::CanSkipComponents, V::OnlyUpdateSelected);
    options->update_component = dci::component_type_e::Ringtone;
  }
  return true;
}

bool CDevBridge::getUpdateCapabilities(const std::string& serial, const std::string& kind,
                                       const std::shared_ptr<dci::fw_update_options_t>& options, std::string& result,
                                       const FirmwareUpdateDetails& details, const std::string& vendorName,
                                       std::int32_t updateComponentType) {
  // Checks the components the update would touch and stops at the first refusal. Expects
  // UpdateFirmware to have stored the update interface already, as it fetches it through
  // firmwareUpdate().
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(serial);
  if (!info) {
    log("getUpdateCapabilities", "DCIDeviceInfo is nullptr");
    return false;
  }
  try {
    const auto update = firmwareUpdate();
    const auto guid = info->details.product_guid.value_or(std::string());
    const bool vpType = is_voice_prompt_component(static_cast<dci::component_type_e>(updateComponentType));
    const auto components = registry->componentsOf(*info);
    for (const auto& c : components) {
      const auto package = DCIUtil::getComponentPackageName(c, vendorName, guid);
      // A given type narrows the check to that component, except for voice prompts, where the
      // device's other components are checked as well.
      if (updateComponentType != 0 && !vpType && static_cast<std::int32_t>(c.type) != updateComponentType) continue;
      // An empty package list means no restriction; otherwise only components whose package was
      // selected are checked.
      if (!details.packageNames.empty() && details.packageNames.count(package) == 0) continue;
      // Inactive or fixed components have nothing to update and cannot block the rest. Without an
      // update interface nothing is checked here, and UpdateFirmware turns that case down itself.
      if (c.is_active && c.is_upgradable && update) {
        const auto caps = update->get_update_capabilities(c.type);
        if (!checkUpdateCapabalities(serial, kind, caps, c, options, result, updateComponentType)) return false;
      }
    }
    return true;
  } catch (const dci::dci_exception& e) {
    log("getUpdateCapabilities", "*** DCI exception : error: " + bridge::describe(e), kLogException);
    // Capabilities that cannot be read do not forbid the update: the attempt goes on, and the
    // library's answer to it decides.
    return true;
  }
}

bool CDevBridge::UpdateFirmware(std::shared_ptr<DeviceAdapter::AppDeviceInfo> app, const std::string& kind,
                                const FirmwareUpdateDetails& details, std::string& result) {
  // Starts an update and returns true once the device has taken it, not when it is finished;
  // progress reaches the listener passed along. kind selects the bundle and the options. result is
  // filled only by some refusals, so a false return can come with an empty text.
  constexpr const char* op = "UpdateFirmware";
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(app->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr");
    return false;
  }
  const auto device = info->device;
  // details is const, and the source and component type worked out below have to travel with it
  // into the capability check and the folder bundle.
  auto copy = details;
  bool ok = false;
  try {
    if (!device) {
      log(op, "Unable to get device interface");
      return false;
    }
    const auto product = device->get_product_name();
    log(op, connectionLine(device));
    if (reconnectRequired(app->serialNo)) {
      log(op, "*** Device will require manual disconnect and re-connect and the device is " + product);
      result = "Update failed, Requires manual disconnect and connect";
      return false;
    }
    const auto l = listener();
    std::int32_t state = 0;
    if (!l || !l->checkDeviceState(device, state)) return false;
    // The device answers in this state, yet the request is turned down before an update interface
    // is asked for.
    if (state == static_cast<std::int32_t>(device_state_e::LimitedFunctionality)) {
      log(op, "Device has LimitedFunctionality - Ignore FW Update");
      return false;
    }
    if (!device->has_update_capability()) return false;
    auto options = std::make_shared<dci::fw_update_options_t>();
    // The update runs on the library's update thread; the hub's thread returns at once.
    options->asynchronous = true;
    copy.packageSource = kind;
    std::int32_t componentType = 0;
    // The component type is worked out only for voice-prompt requests; for others it stays 0,
    // which means no restriction.
    if (kind == "VPConfigUpdate" || !copy.activeVoicePromptLanguage.empty()) {
      componentType = GetUpdateComponentType(copy.componentProductName, copy.serialNumber,
                                             copy.activeVoicePromptLanguage, &state);
      copy.componentType = componentType;
    }
    std::shared_ptr<dci::FirmwareBundle> bundle;
    // Voice prompts and ringtones come from the single file the caller names. Other kinds search
    // the package folder by model, for which the right device name is essential.
    if (kind == "VPConfigUpdate") {
      bundle = std::make_shared<FirmwareBundleFromFile>(componentType, copy.filePath, copy.currentVoicePromptVersion);
    } else if (kind == "LocalRingtone") {
      bundle = std::make_shared<FirmwareBundleFromFile>(kRingtone, copy.filePath, std::string());
    } else {
      log(op, "Either the Device is legacy recovery or require model override");
      auto name = StringUtil::RemoveManufacturerPrefix(product);
      // In upgrade mode, or when updateHSDetails found that the model must be overridden, the
      // device's own name does not lead to its packages, so the name the app knows is used.
      if (name == kUpgradeModeName || app->isRequireDeviceModelOverride) name = app->deviceName;
      log(op, "l_strIProduct : " + name);
      bundle = std::make_shared<FirmwareBundleFromFolder>(name, device->get_product_id(), copy, device->get_vendor_name(),
                                                          app->m_strProductGuid);
    }
    const auto update = device->get_fwupdate_interface();
    {
      // Stored before the capability check, which reads it back, and before the update starts, so
      // that StopFirmwareUpdate and StopTracking can cancel it.
      std::lock_guard lock(mutex_);
      m_hFirmwareUpdate = update;
    }
    ok = getUpdateCapabilities(app->serialNo, kind, options, result, copy, device->get_vendor_name(), componentType);
    if (!ok) return false;
    if (!update || !l) {
      log(op, "Unable to get device interface");
      return false;
    }
    const auto handed = update->update_firmware_from_bundle(bundle, options, l);
    if (handed != result_e::Success) {
      log(op, "The device did not take the update, result: " + std::to_string(static_cast<int>(handed)), kLogError);
      return false;
    }
    // Recorded only after the device has accepted the update. Other kinds write 0, which removes
    // the mark an earlier background download may have left.
    registry->setDeviceProperty(device, kBackgroundDownload, kind == "Download_Ota" ? 1 : 0);
    return true;
  } catch (const dci::dci_exception& e) {
    log(op, "*** Device  Firmware update terminated due to a DCI exception: error: " + bridge::describe(e), kLogException);
    return false;
  }
}

std::vector<std::string> CDevBridge::GetUpdateComponents(std::shared_ptr<DeviceAdapter::AppDeviceInfo> app,
                                                         std::string& deviceId) {
  // Lists the ids whose firmware is to be looked up, taken from the device or, if it has no
  // components, from its parent. The set removes duplicates and sorts them. deviceId tells the
  // caller whose ids they are.
  constexpr const char* op = "GetUpdateComponents";
  deviceId = app->deviceId;
  // The id to report when the parent's components are used; a device without a base id stands for
  // itself.
  const auto base = app->baseDeviceId.empty() ? app->deviceId : app->baseDeviceId;
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(app->serialNo);
  if (!info) {
    log(op, "DCIDeviceInfo is nullptr");
    return {};
  }
  std::set<std::string> ids;
  // As soon as the device has components of its own the parent is not consulted, even if all of
  // them are voice prompts and the list comes out empty.
  if (const auto components = registry->componentsOf(*info); !components.empty()) {
    for (const auto& c : components) {
      // A component that names no id is the device's own: a device in legacy DFU mode has
      // no serial number to name it by.
      if (!is_voice_prompt_component(c.type)) ids.insert(c.id.empty() ? app->deviceId : c.id);
    }
    log(op, "Successfuly got update components list");
    return {ids.begin(), ids.end()};
  }
  const std::shared_ptr<dci::Device> parent = info->device ? info->device->get_parent_device() : nullptr;
  if (!parent) {
    log(op, "Unable to get parent device instance");
    return {};
  }
  if (const auto parentInfo = registry->getDeviceInfoBySerialNum(registry->getDeviceSerialNum(parent))) {
    for (const auto& c : registry->componentsOf(*parentInfo)) {
      if (is_voice_prompt_component(c.type)) continue;
      ids.insert(c.id);
      // Changed only when the parent contributes at least one id; otherwise deviceId stays the
      // device's own.
      deviceId = base;
    }
  }
  return {ids.begin(), ids.end()};
}

bool CDevBridge::StopFirmwareUpdate() {
  const auto update = firmwareUpdate();
  if (!update) {
    log("StopFirmwareUpdate", " no firmware update in progress.", kLogWarn);
    return false;
  }
  // The stored object outlives its update, so a finished one is recognised here and reported as
  // false rather than cancelled.
  if (!update->is_update_running()) {
    log("StopFirmwareUpdate", " firmware update cannot be stopped.", kLogWarn);
    return false;
  }
  return update->cancel_update() == result_e::Success;
}

// Copies what the device's components can do into the app's record: background update, library
// support, model override and voice prompts. Returns 0 when done. On kGenericFailure, fields set
// before the failure keep their new values.
std::int32_t CDevBridge::updateHSDetails(std::shared_ptr<DeviceAdapter::AppDeviceInfo> app) {
  constexpr const char* op = "updateHSDetails";
  const auto registry = dciDeviceDetails::getInstance();
  const auto info = registry->getDeviceInfoBySerialNum(app->serialNo);
  if (!info || !info->device) {
    log(op, app->deviceName + " is not available in map, returning");
    return kGenericFailure;
  }
  const auto device = info->device;
  try {
    const auto state = device->get_device_state();
    // A missing update capability is tolerated for inaccessible or removed devices, which cannot
    // be expected to report one; other devices are left out.
    if (!device->has_update_capability() && state != device_state_e::Inaccessible && state != device_state_e::Removed) {
      log(op, "fw_update interface is not supported");
      return kGenericFailure;
    }
    const auto update = device->get_fwupdate_interface();
    const auto components = registry->componentsOf(*info);
    std::string vpVersion;
    for (const auto& c : components) {
      const std::shared_ptr<dci::Device> parent = device->get_parent_device();
      // While the parent is in maintenance the child's capabilities are not available, so the
      // method gives up instead of recording wrong flags. It has to be called again once the
      // parent is back to normal.
      if (parent && parent->get_device_state() == device_state_e::Maintenance) {
        log(op, device->get_product_name() + " parent Device " + parent->get_product_name() + " is in maintanance mode ",
            kLogWarn);
        log(op, device->get_product_name() +
                    " update_capabilities are not available so it will be handled once parent device is normal",
            kLogWarn);
        return kGenericFailure;
      }
      // Upgradable but not active marks a placeholder entry, whose capabilities would overwrite
      // the flags taken from real components.
      if (!c.is_active && c.is_upgradable) {
        log(op, "Component seems to be having dummy data so ignoring");
        continue;
      }
      if (!update) continue;
      const auto caps = update->get_update_capabilities(c.type);
      const auto type = std::to_string(static_cast<int>(c.type));
      log(op, "Component : " + type + " Details :" + "Device_Name : " + app->deviceName + " Component type : " + type +
                  " Component ID : " + c.name + " Component version : " + c.version +
                  " Component Is Active : " + (c.is_active ? "1" : "0") +
                  " Component Is Upgradable : " + (c.is_upgradable ? "1" : "0"));
      // Written anew for each component examined, as is the model override below, so the last one
      // examined determines both.
      app->isOTAUpgradeSupported = caps.background_update_mode == 1 || caps.background_update_mode == 2;
      const bool vp = is_voice_prompt_component(c.type);
      // All conditions together mean that only the legacy tool can update this component. The flag
      // is only ever cleared here, so it must hold its starting value before the call.
      if (!vp && c.type != dci::component_type_e::Unknown && c.type != dci::component_type_e::Ringtone &&
          !c.is_upgradable && !caps.can_be_updated_now && caps.requires_legacy_tool) {
        app->isDCISupported = false;
        log(op, "m_bIsDCISupported  component set FALSE");
      }
      if (vp && c.is_active && c.is_upgradable) {
        // Held back until the end, because the version is recorded only if the device can also
        // report its current language.
        vpVersion = c.version;
        app->isVoicePromptSupported = true;
      }
      app->isRequireDeviceModelOverride = caps.recovery_mode_update;
      log(op, std::string("m_bIsRequireDeviceModelOverride  component set :") +
                  (app->isRequireDeviceModelOverride ? "1" : "0"));
    }
    if (device->supports_settings() && app->m_deviceState != 3) {
      if (auto settings = device->create_settings_interface()) {
        dci::device_setting_t language;
        language.feature = dci::device_feature_e::CurrentLanguage;
        // Both support and a successful read are needed; a device that has the feature but cannot
        // answer counts as having no voice prompts, and VpVersion stays unchanged.
        if (settings->is_feature_supported(language.feature) == result_e::Success &&
            settings->get_setting(language) == result_e::Success) {
          app->VpVersion = vpVersion;
        } else {
          log(op, "*** Device " + device->get_product_name() + " does not support voice prompts");
        }
      }
    }
    return 0;
  } catch (const dci::dci_exception& e) {
    log(op, "DCI exception " + bridge::describe(e), kLogException);
    return kGenericFailure;
  }
}

// After a voice-prompt update the device's language setting is read again and the
// headset's voice-prompt record rebuilt from it.
std::int32_t CDevBridge::refreshDeviceDetailsAfterVPUpdate(std::shared_ptr<CHeadsetInfo> headset) {
  constexpr const char* op = "refreshDeviceDetailsAfterVPUpdate";
  if (!headset || !headset->device) return kGenericFailure;
  const auto info = dciDeviceDetails::getInstance()->getDeviceInfoBySerialNum(headset->device->serialNo);
  if (!info || !info->device) return kGenericFailure;
  constexpr auto kLanguage = dci::device_feature_e::CurrentLanguage;
  try {
    if (info->device->supports_settings()) {
      const auto settings = info->device->create_settings_interface();
      // A missing interface ends the refresh, while a device that does not support settings at all
      // skips this block and has its record rebuilt from the stored language.
      if (!settings) {
        log(op, " create_settings_interface returned nullptr", kLogWarn);
        return kGenericFailure;
      }
      dci::device_setting_t setting;
      setting.feature = kLanguage;
      if (settings->is_feature_supported(kLanguage) == dci::result_e::Success &&
          settings->get_setting(setting) == dci::result_e::Success) {
        // A value of another type is ignored, so VpLanguage keeps what the record held.
        if (const auto* value = std::get_if<dci::feature_value_e>(&setting.value)) {
          headset->device->VpLanguage = DCIUtil::getLanguageName(*value);
        }
      }
    }
  } catch (const dci::dci_exception& e) {
    // A language that cannot be read leaves the one the record holds; the record is
    // still rebuilt from it.
    log(op, "DCI exception " + bridge::describe(e), kLogException);
  }
  // The member can be empty if the constructor was cut short by an exception, so the factory is
  // asked again.
  const auto helper = m_hDataHelper ? m_hDataHelper : AppSettingsFactory::getDataHelper();
  if (!helper) return kGenericFailure;
  const auto key = helper->GetProductKey(headset->device->deviceName, headset->device->productId,
                                         headset->device->m_strProductGuid);
  // A product without a language setting of its own leaves its settings text as it was;
  // its voice-prompt details are refreshed all the same.
  const auto name = DCIUtil::getProductFeatureName(static_cast<std::int32_t>(kLanguage), key);
  // Goes from the language name to its value code and on to the name that this product's feature
  // uses for it, the form in which the settings text stores values.
  const auto value = DCIUtil::getFeatureValueName(
      static_cast<std::int32_t>(voice_prompt_value_of_language(headset->device->VpLanguage)), name);
  updateVoicePromptLanguageConfig(name, value, headset);
  return 0;
}

}  // namespace ulvor::ulvorlink
