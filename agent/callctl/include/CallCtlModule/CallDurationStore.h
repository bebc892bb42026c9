#pragma once
// The call-duration records: each call's details (the agent's call-details event, with
// the device filled in) become one record file in the call-statistics folder while the
// tenant collects call statistics ("CollectCallStats" "True"), and every file still there
// is handed to the cloud client as a call-duration report (call type 15), which deletes
// the file once the cloud has it. A file handed over is not handed over again for
// kRequeuePause: the cloud client's queue may still hold it (heartbeats that succeed while
// it waits ask for the reports again), and a report refused or lost on the way is tried
// once more after that. Any thread may call it; one mutex keeps the folder.
#include <cpprest/json.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ulvor::ulvorlink {

class IAmbrClient;

class CallDurationStore {
 public:
  struct Sources {
    std::function<std::filesystem::path()> folder;        // where the records live
    std::function<bool()> collecting;                     // the tenant collects call statistics
    std::function<std::shared_ptr<IAmbrClient>()> cloud;  // may give none
  };
  // Longer than the cloud client's queue keeps a report (its requests run one at a time,
  // each within the cloud request time-out), shorter than a user waits for a lost one.
  static constexpr std::chrono::minutes kRequeuePause{60};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CallDurationStore(Sources sources, Clock clock = std::chrono::steady_clock::now);

  // Makes the record of one call; answers whether a file was written.
  bool addCallDetails(const web::json::value& event);
  // Hands every stored record to the cloud client; answers how many were queued.
  int sendReports();

  // The record of one call's details: the softphone, the device, the direction, the
  // start and end and, when both times are seconds, the duration in seconds.
  static web::json::value recordOf(const web::json::value& callDetails);

 private:
  Sources sources_;
  Clock clock_;
  std::mutex mutex_;
  unsigned sequence_ = 0;
  // The files handed to the cloud client, with when.
  std::map<std::filesystem::path, std::chrono::steady_clock::time_point> queued_;
};

}  // namespace ulvor::ulvorlink
