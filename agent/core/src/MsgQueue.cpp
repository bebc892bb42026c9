/*
 * A first-in, first-out message queue between threads, in which readers sleep until a message is
 * there. One mutex guards the deque, and a condition variable links posting to waiting. Some log
 * lines are written while the mutex is held, so a slow log hub also holds up the other threads.
 */
#include "AgentCore/MsgQueue.h"

#include <exception>
#include <system_error>

#include "CoreUtil/AgentLog.h"

namespace ulvor::ulvorlink {
namespace {

constexpr const char* kPostContext = "ulvor::ulvorlink::MsgQueue::postMsg";
constexpr const char* kNextContext = "ulvor::ulvorlink::MsgQueue::getNextMsg";
constexpr const char* kReleaseContext = "ulvor::ulvorlink::MsgQueue::releaseInstance";

}  // namespace

void MsgQueue::postMsg(std::shared_ptr<Message> msg) {
  // Fetched once and kept for the whole call; without a hub the lines are simply left out.
  const auto log = agentlog::hub();
  auto write = [&](int level, const char* ctx, const std::string& text) {
    if (log) log->log(level, ctx, text);
  };
  try {
    write(kLogInfo, kPostContext, "Trying to lock mutex m_msgQueueMutex");
    {
      std::lock_guard lock(m_msgQueueMutex);
      write(kLogInfo, kPostContext, "Mutex m_msgQueueMutex locked");
      m_msgQueue.push_back(std::move(msg));
    }
    // Woken after the lock is given up: the agent thread does not wake only to wait for it.
    m_msgAvailable.notify_all();
    write(kLogInfo, kPostContext, "Mutex m_msgQueueMutex Unlocked");
  } catch (const std::exception& e) {
    write(kLogException, kPostContext, e.what());
  }
}

// Blocks without a time limit. A nullptr result stands for a logged exception, but a null pointer
// that was posted comes out looking the same.
std::shared_ptr<Message> MsgQueue::getNextMsg() {
  const auto log = agentlog::hub();
  auto write = [&](int level, const char* ctx, const std::string& text) {
    if (log) log->log(level, ctx, text);
  };
  try {
    write(kLogInfo, kNextContext, "Trying to lock mutex m_msgQueueMutex");
    std::shared_ptr<Message> msg;
    {
      std::unique_lock lock(m_msgQueueMutex);
      write(kLogInfo, kNextContext, "Mutex m_msgQueueMutex locked");
      if (m_msgQueue.empty()) {
        write(kLogInfo, kNextContext, " Waiting for message");
        // wait() gives up the mutex while asleep, which lets postMsg in. The predicate is tested
        // again on every wake, since another reader may have taken the message first.
        m_msgAvailable.wait(lock, [this] { return !m_msgQueue.empty(); });
      }
      // The size still includes the message about to be taken.
      write(kLogInfo, kNextContext, " => msgQueue size : " + std::to_string(m_msgQueue.size()));
      msg = m_msgQueue.front();
      m_msgQueue.pop_front();
    }
    write(kLogInfo, kNextContext, "Mutex m_msgQueueMutex Unlocked");
    return msg;
  } catch (const std::exception& e) {
    write(kLogException, kNextContext, e.what());
    return nullptr;
  }
}

// Drops the waiting messages but leaves the queue usable. It wakes nobody: a reader asleep in
// getNextMsg stays there until the next post.
void MsgQueue::releaseInstance() {
  const auto log = agentlog::hub();
  auto write = [&](int level, const char* ctx, const std::string& text) {
    if (log) log->log(level, ctx, text);
  };
  try {
    write(kLogInfo, kReleaseContext, "Trying to lock mutex m_msgQueueMutex");
    {
      std::lock_guard lock(m_msgQueueMutex);
      write(kLogInfo, kReleaseContext, "Mutex m_msgQueueMutex locked");
      m_msgQueue.clear();
    }
    write(kLogInfo, kReleaseContext, "Mutex m_msgQueueMutex Unlocked");
  } catch (const std::exception& e) {
    write(kLogException, kReleaseContext, e.what());
  }
}

// A snapshot only: other threads may post or take messages before the caller uses the number.
std::size_t MsgQueue::size() const {
  std::lock_guard lock(m_msgQueueMutex);
  return m_msgQueue.size();
}

}  // namespace ulvor::ulvorlink
