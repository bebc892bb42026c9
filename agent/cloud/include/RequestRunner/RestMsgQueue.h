#pragma once
// The process-wide FIFO of queued cloud requests. Any thread may push; the request
// thread alone takes, blocking while the queue is empty. The queue is shared by
// ownership: every holder keeps it alive, and once released it refuses pushes (with a
// log line) and hands out only exit requests, so nothing reaches a freed queue.
#include <cpprest/http_msg.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace ulvor::ulvorlink {

class ILogHub;

// Request type of the exit request (the request thread's wake-up at stop).
inline constexpr int kRestExitRequest = 19;

// One queued cloud request.
struct RestMsg {
  web::http::http_request request{web::http::methods::GET};
  std::string url;   // download orders only: the file's URL
  std::string id;    // download orders only: the download key
  int type = 0;      // the request type
  std::string body;  // UTF-8 JSON text handed to the REST client; download orders: "10" or "25"
};

class RestMsgQueue {
 public:
  // The process-wide queue; the first call (and the first after releaseInstance) creates it.
  static std::shared_ptr<RestMsgQueue> getInstance();
  // Drops every queued request, refuses later pushes and forgets the process-wide queue.
  static void releaseInstance();

  // False (logged) when the queue has been released.
  bool pushMsg(const RestMsg& msg);
  // The oldest request; blocks while none is queued. A released queue gives an exit request.
  RestMsg getNextRestMsg();
  std::size_t size() const;
  bool released() const;

  RestMsgQueue();

 private:
  void release();
  void log(int level, const std::string& context, const std::string& text);

  mutable std::mutex m_mutex;
  std::condition_variable m_condition;
  std::deque<RestMsg> m_queue;
  std::shared_ptr<ILogHub> m_logHub;
  bool m_released = false;
};

}  // namespace ulvor::ulvorlink
