#pragma once
// The client side of the secure IPC channel's shared memory, as the softphones' client
// library works it: it maps the channel's objects by name, tries the channel mutex,
// keeps its entry in the client table stamped and reads and writes message slots.
// Test-only; one object per simulated softphone, used from one thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SecureIpc/SharedMemLayout.h"

namespace secureipc_test {

namespace sm = talv_sdk::internal::secure_ipc_server::shared_mem;
using Bytes = std::vector<std::uint8_t>;

Bytes TextBytes(std::string_view text);
std::string BytesText(const Bytes& bytes);
sm::ClientId MakeClientId(std::uint8_t seed);
Bytes IdBytes(const sm::ClientId& id);

class SharedMemClient {
 public:
  // Throws boost::interprocess::interprocess_exception when an object is missing.
  SharedMemClient(const std::string& sharedMemoryName, const std::string& mutexName);
  ~SharedMemClient();

  sm::SharedMemLayout& Layout() const;
  // The mutex object's lock word, to hold it from outside.
  std::uint32_t& LockWord() const;
  bool TryLock() const;
  void Unlock() const;

  // Takes a free entry of the table (or its own) and stamps it.
  bool ClaimEntry(const sm::ClientId& id, std::int64_t aliveTime) const;
  void StampAlive(const sm::ClientId& id, std::int64_t aliveTime) const;
  // Writes into the lowest free slot; false when the pool is full.
  bool WriteToServer(const sm::ClientId& id, const Bytes& payload,
                     std::optional<std::uint32_t> lengthOverride = std::nullopt) const;
  // Takes every slot addressed to the client, in slot order.
  std::vector<Bytes> TakeForClient(const sm::ClientId& id) const;

 private:
  struct Objects;
  std::unique_ptr<Objects> m_objects;
};

}  // namespace secureipc_test
