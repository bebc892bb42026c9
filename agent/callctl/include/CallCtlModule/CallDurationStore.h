#pragma once
// The call-duration records: each call's details (the agent's call-details event, with
// the device filled in) become one record file in the call-statistics folder while the
// tenant collects call statistics ("CollectCallStats" "True"), and every file still there
// is handed to the cloud client as a call-duration report (call type 15), which deletes
// the file once the cloud has it. A file is handed over once in the life of the store: a
// later send skips the files already queued, though the client has not yet deleted them;
// those left over when the agent ends go at its next start. Any thread may call it; one
// mutex keeps the folder and the files handed over.
#include <cpprest/json.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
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
  explicit CallDurationStore(Sources sources);

  // Makes the record of one call; answers whether a file was written.
  bool addCallDetails(const web::json::value& event);
  // Hands every stored record not handed over before to the cloud client; answers how
  // many were queued.
  int sendReports();

  // The record of one call's details: the softphone, the device, the direction, the
  // start and end and, when both times are seconds, the duration in seconds.
  static web::json::value recordOf(const web::json::value& callDetails);

 private:
  Sources sources_;
  std::mutex mutex_;
  unsigned sequence_ = 0;
  std::set<std::filesystem::path> queued_;  // handed to the cloud client, file still there
};

}  // namespace ulvor::ulvorlink
