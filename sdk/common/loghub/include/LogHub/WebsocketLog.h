#pragma once
// websocketpp's access and error logs written into the SDK's log at debug level, never to
// the console: the output streams an endpoint's loggers write to (their set_ostream), one
// a logger, which hand each line to the log; each thread's characters make their own
// line. Its owner keeps it while its endpoints live.
// LogHub/WebsocketLogRoute.h points an endpoint's loggers at it.
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace detail

class WebsocketLogStream {
 public:
  explicit WebsocketLogStream(std::shared_ptr<ILogHub> log) : buffer_(std::move(log)) {}
  WebsocketLogStream(const WebsocketLogStream&) = delete;
  WebsocketLogStream& operator=(const WebsocketLogStream&) = delete;
  // Whether the log keeps debug lines; when it does not, no channel is turned on.
  bool logged() const { return buffer_.logged(); }
  // A stream of its own for one logger (a stream's state is not shared between threads;
  // the lines they write go to the one log). It lives as long as this object.
  std::ostream& stream() {
    std::lock_guard lock(mutex_);
    return *streams_.emplace_back(std::make_unique<std::ostream>(&buffer_));
  }

 private:
  detail::WebsocketLogBuffer buffer_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::ostream>> streams_;
};

}  // namespace talv_sdk::loghub
