#include "SecureIpcPeer/SharedMemClient.h"

#include <atomic>
#include <cstring>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

namespace secureipc_test {
namespace bip = boost::interprocess;

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string BytesText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
sm::ClientId MakeClientId(std::uint8_t seed) {
  sm::ClientId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(seed * 16 + i);
  return id;
}
Bytes IdBytes(const sm::ClientId& id) { return Bytes(id.begin(), id.end()); }

struct SharedMemClient::Objects {
  bip::shared_memory_object memory;
  bip::mapped_region memoryRegion;
  bip::shared_memory_object mutex;
  bip::mapped_region mutexRegion;
};

SharedMemClient::SharedMemClient(const std::string& sharedMemoryName, const std::string& mutexName)
    : m_objects(std::make_unique<Objects>()) {
  m_objects->memory = bip::shared_memory_object(bip::open_only, sharedMemoryName.c_str(), bip::read_write);
  m_objects->memoryRegion = bip::mapped_region(m_objects->memory, bip::read_write, 0, sm::kSharedMemSize);
  m_objects->mutex = bip::shared_memory_object(bip::open_only, mutexName.c_str(), bip::read_write);
  m_objects->mutexRegion = bip::mapped_region(m_objects->mutex, bip::read_write, 0, sizeof(sm::SharedMemMutexObject));
}

SharedMemClient::~SharedMemClient() = default;

sm::SharedMemLayout& SharedMemClient::Layout() const {
  return *static_cast<sm::SharedMemLayout*>(m_objects->memoryRegion.get_address());
}

std::uint32_t& SharedMemClient::LockWord() const {
  return static_cast<sm::SharedMemMutexObject*>(m_objects->mutexRegion.get_address())->lockWord;
}

bool SharedMemClient::TryLock() const {
  std::uint32_t expected = 0;
  return std::atomic_ref<std::uint32_t>(LockWord()).compare_exchange_strong(expected, 1);
}

void SharedMemClient::Unlock() const {
  std::uint32_t expected = 1;
  std::atomic_ref<std::uint32_t>(LockWord()).compare_exchange_strong(expected, 0);
}

bool SharedMemClient::ClaimEntry(const sm::ClientId& id, std::int64_t aliveTime) const {
  auto& layout = Layout();
  sm::SharedMemClientEntry* free = nullptr;
  for (auto& e : layout.clients) {
    if (e.inUse != 0 && std::memcmp(e.clientId, id.data(), id.size()) == 0) {
      std::atomic_ref<std::int64_t>(e.aliveTime).store(aliveTime);
      return true;
    }
    if (e.inUse == 0 && free == nullptr) free = &e;
  }
  if (free == nullptr) return false;
  std::memcpy(free->clientId, id.data(), id.size());
  std::atomic_ref<std::int64_t>(free->aliveTime).store(aliveTime);
  free->inUse = 1;
  return true;
}

void SharedMemClient::StampAlive(const sm::ClientId& id, std::int64_t aliveTime) const {
  for (auto& e : Layout().clients) {
    if (e.inUse != 0 && std::memcmp(e.clientId, id.data(), id.size()) == 0) {
      std::atomic_ref<std::int64_t>(e.aliveTime).store(aliveTime);
    }
  }
}

bool SharedMemClient::WriteToServer(const sm::ClientId& id, const Bytes& payload,
                                    std::optional<std::uint32_t> lengthOverride) const {
  for (auto& slot : Layout().messages) {
    if (slot.state != 0) continue;
    std::memset(static_cast<void*>(&slot), 0, sizeof slot);
    std::memcpy(slot.senderId, id.data(), id.size());
    std::memcpy(slot.receiverId, sm::kServerId.data(), sm::kClientIdLength);
    const std::size_t n = std::min(payload.size(), sm::kPayloadSize);
    std::memcpy(slot.payload, payload.data(), n);
    slot.length = lengthOverride.value_or(static_cast<std::uint32_t>(payload.size()));
    slot.state = 1;
    return true;
  }
  return false;
}

std::vector<Bytes> SharedMemClient::TakeForClient(const sm::ClientId& id) const {
  std::vector<Bytes> out;
  for (auto& slot : Layout().messages) {
    if (slot.state == 0 || std::memcmp(slot.receiverId, id.data(), id.size()) != 0) continue;
    const std::size_t n = std::min<std::size_t>(slot.length, sm::kPayloadSize);
    out.emplace_back(slot.payload, slot.payload + n);
    slot.state = 0;
  }
  return out;
}

}  // namespace secureipc_test
