#include "RequestRunner/RestMsgQueue.h"

#include <system_error>

#include "CoreUtil/ILogHub.h"
#include "RunnerLog.h"

namespace ulvor::ulvorlink {
namespace {

std::mutex& instanceMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<RestMsgQueue>& instance() {
  static std::shared_ptr<RestMsgQueue> q;
  return q;
}

}  // namespace

RestMsgQueue::RestMsgQueue() : m_logHub(runner::agentLogger()) {}

std::shared_ptr<RestMsgQueue> RestMsgQueue::getInstance() {
  std::lock_guard lock(instanceMutex());
  if (!instance()) instance() = std::make_shared<RestMsgQueue>();
  return instance();
}

void RestMsgQueue::releaseInstance() {
  std::shared_ptr<RestMsgQueue> q;
  {
    std::lock_guard lock(instanceMutex());
    q = std::move(instance());
    instance().reset();
  }
  if (q) q->release();
}

void RestMsgQueue::release() {
  std::lock_guard lock(m_mutex);
  m_released = true;
  m_queue.clear();
  m_condition.notify_all();
}

void RestMsgQueue::log(int level, const std::string& context, const std::string& text) {
  runner::log(m_logHub ? m_logHub : runner::agentLogger(), level, context, text);
}

bool RestMsgQueue::pushMsg(const RestMsg& msg) {
  constexpr const char* ctx = "ulvor::ulvorlink::RestMsgQueue::pushMsg";
  try {
    std::unique_lock lock(m_mutex);
    if (m_released) {
      lock.unlock();
      log(kLogWarn, ctx, "The request queue has been released; request type " + std::to_string(msg.type) + " is not queued");
      return false;
    }
    m_queue.push_back(msg);
    m_condition.notify_all();
    return true;
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return false;
}

RestMsg RestMsgQueue::getNextRestMsg() {
  constexpr const char* ctx = "ulvor::ulvorlink::RestMsgQueue::getNextRestMsg";
  try {
    std::unique_lock lock(m_mutex);
    if (m_queue.empty() && !m_released) {
      log(kLogInfo, ctx, " Waiting for message ");
      m_condition.wait(lock, [this] { return !m_queue.empty() || m_released; });
    }
    if (m_queue.empty()) {  // released: nothing more will come
      RestMsg exit;
      exit.type = kRestExitRequest;
      return exit;
    }
    log(kLogInfo, ctx, "Got new message(s), msgQueue size: " + std::to_string(m_queue.size()));
    RestMsg msg = std::move(m_queue.front());
    m_queue.pop_front();
    return msg;
  } catch (const std::system_error& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
  return RestMsg{};
}

std::size_t RestMsgQueue::size() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

bool RestMsgQueue::released() const {
  std::lock_guard lock(m_mutex);
  return m_released;
}

}  // namespace ulvor::ulvorlink
