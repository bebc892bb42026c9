#pragma once
// A REST softphone's queue of headset events, served by its "callevents" node: the
// headset side appends from its own threads, a poll (on an HTTP connection thread)
// takes everything queued, oldest first. Unbounded; events die with the queue.
#include <deque>
#include <mutex>

#include <Poco/JSON/Object.h>

#include "WebCallWatcher/CRestAPI.h"

namespace talv_sdk::restadapter {

class ICallEvents {
 public:
  virtual ~ICallEvents() = default;
  virtual void AddEvent(const Poco::JSON::Object& event) = 0;
};

class CCallEvents : public CRestAPI, public ICallEvents {
 public:
  CCallEvents();
  void AddEvent(const Poco::JSON::Object& event) override;

 protected:
  // Answers {"CallEvents":[...]} with everything queued, at once.
  bool HandleGET(std::string& query, Poco::Net::HTTPServerRequest& request,
                 Poco::Net::HTTPServerResponse& response) override;

 private:
  std::deque<Poco::JSON::Object> _dqEvents;
  std::mutex _mtxEvents;
};

}  // namespace talv_sdk::restadapter
