/*
 * Finds new processes by comparing successive snapshots of the proc folder, each a map from pid to
 * start time. start() takes the first snapshot on the caller's thread, so processes already
 * running are not reported. The thread then sleeps a period, takes another, hands over the names
 * of pids that are new or have another start time, and keeps the newer map for the next round. A
 * process that starts and ends between two snapshots is not seen.
 */
#include "platform/processes/process_creation.h"

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "platform/processes/process_list.h"

namespace ulvor::platform::processes {
namespace fs = std::filesystem;
namespace {

// The start time of a process: field 22 of <pid>/stat, counted after the command name's
// closing parenthesis (the name itself may hold blanks and parentheses).
unsigned long long startTimeOf(const fs::path& folder) {
  std::ifstream in(folder / "stat");
  if (!in) return 0;
  std::string stat;
  try {
    stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return 0;  // the process ended between the open and the read
  }
  // The last parenthesis, not the first: in "7 (a) b) S 1" the name is "a) b" and the fields go on
  // at S.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::size_t pos = close + 1;
  constexpr int kFieldsAfterName = 20;  // state (3) .. starttime (22)
  for (int field = 0; field < kFieldsAfterName; ++field) {
    pos = stat.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return 0;
    // Stops at the start of the twentieth field after the name, without stepping past it.
    if (field + 1 == kFieldsAfterName) break;
    pos = stat.find(' ', pos);
    if (pos == std::string::npos) return 0;
  }
  try {
    return std::stoull(stat.substr(pos, stat.find(' ', pos) - pos));
  } catch (const std::exception&) {
    return 0;
  }
}

// Gives -1 for a name that is not all digits. Nine digits at most keep the sum within an int:
// 999999999 fits, ten digits might not.
int pidOf(const std::string& name) {
  if (name.empty() || name.size() > 9) return -1;
  int pid = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

bool snapshotProcesses(std::function<void(int pid, unsigned long long startTime)> visit) {
  std::error_code ec;
  fs::directory_iterator it(procRoot(), ec);
  if (ec) return false;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const int pid = pidOf(it->path().filename().string());
    if (pid >= 0) visit(pid, startTimeOf(it->path()));
  }
  return true;
}

std::string executableNameOf(int pid) { return executableNameIn(procRoot() / std::to_string(pid)); }

struct ProcessCreationSource::State {
  std::chrono::milliseconds period;
  std::mutex mutex;
  std::condition_variable_any wake;
  // Written by start() before the thread exists and by the thread afterwards, so it is used
  // without the mutex, which serves the wait alone.
  std::map<int, unsigned long long> known;
  std::jthread thread;
};

ProcessCreationSource::ProcessCreationSource(std::chrono::milliseconds period) : m_state(std::make_unique<State>()) {
  m_state->period = period;
}

ProcessCreationSource::~ProcessCreationSource() { stop(); }

bool ProcessCreationSource::start(Handler handler) {
  if (m_state->thread.joinable()) return false;
  std::map<int, unsigned long long> known;
  if (!snapshotProcesses([&](int pid, unsigned long long start) { known[pid] = start; })) return false;
  m_state->known = std::move(known);
  State* state = m_state.get();
  m_state->thread = std::jthread([state, handler = std::move(handler)](std::stop_token stop) {
    while (!stop.stop_requested()) {
      {
        // The predicate never holds, so the wait lasts the whole period unless a stop is
        // requested, which wakes it early; the check below then ends the loop.
        std::unique_lock lock(state->mutex);
        if (state->wake.wait_for(lock, stop, state->period, [] { return false; })) break;
      }
      if (stop.stop_requested()) break;
      std::map<int, unsigned long long> now;
      // When the folder can't be read the old snapshot stays, and the next round compares with
      // that.
      if (!snapshotProcesses([&](int pid, unsigned long long start) { now[pid] = start; })) continue;
      for (const auto& [pid, start] : now) {
        const auto it = state->known.find(pid);
        if (it != state->known.end() && it->second == start) continue;
        const std::string name = executableNameOf(pid);
        // The name is empty when the process ended after the snapshot. Asking for a stop again
        // here keeps the rest of a round from being handed over.
        if (!name.empty() && !stop.stop_requested()) handler(name);
      }
      state->known = std::move(now);
    }
  });
  return true;
}

void ProcessCreationSource::stop() {
  if (!m_state->thread.joinable()) return;
  m_state->thread.request_stop();
  // Called from the handler, this is the source's own thread, which can't join itself.
  if (m_state->thread.get_id() == std::this_thread::get_id()) {
    m_state->thread.detach();
    return;
  }
  m_state->thread.join();
}

}  // namespace ulvor::platform::processes
