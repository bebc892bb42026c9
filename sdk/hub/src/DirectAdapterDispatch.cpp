// Creating and destroying the direct adapters, one per softphone product, as the
// installed-softphone list changes. Everything here runs on the finder's scan thread,
// which alone touches the adapter references; the finder mutex is taken only to read
// or update the list, never around a call into an adapter.
#include <algorithm>

#include "AdapterFamilies.h"
#include "AvayaBridge/CAvayaImpl.h"
#include "BroadSoftBridge/CBroadSoftImpl.h"
#include "EquinoxBridge/CEquinoxImpl.h"
#include "LogHub/CLogHub.h"
#include "PatternCache.h"
#include "SoftphoneEntry.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/CTALVTaskExecutor.h"
#include "SfbBridge/CSfbBridge.h"
#include "SoftphoneHub/InstalledSPFinder.h"
#include "SwyxBridge/CSwyxImpl.h"
#include "TeamsBridge/CTeamsBridge.h"
#include "TelepoBridge/CTelepoImpl.h"
#include "ZoomBridge/CZoomImpl.h"

namespace talv_sdk::softphone_hub {
namespace {

using common_utils::CCommonUtilities;
using common_utils::CTALVTaskExecutor;

constexpr const char* kClass = "talv_sdk::softphone_hub::InstalledSPFinder::";

std::string qualified(const char* method) { return std::string(kClass) + method; }

// True at the first family name that the (lower-case) name contains a match of.
template <std::size_t N>
bool MatchesAnyName(const std::string& loweredName, const std::array<std::string_view, N>& names) {
  // The family names serve as patterns here, not as literal text. DispatchAdapters passes names in
  // their display case and RemoveUninstalledSoftphone passes lowered ones; both work because the
  // cached patterns ignore case.
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
    return CachedPatternSearch(loweredName, CCommonUtilities::toLower(std::string(n)));
  });
}

}  // namespace

// Works on a snapshot of the list: the fields are copied under the mutex, then adapters are
// created, updated or ended without it. The scan calls this after a pass that changed the list.
void InstalledSPFinder::DispatchAdapters(bool listChanged) {
  std::vector<SoftphoneEntry> entries;
  {
    // A login report on another thread may change or erase records during the loop below. The
    // copied fields stay consistent, and the shared record pointer keeps an erased record alive.
    std::lock_guard lock(m_mutex);
    for (const auto& record : m_softphones)
      entries.push_back({record, record->isInstalled, record->name, record->vendor, record->version});
  }
  const std::string defaultName = DefaultSPName();
  for (const auto& entry : entries) {
    // Called for entries that are not installed as well, because HandleTeams also ends the adapter
    // in that case.
    HandleTeams(entry);
    if (entry.isInstalled) {
      const std::string& name = entry.name;
      if (MatchesAnyName(name, families::kSkypeForBusiness)) {
        // The display name comes from the installation; it is searched for literally.
        const bool running = CCommonUtilities::checkApplicationRunning(EscapePattern(name));
        {
          // isActive is shared with UpdateSPLoginStatus, so it is written under the mutex. The
          // process check before it and the adapter call after it stay outside.
          std::lock_guard lock(m_mutex);
          entry.record->isActive = running;
        }
        // This adapter follows the running process and not merely the installation: an installed
        // client that is not running has its adapter ended here.
        CreateOrDestroySfbBridge(name, entry.version, entry.vendor, running);
      }
      // The family checks are independent, so a name that matches two families reaches both
      // adapters. They pass true because installation is enough; the matching removal comes from
      // RemoveUninstalledSoftphone.
      if (MatchesAnyName(name, families::kSwyx)) CreateOrDestroySwyxBridge(name, entry.version, entry.vendor, true);
      if (MatchesAnyName(name, families::kAvaya)) CreateOrDestroyAvayaBridge(name, entry.version, entry.vendor, true);
      if (MatchesAnyName(name, families::kZoom)) CreateOrDestroyZoomBridge(name, entry.version, entry.vendor, true);
      if (MatchesAnyName(name, families::kTelepo)) CreateOrDestroyTelepoBridge(name, entry.version, entry.vendor, true);
      if (MatchesAnyName(name, families::kEquinox))
        CreateOrDestroyEquinoxBridge(name, entry.version, entry.vendor, true);
      if (MatchesAnyName(name, families::kBroadSoft))
        CreateOrDestroyBroadSoftBridge(name, entry.version, entry.vendor, true);
    }
    // An entry that is listed but not installed came from a login report. If the default is "web
    // phone" and such an entry is named "Web Phone", the listener is told that the default
    // softphone is connected. An empty default matches nothing.
    if (!entry.isInstalled && !defaultName.empty() && CCommonUtilities::StringEqualsIgnoreCase(entry.name, defaultName)) {
      if (m_listener) PostToListener(&IInstalledSPListener::DefaultSoftphoneConnected);
    }
  }
  // Posted after the loop, so that the adapters for the new list have been handled before the
  // listener is told of it.
  if (listChanged && m_listener) PostToListener(&IInstalledSPListener::InstalledSoftphonesChanged);
}

// Compares the whole name, ignoring case, unlike the pattern search used for the other families.
// The adapter is kept in m_teams and is not handed to the factory here.
void InstalledSPFinder::HandleTeams(const SoftphoneEntry& entry) {
  if (!CCommonUtilities::StringEqualsIgnoreCase(entry.name, std::string(families::kTeamsName))) return;
  const std::string function = qualified("HandleTeams");
  // Both conditions are needed to keep the adapter. With Teams support switched off, an installed
  // Teams takes the other branch, which does nothing unless an adapter exists.
  if (entry.isInstalled && m_teamsEnabled) {
    const bool running = CCommonUtilities::checkApplicationRunning(std::string(families::kTeamsProcess));
    if (!m_teams) {
      log(loghub::LOG_INFO, function, __LINE__,
          "Creating MSTeams Adapter for " + entry.name + " version " + entry.version + " from vendor " + entry.vendor);
      try {
        m_teams = std::make_shared<teams_bridge::CTeamsBridge>(m_logger, entry.name, entry.version, entry.vendor);
      } catch (const std::exception& e) {
        log(loghub::LOG_ERROR, function, __LINE__, "Failed to create MSTeams Adapter: " + std::string(e.what()));
        return;
      }
    }
    // Reached for a new adapter and for one kept from an earlier dispatch, so the login state is
    // renewed from the process check each time. A failed creation has returned before this.
    m_teams->SetLoginState(running);
  } else if (m_teams) {
    // The logout is reported while the bridge still exists; after the next two calls nothing is
    // left to report it.
    m_teams->SetLoginState(false);
    m_teams->DestroyTeamsBridge();
    m_teams.reset();
    log(loghub::LOG_INFO, function, __LINE__, "Destroyed MSTeams Adapter for " + entry.name);
  }
}

// Shared life cycle of the direct adapters. The reference is the finder's own member, so what is
// set or cleared here lasts between dispatches. Repeated calls are harmless: creating does nothing
// when an adapter exists, destroying does nothing when none does. make runs only when a new
// adapter is needed, so the others cost no construction.
template <class Adapter, class Make>
void InstalledSPFinder::CreateOrDestroyDirect(const char* function, std::shared_ptr<Adapter>& reference,
                                              const std::string& name, const std::string& version,
                                              const std::string& vendor, bool create, Make make) {
  const std::string qualifiedName = qualified(function);
  // The removal path passes three empty strings, so this message appears there even when no
  // adapter was ever made.
  if (name.empty() && version.empty() && vendor.empty())
    log(loghub::LOG_INFO, qualifiedName, __LINE__, "Softphone is not installed");
  if (create) {
    // The first adapter stays. If two listed names belong to one family, the second call returns
    // here and the adapter keeps the first one's name, version and vendor.
    if (reference) return;
    try {
      reference = make();
    } catch (const std::exception& e) {
      // Left empty, so that the next dispatch tries again.
      log(loghub::LOG_ERROR, qualifiedName, __LINE__, "Failed to create adapter for " + name + ": " + e.what());
      reference.reset();
      return;
    }
    // Factory() is null once destroy() has given the factory up. The adapter is then still held by
    // the finder, and the message records that the factory does not have it.
    if (auto factory = Factory()) factory->AddAdapter(reference);
    else log(loghub::LOG_INFO, qualifiedName, __LINE__, "Failed to add to factory");
  } else {
    if (!reference) return;
    // A failure while ending the adapter is logged and goes no further, so that the factory still
    // drops it and the reference is still cleared. Otherwise a half-ended adapter would block the
    // creation of a new one.
    try {
      reference->Destroy();
    } catch (const std::exception& e) {
      log(loghub::LOG_ERROR, qualifiedName, __LINE__, "Adapter destruction failed: " + std::string(e.what()));
    }
    if (auto factory = Factory()) factory->RemoveAdapter(reference);
    else log(loghub::LOG_INFO, qualifiedName, __LINE__, "Failed to remove");
    reference.reset();
  }
}

// The lambda captures by reference, which is sound because CreateOrDestroyDirect runs it before
// returning. shared_from_this needs a finder already owned by a shared_ptr, which is why
// GetInstance starts the scan after making one. The wrappers below follow the same scheme.
void InstalledSPFinder::CreateOrDestroyAvayaBridge(const std::string& name, const std::string& version,
                                                   const std::string& vendor, bool create) {
  CreateOrDestroyDirect("CreateOrDestroyAvayaBridge", m_avaya, name, version, vendor, create, [&] {
    return avayabridge::CAvayaImpl::CreateInstance(m_logger, name, version, vendor, shared_from_this());
  });
}

void InstalledSPFinder::CreateOrDestroyEquinoxBridge(const std::string& name, const std::string& version,
                                                     const std::string& vendor, bool create) {
  CreateOrDestroyDirect("CreateOrDestroyEquinoxBridge", m_equinox, name, version, vendor, create, [&] {
    return equinoxbridge::CEquinoxImpl::CreateInstance(m_logger, name, version, vendor, shared_from_this());
  });
}

// Passes the scan period on as well, which the other adapters are not given.
void InstalledSPFinder::CreateOrDestroyBroadSoftBridge(const std::string& name, const std::string& version,
                                                       const std::string& vendor, bool create) {
  CreateOrDestroyDirect("CreateOrDestroyBroadSoftBridge", m_broadsoft, name, version, vendor, create, [&] {
    return broadsoftbridge::CBroadSoftImpl::CreateInstance(m_logger, name, version, vendor, shared_from_this(),
                                                           m_scanPeriodMs);
  });
}

void InstalledSPFinder::CreateOrDestroySwyxBridge(const std::string& name, const std::string& version,
                                                  const std::string& vendor, bool create) {
  CreateOrDestroyDirect("CreateOrDestroySwyxBridge", m_swyx, name, version, vendor, create, [&] {
    return swyxbridge::CSwyxImpl::CreateInstance(m_logger, name, version, vendor, shared_from_this());
  });
}

void InstalledSPFinder::CreateOrDestroyTelepoBridge(const std::string& name, const std::string& version,
                                                    const std::string& vendor, bool create) {
  CreateOrDestroyDirect("CreateOrDestroyTelepoBridge", m_telepo, name, version, vendor, create, [&] {
    return telepobridge::CTelepoImpl::CreateInstance(m_logger, name, version, vendor, shared_from_this());
  });
}

void InstalledSPFinder::CreateOrDestroyZoomBridge(const std::string& name, const std::string& version,
                                                  const std::string& vendor, bool create) {
  CreateOrDestroyDirect("CreateOrDestroyZoomBridge", m_zoom, name, version, vendor, create, [&] {
    return zoombridge::CZoomImpl::CreateInstance(m_logger, name, version, vendor, shared_from_this());
  });
}

// Written out instead of using CreateOrDestroyDirect because the steps differ: the bridge is told
// that the client is running before the factory gets it, and on removal it leaves the factory
// before it is ended.
void InstalledSPFinder::CreateOrDestroySfbBridge(const std::string& name, const std::string& version,
                                                 const std::string& vendor, bool create) {
  const std::string function = qualified("CreateOrDestroySfbBridge");
  if (name.empty() && version.empty() && vendor.empty())
    log(loghub::LOG_INFO, function, __LINE__, "Softphone is not installed");
  if (create) {
    if (m_sfb) return;
    try {
      m_sfb = sfbbridge::CSfbBridge::GetInstance(m_logger, name, version, vendor, shared_from_this());
    } catch (const std::exception& e) {
      log(loghub::LOG_ERROR, function, __LINE__, "Failed to create adapter for " + name + ": " + e.what());
      m_sfb.reset();
      return;
    }
    auto factory = Factory();
    // Both are needed. If the factory is gone, the bridge stays in m_sfb without having been told
    // that the client runs, and later create calls return early because m_sfb is set.
    if (m_sfb && factory) {
      m_sfb->SFBRunningAndLyncStarted(true);
      factory->AddAdapter(m_sfb);
    } else {
      log(loghub::LOG_INFO, function, __LINE__, "Failed to add to factory");
    }
  } else {
    if (!m_sfb) return;
    // Leaving the factory first means that its adapter list no longer offers the bridge while it
    // is being ended.
    if (auto factory = Factory()) factory->RemoveAdapter(m_sfb);
    // Asked from the bridge, since the removal path passes an empty name, and read before the
    // bridge is ended and released.
    const std::string softphone = m_sfb->GetSoftphoneName();
    try {
      m_sfb->DestroySfbBridge();
    } catch (const std::exception& e) {
      log(loghub::LOG_ERROR, function, __LINE__, "Adapter destruction failed: " + std::string(e.what()));
    }
    m_sfb.reset();
    log(loghub::LOG_INFO, function, __LINE__, "Destroyed Skype for Business Adapter for " + softphone);
  }
}

// Ends the adapter that belongs to a name the scan has just taken off the list. The scan calls it
// after releasing the finder mutex, because the calls below go into adapters and fetch the
// factory, which needs that mutex.
void InstalledSPFinder::RemoveUninstalledSoftphone(const std::string& name) {
  // Teams' record leaves the list with its uninstallation, so no later dispatch would
  // end its adapter.
  if (m_teams && CCommonUtilities::StringEqualsIgnoreCase(name, std::string(families::kTeamsName))) {
    m_teams->SetLoginState(false);
    m_teams->DestroyTeamsBridge();
    m_teams.reset();
    log(loghub::LOG_INFO, qualified("RemoveUninstalledSoftphone"), __LINE__, "Destroyed MSTeams Adapter for " + name);
    return;
  }
  const std::string lowered = CCommonUtilities::toLower(name);
  // The first matching family ends the chain, so the order matters. "Avaya Workplace" and the
  // Equinox names are tested before the Avaya family; a name matching both ends the Equinox
  // adapter and leaves the Avaya one. The empty strings suffice because destruction works on the
  // stored reference.
  if (MatchesAnyName(lowered, families::kBroadSoft)) {
    CreateOrDestroyBroadSoftBridge("", "", "", false);
  } else if (CCommonUtilities::StringEqualsIgnoreCase(name, "Avaya Workplace") ||
             MatchesAnyName(lowered, families::kEquinox)) {
    CreateOrDestroyEquinoxBridge("", "", "", false);
  } else if (MatchesAnyName(lowered, families::kTelepo)) {
    CreateOrDestroyTelepoBridge("", "", "", false);
  } else if (MatchesAnyName(lowered, families::kZoom)) {
    CreateOrDestroyZoomBridge("", "", "", false);
  } else if (MatchesAnyName(lowered, families::kAvaya)) {
    CreateOrDestroyAvayaBridge("", "", "", false);
  } else if (MatchesAnyName(lowered, families::kSwyx)) {
    CreateOrDestroySwyxBridge("", "", "", false);
  } else if (MatchesAnyName(lowered, families::kSkypeForBusiness)) {
    CreateOrDestroySfbBridge("", "", "", false);
  }
}

// Must follow destroy(), as in ReleaseInstance: with the scan thread joined, the references can be
// touched from the releasing thread. The factory is not told, because destroy() has already given
// it up.
void InstalledSPFinder::ReleaseAdapterReferences() {
  m_teams.reset();
  // The Skype for Business adapter is a process-wide single instance too; ended here,
  // its call-control object does not outlive the hub.
  if (m_sfb) m_sfb->DestroySfbBridge();
  m_sfb.reset();
  // The Swyx connection's window thread and SwyxIt! objects end with the adapter.
  if (m_swyx) m_swyx->Destroy();
  m_swyx.reset();
  // The Zoom adapter is a process-wide single instance whose connection thread would
  // otherwise outlive the hub.
  if (m_zoom) m_zoom->Destroy();
  m_zoom.reset();
  m_telepo.reset();
  // The Avaya connection's worker and event sink end with the adapter, not at process exit.
  if (m_avaya) m_avaya->Destroy();
  m_avaya.reset();
  // The Equinox pipe's receive thread ends with the adapter, not at process exit.
  if (m_equinox) m_equinox->Destroy();
  m_equinox.reset();
  // The BroadSoft connection's threads end with the adapter, not at process exit.
  if (m_broadsoft) m_broadsoft->Destroy();
  m_broadsoft.reset();
}

}  // namespace talv_sdk::softphone_hub
