#pragma once
// The log sink of the secure IPC server and its parts (transport, lock, codec,
// cryptors). Levels: 0 warning, 1 information, 2 debug, 3 error. Called from any
// thread; the owner (the adapter factory) outlives every part that borrows it.
#include <string>

namespace talv_sdk::internal::secure_ipc {

inline constexpr int kIpcLogWarn = 0;
inline constexpr int kIpcLogInfo = 1;
inline constexpr int kIpcLogDebug = 2;
inline constexpr int kIpcLogError = 3;

class ISecureIPCLogger {
 public:
  virtual ~ISecureIPCLogger() = default;
  virtual void WriteLog(int level, const std::string& text) = 0;
};

}  // namespace talv_sdk::internal::secure_ipc
