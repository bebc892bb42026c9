#pragma once
// Finds the newest "MSTeams_" log under <USERPROFILE>/AppData/Local/Packages/MSTeams_*/
// LocalCache/Microsoft/MSTeams/Logs and reads it in binary, so every position is a byte
// offset; a carriage return before a line feed is dropped by hand. The file is opened
// and closed on every fetch, so Teams can roll its logs over at any time. No lock of
// its own: fetches run on the adapter's worker; the state map never changes after
// construction and its records are guarded by the adapter.
#include <cstdint>
#include <fstream>
#include <memory>

#include "LogHub/ILogHub.h"
#include "TeamsBridge/IMSTeamsLogStatus.h"

namespace talv_sdk::teams_bridge {

class CMSTeamsLogStatus : public IMSTeamsLogStatus {
 public:
  explicit CMSTeamsLogStatus(std::shared_ptr<loghub::ILogHub> logHub);

  std::string FetchSPPresenceFromLogsForTeams() override;
  std::string FetchSPPresenceAndCallStatesFromLogsForTeams() override;
  void SetPresenceCallback(PresenceCallback callback) override { m_presenceCallback = std::move(callback); }
  void SetLogLineCallback(LogLineCallback callback) override { m_lineCallback = std::move(callback); }
  const SoftphoneStates& GetSoftphoneStates() const override { return m_mapSPNameForPresence; }
  const std::map<std::string, std::string>& GetPresenceNameTable() const override { return m_mapPresenceNames; }
  bool IsInitialScanDone() const override { return m_initialScanDone; }

  // The newest log file's path, or "" (each failure logged).
  std::string GetMostRecentLogFilePath();
  bool OpenLogFileWithRetry(const std::string& path);

  // How far back the backward scan's blocks and the first tail pass reach.
  static constexpr std::int64_t kWindow = 10000;
  // Both reads stop this many bytes before the end of the file.
  static constexpr std::int64_t kEndMargin = 3;

 private:
  void InitializeStateTables();
  std::string NameOf(const std::string& token) const;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logHub;
  std::int64_t m_readPosition = 0;
  bool m_initialScanDone = false;
  std::map<std::string, std::string> m_mapPresenceNames;
  SoftphoneStates m_mapSPNameForPresence;
  PresenceCallback m_presenceCallback;
  LogLineCallback m_lineCallback;
  std::string m_currentLogPath;
  std::ifstream m_logStream;
};

}  // namespace talv_sdk::teams_bridge
