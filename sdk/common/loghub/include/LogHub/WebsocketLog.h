#pragma once
// websocketpp's access and error logs written into the SDK's log at debug level, never to
// the console: an output stream an endpoint's loggers write to (their set_ostream), which
// hands each line to the log. Any number of loggers and threads may share one: each
// thread's characters make their own line. Its owner keeps it while its endpoints live.
// LogHub/WebsocketLogRoute.h points an endpoint's loggers at it.
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "LogHub/ILogHub.h"

namespace talv_sdk::loghub {

namespace detail {
class WebsocketLogBuffer : public std::streambuf {
 public:
  explicit WebsocketLogBuffer(std::shared_ptr<ILogHub> log) : log_(std::move(log)) {}
  bool logged() const { return log_ && log_->isLogged(LOG_DEBUG); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(mutex_);
    put(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    for (std::streamsize i = 0; i < n; ++i) put(text[i]);
    return n;
  }

 private:
  void put(char c) {
    auto& line = lines_[std::this_thread::get_id()];
    if (c != '\n') {
      line.push_back(c);
      return;
    }
    if (log_) log_->writeLog(LOG_DEBUG, "websocketpp " + line);
    lines_.erase(std::this_thread::get_id());
  }

  std::shared_ptr<ILogHub> log_;
  std::mutex mutex_;
  std::map<std::thread::id, std::string> lines_;
};

struct WebsocketLogBufferHolder {
  explicit WebsocketLogBufferHolder(std::shared_ptr<ILogHub> log) : buffer(std::move(log)) {}
  WebsocketLogBuffer buffer;
};
}  // namespace detail

class WebsocketLogStream : private detail::WebsocketLogBufferHolder, public std::ostream {
 public:
  explicit WebsocketLogStream(std::shared_ptr<ILogHub> log)
      : detail::WebsocketLogBufferHolder(std::move(log)), std::ostream(&buffer) {}
  WebsocketLogStream(const WebsocketLogStream&) = delete;
  WebsocketLogStream& operator=(const WebsocketLogStream&) = delete;
  // Whether the log keeps debug lines; when it does not, no channel is turned on.
  bool logged() const { return buffer.logged(); }
};

}  // namespace talv_sdk::loghub
