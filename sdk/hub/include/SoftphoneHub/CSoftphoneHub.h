#pragma once
// The SDK's softphone side: owns the installed-softphone finder and the adapter
// register, carries the default and preferred softphone to the adapters, broadcasts
// headset states, and passes the finder's and the adapters' notifications to the
// core's listener. The core builds one per process (after the log and the executor)
// and calls it from its own threads; the finder and the adapters call the listener
// faces on theirs.
#include <memory>
#include <mutex>
#include <string>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IAdapterFactory.h"
#include "SoftphoneHub/IInstalledSPListener.h"
#include "SoftphoneHub/ISPAdapterListener.h"
#include "SoftphoneHub/ISoftphoneHub.h"
#include "SoftphoneHub/ISoftphoneHubListener.h"
#include "SoftphoneHub/InstalledSPFinder.h"

namespace talv_sdk::softphone_hub {

class CSoftphoneHub : public ISoftphoneHub, public IInstalledSPListener, public ISPAdapterListener {
 public:
  // `ticker` is the finder thread's clock; null means the steady clock.
  CSoftphoneHub(ISoftphoneHubListener& listener, int scanPeriodMs, bool teamsEnabled,
                const SoftphoneTable& softphoneTable, int vsfValue1, std::shared_ptr<loghub::ILogHub> logger,
                int vsfValue2, std::shared_ptr<IScanTicker> ticker = nullptr);
  ~CSoftphoneHub() override;
  CSoftphoneHub(const CSoftphoneHub&) = delete;
  CSoftphoneHub& operator=(const CSoftphoneHub&) = delete;

  void SetDefaultSoftphone(const std::string& name) override;
  std::string GetDefaultSoftphone() override;
  void SetPreferredSoftphone(const std::string& name) override;
  void NotifyDeviceState(const std::string& device, const std::string& state) override;
  SoftphoneList GetInstalledSoftphones() override;
  SoftphoneList GetListedSoftphones() override;
  void ResetSoftphoneHub() override;

  void DefaultSoftphoneConnected() override;
  void InstalledSoftphoneNotice(const std::string& softphoneName, const std::string& notice) override;
  void InstalledSoftphonesChanged() override;

  void NotifyTcpPortChanged(int port) override;
  void UpdateSPLoginStatus(const std::string& name, const std::string& vendor, const std::string& version,
                           bool loggedIn) override;

 private:
  void log(int line, const std::string& function, const std::string& text) const;

  // Copies of the parts, taken under m_partsMutex; no call leaves the hub while it is held.
  std::shared_ptr<loghub::ILogHub> logger() const;
  std::shared_ptr<InstalledSPFinder> finder() const;
  std::shared_ptr<IAdapterFactory> factory() const;

  ISoftphoneHubListener& m_listener;
  // Guarded by a mutex rather than held in atomic<shared_ptr>s, whose lock bit
  // ThreadSanitizer cannot follow.
  mutable std::mutex m_partsMutex;
  std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<InstalledSPFinder> m_finder;
  std::shared_ptr<IAdapterFactory> m_factory;
  std::mutex m_defaultMutex;
  std::string m_defaultName;
};

}  // namespace talv_sdk::softphone_hub
