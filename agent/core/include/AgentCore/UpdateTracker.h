#pragma once
// The firmware updates the agent has in hand: the update list the UI ordered, the forced
// updates, the run in progress and a paired device's wait for USB, with the flag that a
// device is being updated. One object per agent core, held by the core and by its update
// and configuration flows; any thread. Callers hold `mutex` around their reads and edits
// of the records, or use the locked copies below.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AgentCore/CloudRecords.h"

namespace ulvor::ulvorlink {

// The firmware update in progress as the configuration pipeline asks about it: the
// device text of the update and the serial numbers of the devices it covers.
struct CurrentUpdateRecord {
  std::string deviceText;
  std::vector<std::string> devices;
  // The device that takes the update and the version it goes to.
  std::string deviceId{};
  std::string newVersion{};
};

class UpdateTracker {
 public:
  std::mutex mutex;  // guards the four records below
  std::vector<IPC_UpdateVariables> list;
  std::vector<std::string> forced;  // device ids with a forced update
  std::optional<CurrentUpdateRecord> current;
  std::shared_ptr<USBPairedUpdate> paired;
  std::atomic<bool> deviceUpdating{false};

  // Locked copies and stores of one record.
  std::vector<std::string> forcedList() {
    std::lock_guard lock(mutex);
    return forced;
  }
  void setForcedList(std::vector<std::string> deviceIds) {
    std::lock_guard lock(mutex);
    forced = std::move(deviceIds);
  }
  void setCurrent(std::optional<CurrentUpdateRecord> record) {
    std::lock_guard lock(mutex);
    current = std::move(record);
  }
  // Empty when no paired device waits.
  std::shared_ptr<USBPairedUpdate> pairedCopy() {
    std::lock_guard lock(mutex);
    return paired ? std::make_shared<USBPairedUpdate>(*paired) : nullptr;
  }
  void setPaired(std::shared_ptr<USBPairedUpdate> record) {
    std::lock_guard lock(mutex);
    paired = std::move(record);
  }
};

}  // namespace ulvor::ulvorlink
