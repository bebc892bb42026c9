#include "platform/acceptgate/accept_gate.h"

#include <mutex>

namespace ulvor::platform::acceptgate {

struct AcceptGate::Slot::State {
  std::string server;
  Say say;
  std::mutex mutex;
  std::size_t held = 0;
  // Whether the cause was said since a connection was last let in.
  bool refusalSaid = false;
  bool acceptErrorSaid = false;
};

void AcceptGate::Slot::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->held;
  }
  state_.reset();
}

AcceptGate::AcceptGate(std::string server, std::size_t bound, Say say)
    : bound_(bound), state_(std::make_shared<Slot::State>()) {
  state_->server = std::move(server);
  state_->say = std::move(say);
}

std::shared_ptr<AcceptGate::Slot> AcceptGate::admit() {
  std::string line;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->held < bound_) {
      ++state_->held;
      state_->refusalSaid = false;
      state_->acceptErrorSaid = false;
      return std::make_shared<Slot>(Slot::Key{}, state_);
    }
    if (!state_->refusalSaid) {
      state_->refusalSaid = true;
      line = "Closing new connections at once: " + state_->server + " holds " + std::to_string(bound_) +
             " connections, the most it holds at once";
    }
  }
  if (!line.empty()) state_->say(line);
  return nullptr;
}

void AcceptGate::acceptFailed(const std::error_code& error) {
  std::string line;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->acceptErrorSaid) return;
    state_->acceptErrorSaid = true;
    line = "Cannot accept connections on " + state_->server + " (" + error.message() + "); trying again every " +
           std::to_string(kAcceptRetry.count()) + " ms";
  }
  state_->say(line);
}

std::size_t AcceptGate::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace ulvor::platform::acceptgate
