#pragma once
// The adapter's window on Teams' own log: the newest log file of the user, read from
// the end backwards once for the latest presence, then tail by tail. Every new line
// goes to the two callbacks; each fetch answers with a presence name. Called only on
// the adapter's worker thread, apart from GetSoftphoneStates (see CMSTeamsLogStatus).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "TeamsBridge/SPStateInfo.h"

namespace talv_sdk::teams_bridge {

// (text, presence to fill, keep-searching flag to clear)
using PresenceCallback = std::function<void(const std::string&, std::string&, bool&)>;
using LogLineCallback = std::function<void(std::string_view)>;
using SoftphoneStates = std::map<std::string, std::shared_ptr<SPStateInfo>>;

class IMSTeamsLogStatus {
 public:
  virtual ~IMSTeamsLogStatus() = default;
  virtual std::string FetchSPPresenceFromLogsForTeams() = 0;
  virtual std::string FetchSPPresenceAndCallStatesFromLogsForTeams() = 0;
  virtual void SetPresenceCallback(PresenceCallback callback) = 0;
  virtual void SetLogLineCallback(LogLineCallback callback) = 0;
  virtual const SoftphoneStates& GetSoftphoneStates() const = 0;
  virtual const std::map<std::string, std::string>& GetPresenceNameTable() const = 0;
  virtual bool IsInitialScanDone() const = 0;
};

}  // namespace talv_sdk::teams_bridge
