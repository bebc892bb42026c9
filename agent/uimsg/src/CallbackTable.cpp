/*
 * Sorts an agent callback id into the kind of frame it becomes and translates it into the number
 * that frame carries. callbackKind searches the rows and gives the kind that uiCallback switches
 * on; the three look-ups then turn the same id into a type or event number through their own map.
 * Rows and maps are separate tables, so a new update or progress id needs an entry in both.
 * Everything here is constant once initialised, so the look-ups take no lock.
 */
#include "CallbackTable.h"

#include <initializer_list>

#include "AgentCore/UiMessageIds.h"

namespace ulvor::ulvorlink::uimsg {
namespace {

struct Row {
  CallbackKind kind;
  // The list refers to its numbers and does not own them. They last because kRows is initialised
  // in place with static lifetime; a copied Row still points at the numbers of the row it came
  // from.
  std::initializer_list<int> ids;
};

using namespace UIMessageID;

// One row per kind; ids not listed send nothing.
const Row kRows[] = {
    {CallbackKind::UpdateSuccess, {FWUEVT_RUN_FINISHED}},
    {CallbackKind::UpdateFailure,
     {FWUEVT_UPDATE_FAILED, FWUEVT_OTAU_BATTERY_LOW, FWUEVT_VP_NOT_NEWER, FWUEVT_LOCAL_PACKAGE_INVALID,
      FWUEVT_LOCAL_VERSION_INCOMPATIBLE, FWUEVT_DEVICE_BUSY, FWUEVT_UPDATE_FAILED_HASH_MISMATCH,
      FWUEVT_UPDATE_FAILED_MISSING_COMPONENTS, FWUEVT_UPDATE_ALREADY_RUNNING, MSG_IPC_UI_CB_UPDATE_DEVICE_NOT_FOUND}},
    {CallbackKind::UpdateProgress, {FWUEVT_PROGRESS, MSG_IPC_UI_CB_UPDATE_PROGRESS}},
    {CallbackKind::ProgressData, {MSG_IPC_UI_CB_VP_LANGUAGE_CHANGED}},
    {CallbackKind::ProgressEmpty, {MSG_IPC_UI_CB_VP_CONFIG_FAIL}},
    {CallbackKind::DeviceDetails, {MSG_IPC_UI_CB_REFRESH_UI}},
    {CallbackKind::ShutdownDone, {MSG_IPC_UI_CB_SHUTDOWN_DONE}},
    {CallbackKind::ForceUpdate, {MSG_IPC_UI_CB_UPDATE_AVAILABLE_FORCE, MSG_IPC_UI_CB_AGENT_UPDATE_AVAILABLE_FORCE}},
    {CallbackKind::DeviceIdObject,
     {MSG_IPC_UI_CB_PAIRED_WAITS_FOR_USB, MSG_IPC_UI_CB_PAIRED_WAITS_FOR_DOCK, MSG_IPC_UI_CB_UNSUPPORTED_REMOVED}},
    {CallbackKind::EmptyObject, {MSG_IPC_UI_CB_FORCED_UPDATE_REMOVED, MSG_IPC_UI_CB_UPDATE_RUNNING,
                                 MSG_IPC_UI_CB_UPDATE_AVAILABLE,      MSG_IPC_UI_CB_NO_UPDATE,
                                 MSG_IPC_UI_CB_EMPTY_NOTICE,          MSG_IPC_UI_CB_CONFIG_SAVED,
                                 MSG_IPC_UI_CB_CONFIG_NOT_SAVED,      MSG_IPC_UI_CB_RECOVERY_MANY,
                                 MSG_IPC_UI_CB_RECOVERY_ONLY,         MSG_IPC_UI_CB_RECOVERY_REMOVED,
                                 MSG_IPC_UI_CB_VP_VERSION_NOT_FOUND,  MSG_IPC_UI_CB_DEVICE_IN_CALL,
                                 MSG_IPC_UI_CB_HEARTBEAT_RESULT,      MSG_IPC_UI_CB_BUNDLE_INVALID,
                                 MSG_IPC_UI_CB_CLOUD_UNREACHABLE,     MSG_IPC_UI_CB_UPDATE_IN_PROGRESS,
                                 MSG_IPC_UI_CB_UPGRADE_NOTICE,        MSG_IPC_UI_CB_AGENT_DETAILS,
                                 MSG_IPC_UI_CB_FLOATING_MENU,         MSG_IPC_UI_CB_OTHER_NOTICE}},
    {CallbackKind::StateObject, {MSG_IPC_UI_CB_CONFIG_RESET, MSG_IPC_UI_CB_CONFIG_APPLIED}},
    {CallbackKind::UserSetObject, {MSG_IPC_UI_CB_UPDATE_VALUE}},
    {CallbackKind::ToggleStatus, {MSG_IPC_UI_CB_PAIRING_LIST_RESULT}},
    {CallbackKind::UiElementStatus, {MSG_IPC_UI_CB_PROGRESS_BAR, MSG_IPC_UI_CB_BACKGROUND_UPDATE}},
    {CallbackKind::RawData,
     {MSG_IPC_UI_CB_UPDATE_LIST, MSG_IPC_UI_CB_JUNK_SERIAL_NUMBER, MSG_IPC_UI_CB_DOWNLOAD_FILES,
      MSG_IPC_UI_CB_DEVICE_NOT_SUPPORTED, MSG_IPC_UI_CB_DEVICE_NEEDS_UPGRADE, MSG_IPC_UI_CB_DEVENUM_DONE,
      MSG_IPC_UI_CB_CC_READY, MSG_IPC_UI_CB_CC_STATE, MSG_IPC_UI_CB_DIRECTORY_QUERY, MSG_IPC_UI_CB_CURRENT_UPDATE,
      MSG_IPC_UI_CB_MUTE_NOTIFICATION, MSG_IPC_UI_CB_MULTIPLE_CAMERAS, MSG_IPC_UI_CB_VIDEO_SETTINGS,
      MSG_IPC_UI_CB_BATTERY_STATUS, MSG_IPC_UI_CB_BATTERY_INFO}},
    {CallbackKind::NoticeEmpty, {MSG_IPC_UI_CB_SEND_LOGS, MSG_IPC_UI_CB_REQUEST_DATA}},
};

// The update frames' type and event numbers (the frame's own wire values) by callback id.
const std::map<int, int> kUpdateSuccessTypeMap = {{FWUEVT_RUN_FINISHED, 1}};
// The value becomes "UpdateFailureType" in the frame's object: FWUEVT_DEVICE_BUSY gives 14, for
// example.
const std::map<int, int> kUpdateFailureTypeMap = {
    {FWUEVT_UPDATE_FAILED, 4},
    {FWUEVT_OTAU_BATTERY_LOW, 12},
    {FWUEVT_VP_NOT_NEWER, 11},
    {FWUEVT_LOCAL_PACKAGE_INVALID, 1},
    {FWUEVT_LOCAL_VERSION_INCOMPATIBLE, 13},
    {FWUEVT_DEVICE_BUSY, 14},
    {FWUEVT_UPDATE_FAILED_HASH_MISMATCH, 15},
    {FWUEVT_UPDATE_FAILED_MISSING_COMPONENTS, 16},
    {FWUEVT_UPDATE_ALREADY_RUNNING, 17},
    {MSG_IPC_UI_UPDATE_FAILURE, 2},
};
// Serves three kinds. For UpdateProgress the value goes into the object as "UpdateProgressEvent";
// for ProgressData and ProgressEmpty it is the frame's MessageID itself, so
// MSG_IPC_UI_CB_VP_LANGUAGE_CHANGED goes out under 23 and not under its own id.
const std::map<int, int> kUpdateProgressEventMap = {{FWUEVT_PROGRESS, 19},
                                                    {MSG_IPC_UI_CB_UPDATE_PROGRESS, 1},
                                                    {MSG_IPC_UI_CB_VP_LANGUAGE_CHANGED, 23},
                                                    {MSG_IPC_UI_CB_VP_CONFIG_FAIL, 24}};

// Since 0 stands for an id that is not held, a table entry with the value 0 could not be told from
// a missing one.
int lookUp(const std::map<int, int>& table, int id) {
  const auto it = table.find(id);
  return it == table.end() ? 0 : it->second;
}

}  // namespace

// Scans the rows from the top and stops at the first match, so an id listed twice would take the
// kind of the upper row. FWUEVT_DEVICE_BUSY, for example, fails to match the UpdateSuccess row and
// is found in the next one, giving UpdateFailure.
CallbackKind callbackKind(int id) {
  for (const auto& row : kRows)
    for (const int listed : row.ids)
      if (listed == id) return row.kind;
  // An id in no row ends here, and uiCallback then leaves its frame null.
  return CallbackKind::None;
}

int updateSuccessType(int id) { return lookUp(kUpdateSuccessTypeMap, id); }
int updateFailureType(int id) { return lookUp(kUpdateFailureTypeMap, id); }
int updateProgressEvent(int id) { return lookUp(kUpdateProgressEventMap, id); }

}  // namespace ulvor::ulvorlink::uimsg
