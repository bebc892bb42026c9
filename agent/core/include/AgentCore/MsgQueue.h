#pragma once
// IMsgQueue over a deque, one mutex and a condition variable signalled at every post.
// Not a single instance: every resolution makes a new queue; the agent core resolves
// the one it uses.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "AgentCore/IMsgQueue.h"

namespace ulvor::ulvorlink {

class MsgQueue : public IMsgQueue {
 public:
  MsgQueue() = default;
  MsgQueue(const MsgQueue&) = delete;
  MsgQueue& operator=(const MsgQueue&) = delete;

  std::shared_ptr<Message> getNextMsg() override;
  void postMsg(std::shared_ptr<Message> msg) override;
  void releaseInstance() override;

  std::size_t size() const;

 private:
  mutable std::mutex m_msgQueueMutex;
  std::condition_variable m_msgAvailable;
  std::deque<std::shared_ptr<Message>> m_msgQueue;
};

}  // namespace ulvor::ulvorlink
