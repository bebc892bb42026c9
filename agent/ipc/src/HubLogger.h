#pragma once
// A websocketpp logger that writes through the agent's log hub instead of the console:
// access lines at trace level, error-channel lines at debug level (the library's errors
// are a connection's ordinary ends: a peer gone before its address is read, an accept or
// a TLS shutdown cut short by a stop; the transport logs what it does about them).
// The endpoint creates it; the owner hands it the hub before the I/O loop runs.
#include <atomic>
#include <memory>
#include <string>

#include <websocketpp/logger/levels.hpp>

#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink::ipc {

template <typename Concurrency, typename Names>
class HubLogger {
 public:
  explicit HubLogger(websocketpp::log::channel_type_hint::value hint = websocketpp::log::channel_type_hint::access)
      : error_(hint == websocketpp::log::channel_type_hint::error) {}
  HubLogger(websocketpp::log::level, websocketpp::log::channel_type_hint::value hint)
      : error_(hint == websocketpp::log::channel_type_hint::error) {}

  void setHub(std::shared_ptr<ILogHub> hub) { hub_ = std::move(hub); }

  void set_channels(websocketpp::log::level channels) {
    if (channels == Names::none) {
      clear_channels(Names::all);
      return;
    }
    channels_.fetch_or(channels);
  }
  void clear_channels(websocketpp::log::level channels) { channels_.fetch_and(~channels); }

  void write(websocketpp::log::level channel, const std::string& text) { write(channel, text.c_str()); }
  void write(websocketpp::log::level channel, const char* text) {
    if (!dynamic_test(channel) || !hub_) return;
    hub_->log(levelOf(channel), "websocketpp", std::string("[") + Names::channel_name(channel) + "] " + text);
  }

  // websocketpp asks this alone before it builds the texts of its development channel
  // (on every frame read, a hex dump of the frame's bytes among them): the same answer as
  // dynamic_test, so that no text is built for a line the hub would drop.
  bool static_test(websocketpp::log::level channel) const { return dynamic_test(channel); }
  // A channel whose lines the hub would drop counts as off: websocketpp then builds
  // none of its texts (it formats frame headers for every frame).
  bool dynamic_test(websocketpp::log::level channel) const {
    return (channels_.load() & channel) != 0 && hub_ && hub_->isLogged(levelOf(channel));
  }

 private:
  int levelOf(websocketpp::log::level) const { return error_ ? kLogDebug : kLogTrace; }

  bool error_;
  std::atomic<websocketpp::log::level> channels_{0};
  std::shared_ptr<ILogHub> hub_;
};

}  // namespace ulvor::ulvorlink::ipc
