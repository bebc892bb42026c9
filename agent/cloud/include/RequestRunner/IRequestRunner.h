#pragma once
// The cloud request executor's runner: the request thread and the state it shares with
// the agent's threads (token, tenant settings, heartbeat state). Any thread may call it
// except stop and releaseInstance, which must not run on the request thread.
#include <string>

#include "RequestRunner/IAmbrClientListener.h"

namespace ulvor::ulvorlink {

class IRequestRunner {
 public:
  virtual ~IRequestRunner() = default;
  virtual void setListener(IAmbrClientListener* listener) = 0;
  // Stops and joins the request thread, releases the update classes' queue and the queue.
  virtual void releaseInstance() = 0;
  virtual std::string getLastSeenOfServer() = 0;
  // Queues the exit request and waits until the request thread has left its loop.
  virtual void stop() = 0;
  virtual std::string getToken() = 0;
  // Token and tenant settings from the configuration store, handed to the REST client.
  virtual void reloadTenantSettings() = 0;
  // Hands the offers (UTF-8 JSON array) to the update downloads.
  virtual void constructDownloadObjects(const std::string& json, bool fromAllUpdates) = 0;
  virtual void setHeartBeatState(int state) = 0;
  virtual bool hasFailedRequest(const std::string& key) = 0;
  virtual void setProxy(const std::string& proxy) = 0;
};

}  // namespace ulvor::ulvorlink
