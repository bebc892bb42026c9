/*
 * Keeps the list of softphones that are installed or have reported a login. A thread of its own
 * scans the installed applications against the softphone table, merges the result into the list
 * and, on a change, has the adapters dispatched; login reports change the same list from their
 * callers' threads. m_mutex guards the list and the factory pointer, while the listener handle has
 * its own mutex so that posted calls can be cut off. Shutting down takes destroy() first and the
 * release of the adapter references after it.
 */
#include "SoftphoneHub/InstalledSPFinder.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>

#include "AdapterFamilies.h"
#include "PatternCache.h"
#include "SoftphoneEntry.h"
#include "SdkCommon/CCommonUtilities.h"
#include "SdkCommon/CTALVTaskExecutor.h"

namespace talv_sdk::softphone_hub {
namespace {

using common_utils::CCommonUtilities;
using sfclassdefs::CSoftphoneInfo;

constexpr const char* kClass = "talv_sdk::softphone_hub::InstalledSPFinder::";

// Guards just the pointer below. Starting the scan and tearing the finder down happen after it is
// released.
std::mutex g_instanceMutex;
std::shared_ptr<InstalledSPFinder> g_instance;

std::string qualified(const char* method) { return std::string(kClass) + method; }

bool isTelephonyPage(const std::string& name) {
  return std::any_of(families::kTelephonyPageNames.begin(), families::kTelephonyPageNames.end(),
                     [&](std::string_view n) { return CCommonUtilities::StringEqualsIgnoreCase(name, std::string(n)); });
}

// The lower-case table name, escaped, matches exactly where it is contained in the
// lower-case text: a plain search gives the same answer without a pattern engine.
bool containsLiterally(const std::string& loweredText, const std::string& loweredName) {
  return loweredText.find(loweredName) != std::string::npos;
}

}  // namespace

// Makes the one finder of the process. While it exists, further calls return it and ignore their
// arguments, so a different listener, period or table takes effect only after ReleaseInstance.
std::shared_ptr<InstalledSPFinder> InstalledSPFinder::GetInstance(IInstalledSPListener* listener,
                                                                  std::shared_ptr<ISPFactoryInterface> factory,
                                                                  int scanPeriodMs, bool teamsEnabled,
                                                                  const SoftphoneTable& softphoneTable,
                                                                  std::shared_ptr<loghub::ILogHub> logger,
                                                                  std::shared_ptr<IScanTicker> ticker) {
  std::shared_ptr<InstalledSPFinder> made;
  {
    std::lock_guard lock(g_instanceMutex);
    if (g_instance) return g_instance;
    made.reset(new InstalledSPFinder(listener, std::move(factory), scanPeriodMs, teamsEnabled, softphoneTable,
                                     std::move(logger), std::move(ticker)));
    g_instance = made;
  }
  // Started once the finder is shared, so that the first scan can hand it to adapters.
  made->StartScanning();
  return made;
}

// Takes the instance out under the lock and ends it outside, so that waiting for the scan thread
// does not block GetInstance. A destroy() already made by the hub does no harm: the thread is then
// no longer joinable and the factory pointer is null.
void InstalledSPFinder::ReleaseInstance() {
  std::shared_ptr<InstalledSPFinder> gone;
  {
    std::lock_guard lock(g_instanceMutex);
    gone.swap(g_instance);
  }
  if (gone) {
    gone->destroy();
    gone->ReleaseAdapterReferences();
  }
}

// The handle is shared with tasks posted to the listener and can outlive the finder. Without a
// ticker from the caller, the steady one paces the scans.
InstalledSPFinder::InstalledSPFinder(IInstalledSPListener* listener, std::shared_ptr<ISPFactoryInterface> factory,
                                     int scanPeriodMs, bool teamsEnabled, const SoftphoneTable& softphoneTable,
                                     std::shared_ptr<loghub::ILogHub> logger, std::shared_ptr<IScanTicker> ticker)
    : m_scanPeriodMs(scanPeriodMs),
      m_teamsEnabled(teamsEnabled),
      m_softphoneTable(softphoneTable),
      m_listener(listener),
      m_listenerHandle(std::make_shared<ListenerHandle>(listener)),
      m_logger(std::move(logger)),
      m_factory(std::move(factory)),
      m_ticker(ticker ? std::move(ticker) : std::make_shared<SteadyScanTicker>()) {}

InstalledSPFinder::~InstalledSPFinder() {
  {
    // Tasks still queued hold the handle, find a null listener in it and do nothing.
    std::lock_guard lock(m_listenerHandle->mutex);
    m_listenerHandle->listener = nullptr;
  }
  m_stop = true;
  m_ticker->Interrupt();
  if (m_scanThread.joinable()) {
    // The last reference may be released on the scan thread itself. Joining a thread from itself
    // throws, and destroying a joinable std::thread ends the process, so it is detached in that
    // case.
    if (m_scanThread.get_id() == std::this_thread::get_id()) m_scanThread.detach();
    else m_scanThread.join();
  }
}

void InstalledSPFinder::StartScanning() {
  // With nothing to look for, no thread is started; the list then fills from login reports alone.
  if (m_softphoneTable.empty()) return;
  m_scanThread = std::thread([this] { ScanTimerThread(); });
}

void InstalledSPFinder::log(loghub::LogTypes type, const std::string& function, int line,
                            const std::string& text) const {
  if (m_logger) m_logger->writeLog(type, function, line, text);
}

std::string InstalledSPFinder::DefaultSPName() const {
  std::lock_guard lock(m_defaultNameMutex);
  return m_defaultName;
}

void InstalledSPFinder::SetDefaultSPName(const std::string& name) {
  std::lock_guard lock(m_defaultNameMutex);
  m_defaultName = name;
}

// Takes m_mutex itself, so the callers here ask for the factory outside their own locked blocks.
// Null once destroy() has run.
std::shared_ptr<ISPFactoryInterface> InstalledSPFinder::Factory() const {
  std::lock_guard lock(m_mutex);
  return m_factory;
}

SoftphoneList InstalledSPFinder::GetInstalledSoftphones() { return CopyInstalledSoftphones(); }

SoftphoneList InstalledSPFinder::CopyInstalledSoftphones() const {
  std::lock_guard lock(m_mutex);
  SoftphoneList copy;
  // Copies the records and not just the pointers, so that a caller can change what it gets, as the
  // hub does with names.
  for (const auto& record : m_softphones) copy.push_back(std::make_shared<CSoftphoneInfo>(*record));
  return copy;
}

void InstalledSPFinder::ScanTimerThread() {
  pthread_setname_np(pthread_self(), "sp-finder");
  // The scans fall on whole ticks, at least one tick apart; between them the thread sleeps
  // through to the next one instead of counting the ticks.
  const auto ticks = std::max<std::int64_t>(1, (std::int64_t{m_scanPeriodMs} + kFinderTick.count() - 1) / kFinderTick.count());
  // The tick count is rounded up. Were a tick 1000 ms, a period of 2500 would give (2500 + 999) /
  // 1000 = 3 ticks, and a period of 0 would give 0, raised to 1. The 64-bit sum cannot overflow
  // for a large int period.
  const auto pause = kFinderTick * ticks;
  while (!m_stop) {
    // One failed scan must not end the scanning, and an exception leaving the thread function
    // would end the process.
    try {
      ScanInstalledSoftphones();
    } catch (const std::exception& e) {
      log(loghub::LOG_ERROR, qualified("ScanTimerThread"), __LINE__, std::string("Scan failed: ") + e.what());
    }
    // A stop set during the scan is seen here, before a sleep that could hold up the thread
    // waiting in join.
    if (m_stop) break;
    m_ticker->Sleep(pause);
  }
}

void InstalledSPFinder::ScanInstalledSoftphones() {
  std::map<std::string, std::string> damagedKeys;
  for (auto& [key, reason] : CCommonUtilities::getAppsInstalledOnThisMachine(m_installedApplications)) {
    const auto known = m_damagedKeys.find(key);
    // A damaged key is logged when it first appears or its reason changes, not on each scan.
    if (known == m_damagedKeys.end() || known->second != reason)
      log(loghub::LOG_ERROR, qualified("ScanInstalledSoftphones"), __LINE__,
          "Passing over the registry key " + key + ": its values are damaged (" + reason + ")");
    damagedKeys[std::move(key)] = std::move(reason);
  }
  // Replaced as a whole, so a key that was repaired is forgotten and would be logged again if it
  // were damaged anew.
  m_damagedKeys = std::move(damagedKeys);
  // Lower-case display name to display name and version; later names win a clash.
  std::map<std::string, std::pair<std::string, std::string>> lookup;
  for (const auto& [display, version] : m_installedApplications) lookup[CCommonUtilities::toLower(display)] = {display, version};

  bool listChanged = false;
  for (const auto& [id, names] : m_softphoneTable) {
    if (names.empty()) continue;
    // Just the first name of a table entry is looked for, together with its vendor.
    const auto& [tableName, vendor] = *names.begin();
    if (tableName.empty()) {
      log(loghub::LOG_WARN, qualified("ScanInstalledSoftphones"), __LINE__,
          "Skipping softphone table entry " + std::to_string(id) + " without a name");
      continue;
    }
    // Starts with the table name and no version. The empty version later keeps a product that was
    // not found off the list.
    auto record = std::make_shared<CSoftphoneInfo>(tableName);
    record->id = id;
    record->vendor = vendor;
    record->isTelephonyPage = isTelephonyPage(tableName);

    // The table name is taken literally: a name such as "C++ Phone (beta)" is a
    // product name, not a pattern.
    const std::string loweredTableName = CCommonUtilities::toLower(tableName);
    bool found = false;
    // The map is ordered by lower-case name, so the first match is the same on each scan. A table
    // name "Acme Phone" finds "acme phone 5", and the record then takes the display name "Acme
    // Phone 5" and its version.
    for (const auto& [lowered, app] : lookup) {
      if (containsLiterally(lowered, loweredTableName) && CCommonUtilities::checkSubKeyValue(lowered)) {
        record->name = app.first;
        record->version = app.second;
        record->isInstalled = true;
        found = true;
        break;
      }
    }
    // Teams may be missing from the installed applications, so its version is also sought by path.
    // The record keeps the table name, which HandleTeams compares as a whole.
    if (!found && CCommonUtilities::StringEqualsIgnoreCase(tableName, std::string(families::kTeamsName))) {
      const std::string teamsVersion = CCommonUtilities::getTeamsVersionFromPath();
      if (!teamsVersion.empty()) {
        record->version = teamsVersion;
        record->isInstalled = true;
        found = true;
      }
    }

    // Carries the name out of the locked block, so that the adapter is ended without the mutex.
    std::string removedName;
    {
      std::lock_guard lock(m_mutex);
      const std::string loweredRecordName = CCommonUtilities::toLower(record->name);
      const auto element = std::find_if(m_softphones.begin(), m_softphones.end(), [&](const auto& e) {
        // The listed name must contain the record's. For a product not found, that is the table
        // name, so "Acme Phone" still finds the listed "Acme Phone 5" and removes it.
        return containsLiterally(CCommonUtilities::toLower(e->name), loweredRecordName);
      });
      if (!found && element != m_softphones.end()) {
        removedName = (*element)->name;
        m_softphones.erase(element);
        listChanged = true;
      } else if (!record->version.empty() && element == m_softphones.end()) {
        m_softphones.push_back(record);
        listChanged = true;
      }
    }
    if (!removedName.empty()) RemoveUninstalledSoftphone(removedName);
  }
  // Runs once after the whole table, so several changes in one scan cause one dispatch and one
  // notice.
  if (listChanged) DispatchAdapters(true);
}

// A login marks a listed softphone active or adds an unknown one; a logout marks an installed one
// inactive or erases one listed by login alone. Adding and erasing notify the listener, a mere
// change of the active state does not.
void InstalledSPFinder::UpdateSPLoginStatus(const std::string& name, const std::string& vendor,
                                            const std::string& version, bool loggedIn) {
  const std::string function = qualified("UpdateSPLoginStatus");
  if (name.empty()) {
    log(loghub::LOG_WARN, function, __LINE__, "Ignoring a softphone login report without a name");
    return;
  }
  bool notify = false;
  {
    std::lock_guard lock(m_mutex);
    log(loghub::LOG_DEBUG, function, __LINE__,
        loggedIn ? "Softphone Login request" + name + version + vendor : "Softphone Logout request" + name);
    // The first element whose name the reported one contains, ignoring case ("Web Phone Pro"
    // names the listed "Web Phone"); an element without a name would be contained in every
    // name and is passed over.
    const std::string loweredName = CCommonUtilities::toLower(name);
    const auto element = std::find_if(m_softphones.begin(), m_softphones.end(), [&](const auto& e) {
      return !e->name.empty() && containsLiterally(loweredName, CCommonUtilities::toLower(e->name));
    });
    if (loggedIn) {
      if (element != m_softphones.end()) {
        (*element)->isActive = true;
      } else {
        // Entries that are not installed exist because of logins. Counting them bounds how far
        // reports with ever new names can grow the list; beyond the limit the report is logged and
        // dropped.
        const auto loginOnly = static_cast<std::size_t>(
            std::count_if(m_softphones.begin(), m_softphones.end(), [](const auto& e) { return !e->isInstalled; }));
        if (loginOnly >= kMaxLoginOnlySoftphones) {
          log(loghub::LOG_WARN, function, __LINE__, "Too many logged-in softphones; not listing " + name);
          return;
        }
        auto record = std::make_shared<CSoftphoneInfo>(name);
        // The id is the list's length before the addition: with three softphones listed, the new
        // one gets 3.
        record->id = static_cast<std::int32_t>(m_softphones.size());
        record->isActive = true;
        record->version = version;
        record->vendor = vendor;
        m_softphones.push_back(std::move(record));
        notify = true;
      }
    } else if (element != m_softphones.end()) {
      if ((*element)->isInstalled) {
        (*element)->isActive = false;
      } else {
        m_softphones.erase(element);
        notify = true;
      }
    }
  }
  // The mutex is free by now, so the listener can ask for the list from within the call. Unlike
  // the scan's notices, this one runs directly on the reporting thread.
  if (!notify) return;
  if (m_listener) m_listener->InstalledSoftphonesChanged();
  if (auto factory = Factory()) factory->UpdatePreferredSP(name);
}

// The task captures the handle and not the finder. Holding its mutex during the call makes
// destroy() wait for a call in progress, and no further one reaches the listener after that.
void InstalledSPFinder::PostToListener(void (IInstalledSPListener::*call)()) {
  common_utils::CTALVTaskExecutor::AddTask([handle = m_listenerHandle, call] {
    std::lock_guard lock(handle->mutex);
    if (handle->listener) (handle->listener->*call)();
  });
}

// The order matters: the listener is cut off, the stop flag is set before the sleeper is woken so
// that it sees it, and the factory is given up after the join, since a scan still under way may
// use it.
void InstalledSPFinder::destroy() {
  {
    std::lock_guard lock(m_listenerHandle->mutex);
    m_listenerHandle->listener = nullptr;
  }
  m_stop = true;
  m_ticker->Interrupt();
  log(loghub::LOG_DEBUG, qualified("destroy"), __LINE__, "Generic thread join start");
  // On the scan thread itself a join would throw, so it is left to the destructor.
  if (m_scanThread.joinable() && m_scanThread.get_id() != std::this_thread::get_id()) {
    log(loghub::LOG_DEBUG, qualified("destroy"), __LINE__, "Softphone list thread join start");
    m_scanThread.join();
    log(loghub::LOG_DEBUG, qualified("destroy"), __LINE__, "Softphone list thread join end");
  }
  // Declared before the lock and so destroyed after it: if this is the last reference, the
  // factory's destructor runs with the mutex free.
  std::shared_ptr<ISPFactoryInterface> gone;
  std::lock_guard lock(m_mutex);
  gone.swap(m_factory);
}

}  // namespace talv_sdk::softphone_hub
