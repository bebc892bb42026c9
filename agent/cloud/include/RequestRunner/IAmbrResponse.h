#pragma once
// The cloud's update, configuration and cancellation answers as the request thread hands
// them on, and the failed-request list. Called on the request thread, except
// hasFailedRequest (any thread).
#include <cpprest/json.h>

#include <string>

#include "RequestRunner/IAmbrClientListener.h"

namespace ulvor::ulvorlink {

class IAmbrResponse {
 public:
  virtual ~IAmbrResponse() = default;
  virtual bool setListener(IAmbrClientListener* listener) = 0;
  virtual void releaseMsgQueue() = 0;
  // An answer of request 10 (full false) or 25 (full true); true while downloads are pending.
  virtual bool ProcessGetUpdtResponse(const std::string& answer, bool full) = 0;
  virtual int getPendingDownloadCount() = 0;
  virtual void ProcessGetCancelResponse(const std::string& answer) = 0;
  virtual void processDownloadedFile(const std::string& answer, const std::string& url, const std::string& key,
                                     const std::string& originTag) = 0;
  virtual void constructDownloadObjects(const web::json::value& offers, bool fromAllUpdates) = 0;
  virtual void setCCConfigRequestFailed(bool failed) = 0;
  virtual bool hasFailedRequest(const std::string& name) = 0;
};

}  // namespace ulvor::ulvorlink
