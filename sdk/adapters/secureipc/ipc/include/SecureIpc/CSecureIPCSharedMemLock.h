#pragma once
// The channel's inter-process mutex as the client library shares it: a 12-byte POSIX
// shared-memory object whose word at offset 8 is a spin lock that every party only
// tries (0 to 1) and releases (1 to 0). Used by the transport's receive thread only.
// An abandoned mutex is recovered by removing the object and making it anew.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "SecureIpc/ISecureIPCLogger.h"
#include "SecureIpc/SteadyClock.h"

namespace talv_sdk::internal::secure_ipc {

// Longer than this a held mutex counts as abandoned by its holder.
inline constexpr std::int64_t kLockTimeoutMs = 2000;

class CSecureIPCSharedMemLock {
 public:
  CSecureIPCSharedMemLock(std::string name, ISecureIPCLogger* logger, const ISteadyClock& clock, unsigned mode);
  virtual ~CSecureIPCSharedMemLock();
  CSecureIPCSharedMemLock(const CSecureIPCSharedMemLock&) = delete;
  CSecureIPCSharedMemLock& operator=(const CSecureIPCSharedMemLock&) = delete;

  bool TryLock();
  bool RecoverLock();
  void Unlock();
  // Whether the stamp lies more than kLockTimeoutMs back; a stamp in the future does not.
  bool IsLockTimedOut(std::int64_t& stamp) const;

  bool IsOpen() const { return m_mutex != nullptr; }

 private:
  struct Opening;
  void OpenOrCreateMutex();
  bool tryWord();
  void log(int level, const std::string& text) const {
    if (m_logger) m_logger->WriteLog(level, text);
  }

  std::string m_name;
  ISecureIPCLogger* m_logger;
  const ISteadyClock& m_clock;
  unsigned m_mode;
  std::unique_ptr<Opening> m_mutex;
  bool m_locked = false;
};

}  // namespace talv_sdk::internal::secure_ipc
