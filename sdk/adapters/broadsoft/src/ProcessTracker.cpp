/*
 * Tells registered observers when a process with their name starts. The process source calls
 * Indicate with an executable name, which is reduced to a lower-case name without extension and
 * looked up among the observers. Observers are called without the mutex, one at a time, and
 * RemoveObserver waits for a call in progress, so its caller may delete the observer afterwards.
 * One tracker is shared through GetInstance, and Stop ends the source while the observers stay
 * registered.
 */
#include "BroadSoftBridge/ProcessTracker.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "platform/processes/process_creation.h"

namespace talv_sdk::broadsoftbridge {
namespace {

constexpr const char* kClass = "talv_sdk::broadsoftbridge::ProcessTracker::";

// Stops the tracker when the library goes.
struct TrackerHolder {
  std::mutex mutex;
  std::shared_ptr<ProcessTracker> tracker;
  ~TrackerHolder() {
    if (tracker) tracker->Stop();
  }
};

TrackerHolder& holder() {
  static TrackerHolder instance;
  return instance;
}

std::string lowerAscii(std::string text) {
  for (char& c : text) {
    // Changes A to Z only, whatever the locale; other bytes, such as those of UTF-8 letters, stay
    // as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::shared_ptr<ProcessTracker> ProcessTracker::GetInstance(std::shared_ptr<loghub::ILogHub> logger) {
  auto& h = holder();
  std::lock_guard lock(h.mutex);
  // The first caller's logger is the one kept; a logger passed later is ignored while the tracker
  // exists.
  if (!h.tracker) h.tracker = std::make_shared<ProcessTracker>(std::move(logger));
  return h.tracker;
}

ProcessTracker::ProcessTracker(std::shared_ptr<loghub::ILogHub> logger)
    : m_logger(std::move(logger)), m_source(std::make_unique<ulvor::platform::processes::ProcessCreationSource>()) {
  log("ProcessTracker", __LINE__, "Creating Process Tracker for BroadSoft");
  log("Initialize", __LINE__, "Initialization Started");
  // An unreadable process list leaves the tracker ended: observers are kept, never told.
  if (!m_source->start([this](const std::string& name) { Indicate(name); })) {
    log("Initialize", __LINE__, "Failed to read the process list");
    m_source.reset();
  }
}

ProcessTracker::~ProcessTracker() { Stop(); }

void ProcessTracker::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

bool ProcessTracker::Watching() const {
  std::lock_guard lock(m_mutex);
  return m_source != nullptr;
}

void ProcessTracker::Stop() {
  std::unique_ptr<ulvor::platform::processes::ProcessCreationSource> source;
  {
    std::lock_guard lock(m_mutex);
    // Taken out under the mutex but stopped outside it, because Indicate needs the same mutex. A
    // second Stop() finds null and does nothing.
    source.swap(m_source);
  }
  if (source) {
    log("UnInitialize", __LINE__, "Uninitialize");
    source->stop();
  }
}

bool ProcessTracker::AddObserver(const std::string& processName, IProcessObserver* observer) {
  const std::string name = lowerAscii(processName);
  std::lock_guard lock(m_mutex);
  const auto [first, last] = m_observers.equal_range(name);
  if (std::any_of(first, last, [&](const auto& entry) { return entry.second == observer; })) return false;
  m_observers.emplace(name, observer);
  return true;
}

bool ProcessTracker::RemoveObserver(const std::string& processName, IProcessObserver* observer) {
  const std::string name = lowerAscii(processName);
  std::unique_lock lock(m_mutex);
  const auto [first, last] = m_observers.equal_range(name);
  const auto it = std::find_if(first, last, [&](const auto& entry) { return entry.second == observer; });
  if (it == last) return false;
  m_observers.erase(it);
  // Waits until the observer's running ProcessStarted() has returned. The delivery thread skips
  // this: an observer that removes itself from its own callback would wait for itself.
  if (m_deliveryThread != std::this_thread::get_id())
    m_delivered.wait(lock, [&] { return m_calling != observer; });
  return true;
}

std::string ProcessTracker::WatchedName(const std::string& executableName) {
  const auto dot = executableName.rfind('.');
  // "Communicator.exe" becomes "communicator", "a.b.exe" becomes "a.b", and a name without a dot
  // is kept whole.
  return lowerAscii(dot == std::string::npos ? executableName : executableName.substr(0, dot));
}

void ProcessTracker::Indicate(const std::string& executableName) {
  std::cout << "Name : " << executableName << std::endl;
  const std::string name = WatchedName(executableName);
  std::vector<IProcessObserver*> observers;
  {
    std::lock_guard lock(m_mutex);
    const auto [first, last] = m_observers.equal_range(name);
    for (auto it = first; it != last; ++it) observers.push_back(it->second);
    m_deliveryThread = std::this_thread::get_id();
  }
  for (IProcessObserver* observer : observers) {
    {
      std::lock_guard lock(m_mutex);
      const auto [first, last] = m_observers.equal_range(name);
      // Looked up again for each observer, since an earlier callback or another thread may have
      // removed it after the list was copied. Setting m_calling under the same lock leaves
      // RemoveObserver no gap.
      if (std::none_of(first, last, [&](const auto& entry) { return entry.second == observer; })) continue;
      m_calling = observer;
    }
    observer->ProcessStarted();
    {
      std::lock_guard lock(m_mutex);
      m_calling = nullptr;
    }
    m_delivered.notify_all();
  }
}

}  // namespace talv_sdk::broadsoftbridge
