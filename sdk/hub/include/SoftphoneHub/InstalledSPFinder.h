#pragma once
// Keeps the list of softphones the system knows: those found installed (a scan of the
// installed applications against the core's softphone table, on a thread of its own
// every scan period) and those that logged in through a generic adapter. When a scan
// changes the list it creates or destroys the direct adapters (on the scan thread) and
// tells the hub through the core's executor; log-in reports tell the hub at once, on
// the reporting thread. One per process (GetInstance). The finder never calls an
// adapter or the hub while holding its own mutex.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LogHub/ILogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"
#include "SoftphoneHub/IInstalledSPListener.h"
#include "SoftphoneHub/ISPFactoryInterface.h"
#include "SoftphoneHub/ScanTicker.h"

namespace talv_sdk::teams_bridge {
class IMSTeamsPresence;
}
namespace talv_sdk::sfbbridge {
class CSfbBridge;
}
namespace talv_sdk::swyxbridge {
class CSwyxImpl;
}
namespace talv_sdk::zoombridge {
class CZoomImpl;
}
namespace talv_sdk::telepobridge {
class CTelepoImpl;
}
namespace talv_sdk::avayabridge {
class CAvayaImpl;
}
namespace talv_sdk::equinoxbridge {
class CEquinoxImpl;
}
namespace talv_sdk::broadsoftbridge {
class CBroadSoftImpl;
}

namespace talv_sdk::softphone_hub {

// Softphone id to a map from the softphone's name to its vendor; only the first pair of
// each entry is used.
using SoftphoneTable = std::map<int, std::map<std::string, std::string>>;

// The scans of the finder thread fall on whole ticks of this length.
inline constexpr std::chrono::milliseconds kFinderTick{1000};
// At most this many softphones known only through log-in reports are listed.
inline constexpr std::size_t kMaxLoginOnlySoftphones = 64;

class InstalledSPFinder : public IInstalledSPFinder, public std::enable_shared_from_this<InstalledSPFinder> {
 public:
  // The process's finder: made (and its scan thread started, when the table is not
  // empty) by the first call; later calls return it and ignore their arguments. A null
  // ticker means the steady clock.
  static std::shared_ptr<InstalledSPFinder> GetInstance(IInstalledSPListener* listener,
                                                        std::shared_ptr<ISPFactoryInterface> factory,
                                                        int scanPeriodMs, bool teamsEnabled,
                                                        const SoftphoneTable& softphoneTable,
                                                        std::shared_ptr<loghub::ILogHub> logger,
                                                        std::shared_ptr<IScanTicker> ticker = nullptr);
  // Drops the process's finder once it has been destroyed, so that a later hub gets a
  // fresh one; also lets go of its adapter references.
  static void ReleaseInstance();

  ~InstalledSPFinder() override;
  InstalledSPFinder(const InstalledSPFinder&) = delete;
  InstalledSPFinder& operator=(const InstalledSPFinder&) = delete;

  SoftphoneList GetInstalledSoftphones() override;
  void UpdateSPLoginStatus(const std::string& name, const std::string& vendor, const std::string& version,
                           bool loggedIn) override;
  void SetDefaultSPName(const std::string& name) override;
  void destroy() override;

  SoftphoneList CopyInstalledSoftphones() const;
  // One scan; the scan thread's work, public so that a benchmark can time it.
  void ScanInstalledSoftphones();

 private:
  struct SoftphoneEntry;

  InstalledSPFinder(IInstalledSPListener* listener, std::shared_ptr<ISPFactoryInterface> factory, int scanPeriodMs,
                    bool teamsEnabled, const SoftphoneTable& softphoneTable, std::shared_ptr<loghub::ILogHub> logger,
                    std::shared_ptr<IScanTicker> ticker);
  void StartScanning();
  void ScanTimerThread();
  std::string DefaultSPName() const;
  std::shared_ptr<ISPFactoryInterface> Factory() const;
  void log(loghub::LogTypes type, const std::string& function, int line, const std::string& text) const;

  // Creating and destroying the direct adapters; scan thread only.
  void DispatchAdapters(bool listChanged);
  void HandleTeams(const SoftphoneEntry& entry);
  void RemoveUninstalledSoftphone(const std::string& name);
  void CreateOrDestroyAvayaBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  void CreateOrDestroyEquinoxBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  void CreateOrDestroyBroadSoftBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  void CreateOrDestroySfbBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  void CreateOrDestroySwyxBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  void CreateOrDestroyTelepoBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  void CreateOrDestroyZoomBridge(const std::string& name, const std::string& version, const std::string& vendor, bool create);
  template <class Adapter, class Make>
  void CreateOrDestroyDirect(const char* function, std::shared_ptr<Adapter>& reference, const std::string& name,
                             const std::string& version, const std::string& vendor, bool create, Make make);
  void ReleaseAdapterReferences();

  std::string m_defaultName;
  const int m_scanPeriodMs;
  const bool m_teamsEnabled;
  const SoftphoneTable m_softphoneTable;
  std::map<std::string, std::string> m_installedApplications;
  // The registry keys passed over as damaged at the last scan, each with its cause: a key
  // is logged when it becomes damaged, not at every scan while it stays so. Scan thread only.
  std::map<std::string, std::string> m_damagedKeys;
  SoftphoneList m_softphones;
  std::thread m_scanThread;
  IInstalledSPListener* const m_listener;
  // Calls queued to the core's executor reach the listener through this handle, which
  // destroy() empties: a queued call that runs after the finder was released does nothing
  // instead of calling a listener that may be gone.
  struct ListenerHandle {
    explicit ListenerHandle(IInstalledSPListener* l) : listener(l) {}
    std::recursive_mutex mutex;
    IInstalledSPListener* listener;
  };
  const std::shared_ptr<ListenerHandle> m_listenerHandle;
  void PostToListener(void (IInstalledSPListener::*call)());
  const std::shared_ptr<loghub::ILogHub> m_logger;
  std::shared_ptr<ISPFactoryInterface> m_factory;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  mutable std::mutex m_defaultNameMutex;
  const std::shared_ptr<IScanTicker> m_ticker;

  std::shared_ptr<teams_bridge::IMSTeamsPresence> m_teams;
  std::shared_ptr<sfbbridge::CSfbBridge> m_sfb;
  std::shared_ptr<swyxbridge::CSwyxImpl> m_swyx;
  std::shared_ptr<zoombridge::CZoomImpl> m_zoom;
  std::shared_ptr<telepobridge::CTelepoImpl> m_telepo;
  std::shared_ptr<avayabridge::CAvayaImpl> m_avaya;
  std::shared_ptr<equinoxbridge::CEquinoxImpl> m_equinox;
  std::shared_ptr<broadsoftbridge::CBroadSoftImpl> m_broadsoft;
};

}  // namespace talv_sdk::softphone_hub
