#pragma once
// New processes as they appear in the proc folder (see process_list.h): a snapshot is
// taken at start, then the folder is looked at once a period for pids that were not
// there before, or that came back with another start time (a reused pid). Each new
// process is handed over by its executable name, on the source's own thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ulvor::platform::processes {

// How often the proc folder is looked at.
inline constexpr std::chrono::milliseconds kProcessScanPeriod{1000};

class ProcessCreationSource {
 public:
  using Handler = std::function<void(const std::string& executableName)>;

  explicit ProcessCreationSource(std::chrono::milliseconds period = kProcessScanPeriod);
  ~ProcessCreationSource();  // stops
  ProcessCreationSource(const ProcessCreationSource&) = delete;
  ProcessCreationSource& operator=(const ProcessCreationSource&) = delete;

  // Takes the snapshot and starts the thread; false (and nothing started) when the proc
  // folder can't be read. Once only.
  bool start(Handler handler);
  // Ends the thread; the handler is not called once it returns (unless from the handler).
  void stop();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// The processes of the proc folder now: pid to start time (0 when the folder gives none).
// False when the folder can't be read.
bool snapshotProcesses(std::function<void(int pid, unsigned long long startTime)> visit);
// The executable name of that process, as runningExecutableNames() names it; "" when gone.
std::string executableNameOf(int pid);

}  // namespace ulvor::platform::processes
