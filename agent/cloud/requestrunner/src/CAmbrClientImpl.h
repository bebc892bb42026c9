#pragma once
// The agent's cloud client: maps each call type to a request type and queues it for the
// request thread, and runs the voice-prompt version query and download on the caller's
// thread (the REST client keeps each thread's download answer apart). Any thread may
// call it.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpGate/IHttpGate.h"
#include "RequestRunner/IAmbrClient.h"
#include "RequestRunner/IRequestRunner.h"
#include "RequestRunner/RestMsgQueue.h"
#include "platform/confstore/IConfigurationManager.h"

namespace ulvor::ulvorlink {
class ILogHub;
}

class CAmbrClientImpl : public ulvor::ulvorlink::IAmbrClient {
 public:
  CAmbrClientImpl(std::shared_ptr<ulvor::ulvorlink::IRequestRunner> requestRunner,
                  std::shared_ptr<ulvor::ulvorlink::IHttpGate> httpGate,
                  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> confStore);

  void setListener(ulvor::ulvorlink::IAmbrClientListener* listener) override;
  void releaseInstance() override;
  int SendRequest(int callType, const std::string& json) override;
  std::string getLastSeenOfServer() override;
  void stop() override;
  void reloadTenantSettings() override;
  bool hasFailedRequest(const std::string& key) override;
  void setProxy(const std::string& proxy) override;
  std::string RequestVoicePromptVersion(const std::string& requiredVP, const std::string& deviceName,
                                        const std::string& deviceVersion) override;
  void DownloadVPfile(const std::string& url) override;
  std::string getDwnldFileResponse(const std::string& url) override;

  std::string SendAgentRegMsg(const std::string& agentText);
  // The request type of a call type; 0 when it has none.
  int requestTypeOf(int callType) const;

 private:
  void log(int level, const std::string& context, const std::string& text);
  std::shared_ptr<ulvor::ulvorlink::IRequestRunner> runner();

  std::shared_ptr<ulvor::ulvorlink::ILogHub> m_logHub;
  std::mutex m_mutex;  // guards the two pointers released by releaseInstance
  std::shared_ptr<ulvor::ulvorlink::RestMsgQueue> m_msgQueue;
  std::shared_ptr<ulvor::ulvorlink::IRequestRunner> m_requestRunner;
  std::shared_ptr<ulvor::ulvorlink::IHttpGate> m_httpGate;
  std::shared_ptr<ulvor::ulvorlink::IConfigurationManager> m_confStore;
  const std::map<int, int> m_callTypeMap;
};
