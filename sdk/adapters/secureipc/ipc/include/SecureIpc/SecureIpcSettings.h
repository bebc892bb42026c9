#pragma once
// What the secure IPC channel takes from its settings file: the two key-derivation
// constants shared with the client library, and the names and mode of the two
// shared-memory objects. The constants never appear in a log line.
#include <filesystem>
#include <string>

#include "SecureIpc/ISecureIPCLogger.h"

namespace talv_sdk::internal::secure_ipc {

struct KeyConstants {
  std::string a;  // 32 characters, or empty when not provisioned
  std::string b;
  // Both given: only then can a client's messages be read.
  bool provisioned() const { return !a.empty() && !b.empty(); }
};

inline constexpr const char* kDefaultSharedMemoryName = "TALVSDKSharedMemIPC";
inline constexpr const char* kDefaultMutexName = "TALVSDKSharedMemIPCMutex";
// Owner read and write only; a setting may widen it.
inline constexpr unsigned kDefaultObjectMode = 0600;
inline constexpr const char* kSettingsFileName = "secureipc.conf";

struct SecureIpcSettings {
  KeyConstants keys;
  std::string sharedMemoryName = kDefaultSharedMemoryName;
  std::string mutexName = kDefaultMutexName;
  unsigned objectMode = kDefaultObjectMode;
};

// Reads "key = value" lines (KeyConstantA, KeyConstantB, SharedMemoryName, MutexName,
// ObjectMode in octal; '#' starts a comment). The file is used only when it is a
// regular file (not a link) of at most 16 KiB owned by this process's user that neither
// the group nor others may read or write; otherwise, or when it is missing, the defaults
// stand (no key constants). A FIFO or a device in its place is never waited on. Why a
// file is not used, and each line that is ignored, is logged; a missing file, a machine
// without secure IPC softphones, is not.
SecureIpcSettings LoadSecureIpcSettings(const std::filesystem::path& file, ISecureIPCLogger& logger);

}  // namespace talv_sdk::internal::secure_ipc
