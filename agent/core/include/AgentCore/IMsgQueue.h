#pragma once
// The agent's FIFO of messages. Any thread posts; only the agent thread takes.
#include <memory>

#include "AgentCore/Message.h"

namespace ulvor::ulvorlink {

class IMsgQueue {
 public:
  virtual ~IMsgQueue() {}
  // The oldest message, waiting while there is none; empty only after a caught failure.
  virtual std::shared_ptr<Message> getNextMsg() = 0;
  virtual void postMsg(std::shared_ptr<Message> msg) = 0;
  // Drops every queued message unhandled; does not wake a waiting taker.
  virtual void releaseInstance() = 0;
};

}  // namespace ulvor::ulvorlink
