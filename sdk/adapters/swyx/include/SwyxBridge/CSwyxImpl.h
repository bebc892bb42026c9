#pragma once
// The adapter for SwyxIt! (also sold as NetPhone Client): the one adapter object of the
// process, created by the softphone hub when SwyxIt! is installed, alive until the hub's
// Destroy. Headset commands arrive from the listener on the core's threads and go to
// SwyxIt!'s lines; SwyxIt!'s notifications arrive as tasks on the SDK task executor's
// thread and become core events. The object's state is under one mutex, never held
// across a call to SwyxIt!, the core or the connection; a task that runs after Destroy
// (or once another object is the process's adapter) does nothing.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AdapterCommon/CCallControlLogger.h"
#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/ISPAdapterInterface.h"
#include "SwyxBridge/CSwyxCallControlListener.h"
#include "SwyxBridge/ISwyxConnection.h"
#include "SwyxBridge/ISwyxImpl.h"
#include "platform/talvsdk/CallControl.h"

namespace talv_sdk::swyxbridge {

// SwyxIt!'s line states.
enum SwyxLineState : long {
  PubLSInactive = 0,
  PubLSHookOffInternal = 1,
  PubLSRinging = 3,
  PubLSDialing = 4,
  PubLSAlerting = 5,
  PubLSKnocking = 6,
  PubLSBusy = 7,
  PubLSActive = 8,
  PubLSOnHold = 9,
  PubLSConferenceActive = 10,
  PubLSConferenceOnHold = 11,
  PubLSTerminated = 12,
  PubLSTransferring = 13,
  PubLSDisabled = 14,
};

class CSwyxImpl final : public softphone_hub::ISPAdapterInterface,
                        public internal::ISwyxImpl,
                        public std::enable_shared_from_this<CSwyxImpl> {
 public:
  // The process's adapter object, made on the first call; later calls return it and
  // ignore their arguments.
  static std::shared_ptr<CSwyxImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                   const std::string& version, const std::string& brand,
                                                   std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  // Releases the process's object and ends its connection; a second call does nothing.
  void Destroy() const;
  void ReleaseResources();

  ~CSwyxImpl() override;
  CSwyxImpl(const CSwyxImpl&) = delete;
  CSwyxImpl& operator=(const CSwyxImpl&) = delete;

  void SetPreferredSPStatus(bool preferred) override { m_preferred = preferred; }
  void NotifyDeviceState(const std::string&, const std::string&) override {}
  std::string GetSoftphoneName() override { return m_name; }
  virtual bool GetMuteStatus();

  void UpdateHeadsetDetails(const std::vector<talv::callcontrol::sdk::HeadsetInfoSt>& headsets) override;
  void AcceptCall(long line) override;
  void EndCall(long line) override;
  void HoldCall(long line) override;
  void ResumeCall(long line) override;
  void RejectCall(long line) override;
  void ProcessCallEvents(long line, CLMgr::SwyxLineDetailsRecord* details) override;
  bool MuteCall(bool mute) override;
  void Redial() override;
  bool OffHook() override;

  // The connection hands itself over as soon as it exists, before it first connects, so
  // that the tasks its first connect posts find it.
  void AdoptConnection(std::shared_ptr<internal::ISwyxConnection> connection);

  // Read by the connection for the SwyxIt! plug-in.
  std::string GetHeadsetDetails() const;
  int GetHeadsetCount() const;

  // Tasks the connection posts; they run on the task executor's thread.
  void InformSwyxUpdateLogIn();
  void InformSwyxUpdateLogOut() const;
  void UpdateDNDStatus(bool dnd);
  void OnClientLineManagerSelectionChanged() const;
  void OnClientLineManagerShutDownRequest();
  void OnLineDetailsChanged(long line);
  void OnClientLineManagerWaveDeviceChanged();

 private:
  CSwyxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
            const std::string& brand, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  // The steps of the construction that need the object's own shared reference.
  void Connect(const std::string& version, const std::string& brand);

  enum class LineCommand { Accept, End, Hold, Resume, Reject };
  void RunLineCommand(const char* method, long line, LineCommand command);
  void ProcessOutgoingCall(long line, bool outgoing, CLMgr::BSTR number);
  void ProcessSPConferenceCall(long line);
  // Whether this object is still the process's adapter.
  bool IsLive() const;
  std::shared_ptr<loghub::ILogHub> logger() const;
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  void LogFailedResult(bool ok, const char* method, int line) const;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> events() const;
  std::shared_ptr<internal::ISwyxConnection> connection() const;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> lineManager() const;
  // The connection's line manager, taken anew as the adapter's own.
  std::shared_ptr<internal::ISwyxClientLineMgrPub> refreshLineManager();

  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_preferred{false};
  const std::string m_name;
  mutable std::mutex m_mutex;  // every member below that changes after construction
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<AdapterCommon::CCallControlLogger> m_coreLogger;
  std::unique_ptr<talv::callcontrol::sdk::ICallControlInterface> m_callControl;
  std::shared_ptr<CSwyxCallControlListener> m_listener;
  std::shared_ptr<talv::callcontrol::sdk::ISoftphoneEventHandler> m_events;
  std::shared_ptr<internal::ISwyxConnection> m_connection;
  std::shared_ptr<internal::ISwyxClientLinePub2> m_lineDetailsSource;
  std::shared_ptr<internal::ISwyxClientLinePub> m_commandLine;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> m_lineManager;
  std::shared_ptr<internal::ISwyxClientLinePub> m_selectedLine;
  std::shared_ptr<internal::ISwyxGlobalInterfaceTable> m_interfaceTable;
  CLMgr::BSTR m_lastDialledNumber = nullptr;
  long m_iSelectedLineState = 0;
  std::string m_headsetDetails;
  int m_headsetCount = 0;
  long m_iSelectedLineNumber = 0;
  long m_iNumberOfLines = 0;
  const std::map<int, std::string> m_deviceRoleNames;
};

}  // namespace talv_sdk::swyxbridge
