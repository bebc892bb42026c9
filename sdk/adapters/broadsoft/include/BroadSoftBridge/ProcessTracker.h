#pragma once
// Tells observers when a process of a watched name starts. One tracker per process,
// created on first use; it watches the platform's process-creation source on a thread of
// its own, and observers are called on that delivery thread. Names are compared lower
// case, without what follows the last ".".
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LogHub/ILogHub.h"

namespace ulvor::platform::processes {
class ProcessCreationSource;
}

namespace talv_sdk::broadsoftbridge {

class IProcessObserver {
 public:
  virtual ~IProcessObserver() = default;
  virtual void ProcessStarted() = 0;
  virtual void ProcessEnded() = 0;
};

class ProcessTracker {
 public:
  // The tracker; the first call creates it with its logger, later calls ignore theirs.
  static std::shared_ptr<ProcessTracker> GetInstance(std::shared_ptr<loghub::ILogHub> logger);

  explicit ProcessTracker(std::shared_ptr<loghub::ILogHub> logger);
  ~ProcessTracker();
  ProcessTracker(const ProcessTracker&) = delete;
  ProcessTracker& operator=(const ProcessTracker&) = delete;

  // False when the pair is registered already.
  bool AddObserver(const std::string& processName, IProcessObserver* observer);
  // False when the pair is not registered. Once it returns, the observer is not called
  // again; a call in progress on another thread is waited out.
  bool RemoveObserver(const std::string& processName, IProcessObserver* observer);
  void Stop();
  // Whether the process source is being watched (false after it could not be read).
  bool Watching() const;

  // A process of that executable name has started: the observers of its name are told.
  void Indicate(const std::string& executableName);
  // The watched form of an executable name: cut at the last ".", ASCII lower case.
  static std::string WatchedName(const std::string& executableName);

 private:
  void log(const char* method, int line, const std::string& text) const;

  std::shared_ptr<loghub::ILogHub> m_logger;
  std::unique_ptr<ulvor::platform::processes::ProcessCreationSource> m_source;

  mutable std::mutex m_mutex;  // the table and the delivery state
  std::condition_variable m_delivered;
  std::multimap<std::string, IProcessObserver*> m_observers;
  IProcessObserver* m_calling = nullptr;
  std::thread::id m_deliveryThread;
};

}  // namespace talv_sdk::broadsoftbridge
