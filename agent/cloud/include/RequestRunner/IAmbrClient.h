#pragma once
// The cloud request executor as the agent core sees it: one shared client that queues
// the agent's requests and runs them on its own request thread. Any thread may call it.
#include <memory>
#include <string>

#include "RequestRunner/IAmbrClientListener.h"

namespace ulvor::ulvorlink {

// Kinds of agent requests (call types) handed to IAmbrClient::SendRequest.
enum AgentRequestKind : int {
  kRequestRegistration = 0,
  kRequestHeartbeat = 1,
  kRequestDevicePlugged = 2,
  kRequestDeviceUnplugged = 3,
  kRequestDeviceSync = 4,
  kRequestDeviceConnectionType = 5,
  kRequestDownloadOffers = 6,
  kRequestGetUpdates = 7,
  kRequestUserDetails = 8,
  kRequestUpdateStatus = 9,
  kRequestConfigUpdateAck = 10,
  kRequestDirectoryStatus = 11,
  kRequestCallControlConfig = 12,
  kRequestSoftphoneList = 13,
  kRequestAllUpdates = 14,
  kRequestCallDuration = 15,
  kRequestJsonToCloud = 16,
  kRequestHeartbeatTrigger = 17,  // body "1" (the user's check) or "2" (the timer)
  kRequestForgetFirmware = 18,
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
  // Stops the request thread if it still runs, joins it and destroys the queue; requests
  // still queued are not sent, and later requests are refused.
  virtual void releaseInstance() = 0;
  // Queues a request of the given call type with a UTF-8 body; see SendRequestResult.
  virtual int SendRequest(int kind, const std::string& body) = 0;
  // The time of the last accepted cloud answer (" %b %d, %H:%M "); empty before one.
  virtual std::string getLastSeenOfServer() = 0;
  // Pushes the exit request to the request thread and waits until the thread has left.
  virtual void stop() = 0;
  // Loads the token and the tenant settings from the configuration store and hands them
  // to the REST client.
  virtual void reloadTenantSettings() = 0;
  // True while a failed request of that kind ("CC_CONFIG_REQUEST") waits to be sent again.
  virtual bool hasFailedRequest(const std::string& key) = 0;
  // The proxy the UI chose; a network failure is reported again after it.
  virtual void setProxy(const std::string& proxy) = 0;
  // Asks the cloud, on the caller's thread, which voice-prompt version fits the device;
  // empty when none was obtained.
  virtual std::string RequestVoicePromptVersion(const std::string& requiredVP, const std::string& deviceName,
                                                const std::string& deviceVersion) = 0;
  // Downloads one voice-prompt package into the local firmware folder, on the caller's thread.
  virtual void DownloadVPfile(const std::string& url) = 0;
  // The body of a GET of the absolute URL when it answers 200; otherwise empty.
  virtual std::string getDwnldFileResponse(const std::string& url) = 0;
};

}  // namespace ulvor::ulvorlink
