#pragma once
// The failure the configuration store raises and the agent's libraries catch: a text and
// a code. A code of 0 asks the caller for a full update sync; built from a text alone the
// code is kAgentExceptionDefaultCode.
#include <stdexcept>
#include <string>

namespace ulvor::ulvorlink {

inline constexpr int kAgentExceptionFullSync = 0;
inline constexpr int kAgentExceptionDefaultCode = 3;

class AgentException : public std::runtime_error {
 public:
  explicit AgentException(const std::string& message, int code = kAgentExceptionDefaultCode)
      : std::runtime_error(message), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

}  // namespace ulvor::ulvorlink
