#pragma once
// Finds the newest "MSTeams_" log under <USERPROFILE>/AppData/Local/Packages/MSTeams_*/
// LocalCache/Microsoft/MSTeams/Logs and reads it in binary, so every position is a byte
// offset; a carriage return before a line feed is dropped by hand. The file is opened
// and closed on every fetch, so Teams can roll its logs over at any time; it is read only
// when it is a regular file, opened without waiting, and every read is bounded (see the
// limits below), so a log that never ends a line or grows without end costs a pass no
// more than its bounds. No lock of its own: fetches run on the adapter's worker; the
// state map never changes after construction and its records are guarded by the adapter.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "LogHub/ILogHub.h"
#include "TeamsBridge/IMSTeamsLogStatus.h"

namespace ulvor::platform::savefile {
class OpenedKeptFile;
}

namespace talv_sdk::teams_bridge {

class CMSTeamsLogStatus : public IMSTeamsLogStatus {
 public:
  explicit CMSTeamsLogStatus(std::shared_ptr<loghub::ILogHub> logHub);
  ~CMSTeamsLogStatus() override;
  CMSTeamsLogStatus(const CMSTeamsLogStatus&) = delete;
  CMSTeamsLogStatus& operator=(const CMSTeamsLogStatus&) = delete;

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
  // How far back the backward scan looks for the latest presence: Teams writes one at
  // each change and at start, and a log with none in its last 128 MiB (days of Teams'
  // lines) is not read further back.
  static constexpr std::int64_t kScanLimit = 128 * 1024 * 1024;
  // The most a tail pass reads. Teams writes a few kilobytes a second, a call-heavy hour
  // under 20 MB; when more than this was added since the last pass, only the newest part
  // is read and the rest is passed over, so the adapter keeps up with Teams' latest state.
  static constexpr std::int64_t kPassLimit = 32 * 1024 * 1024;
  // The longest line handed on. Teams' entries are a few hundred bytes; a longer line is
  // passed over up to its end, however long it grows, instead of being kept whole.
  static constexpr std::size_t kLineLimit = 64 * 1024;

 private:
  void InitializeStateTables();
  std::string NameOf(const std::string& token) const;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  // Hands a whole line (without its line feed) to the callbacks.
  void HandOn(std::string& line, std::string& presence, bool& keepSearching);

  std::shared_ptr<loghub::ILogHub> m_logHub;
  std::int64_t m_readPosition = 0;
  bool m_initialScanDone = false;
  std::map<std::string, std::string> m_mapPresenceNames;
  SoftphoneStates m_mapSPNameForPresence;
  PresenceCallback m_presenceCallback;
  LogLineCallback m_lineCallback;
  // The tail has read up to m_readPosition inside a line longer than kLineLimit: the
  // next pass passes over the rest of it.
  bool m_passingOverLine = false;
  std::string m_currentLogPath;
  std::unique_ptr<ulvor::platform::savefile::OpenedKeptFile> m_logFile;
};

}  // namespace talv_sdk::teams_bridge
