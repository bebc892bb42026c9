#pragma once
// The cloud request executor as the agent core sees it: one shared client that queues
// the agent's requests and runs them on its own request thread. Any thread may call it.
#include <memory>
#include <string>

#include "RequestRunner/IAmbrClientListener.h"

namespace ulvor::ulvorlink {

// Kinds of agent requests handed to IAmbrClient::SendRequest.
enum AgentRequestKind : int {
  kRequestRegistration = 0,
  kRequestHeartbeat = 1,
  kRequestJsonToCloud = 16,
  kRequestHeartbeatTrigger = 17,  // body "1" (the user's check) or "2" (the timer)
  kRequestEndUserSession = 19,
  kRequestInstallerLog = 20,
};

// Results of IAmbrClient::SendRequest.
enum SendRequestResult : int {
  kRequestQueued = 0,
  kRequestNotQueued = 1,
  kRequestQueuedWithoutToken = 2,
};

class IAmbrClient {
 public:
  virtual ~IAmbrClient() = default;
  // Results come back through the listener's HandleRequestRunnerCallBack from now on.
  // The listener is not owned; it outlives the client's use of it.
  virtual void setListener(IAmbrClientListener* listener) = 0;
  // Releases the client's inner services.
  virtual void release() = 0;
  // Queues a request of the given kind with a UTF-8 body; see SendRequestResult.
  virtual int SendRequest(int kind, const std::string& body) = 0;
  virtual std::string getLastSeenServer() = 0;
  // Pushes the exit request to the request thread and waits until the thread has left.
  virtual void stop() = 0;
};

}  // namespace ulvor::ulvorlink
