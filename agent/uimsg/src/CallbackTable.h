#pragma once
// How each agent UI callback id becomes a frame, and the translation tables of the
// update frames.
#include <map>

namespace ulvor::ulvorlink::uimsg {

enum class CallbackKind {
  None,             // nothing is sent
  UpdateSuccess,    // the update success frame with its object
  UpdateFailure,    // the update failure frame with its object
  UpdateProgress,   // the update progress frame with its object
  ProgressData,     // the progress map's MessageID, data parsed as JSON
  ProgressEmpty,    // the progress map's MessageID, {}
  DeviceDetails,    // the device details frame
  ShutdownDone,     // nothing sent: the agent has shut down
  ForceUpdate,      // the forced-update details
  DeviceIdObject,   // {"DeviceID": data}
  EmptyObject,      // {}
  StateObject,      // {"State": value1}
  UserSetObject,    // {"UserSet": value1, "DeviceID": data}
  ToggleStatus,     // {"Status": value1}
  UiElementStatus,  // {"Status": value1, "DeviceID": [parts of data]}
  RawData,          // data parsed as JSON; no "Data" when empty
  NoticeEmpty,      // MessageType 0, {}
};

CallbackKind callbackKind(int id);

// A look-up gives the entry's value, 0 for an id the table does not hold.
int updateSuccessType(int id);
int updateFailureType(int id);
int updateProgressEvent(int id);

}  // namespace ulvor::ulvorlink::uimsg
