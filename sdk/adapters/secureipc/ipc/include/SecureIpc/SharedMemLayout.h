#pragma once
// The secure IPC channel's shared memory, byte for byte as every party (this server
// and the client library) maps it: 100 message slots, three header fields and 10
// client entries, little-endian, times in ms of the machine's monotonic clock. The
// header fields are read and written atomically without the channel mutex; the
// rest only by the party holding it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace talv_sdk::internal::secure_ipc_server::shared_mem {

inline constexpr std::size_t kClientIdLength = 16;
inline constexpr std::size_t kSlotCount = 100;
inline constexpr std::size_t kClientEntryCount = 10;
inline constexpr std::size_t kPayloadSize = 1024;
// One less than the payload field: the most a server message may carry.
inline constexpr std::size_t kMaxServerMessage = kPayloadSize - 1;

using ClientId = std::array<std::uint8_t, kClientIdLength>;

inline constexpr std::string_view kServerId = "TALV-SDK-IPC-SRV";
inline constexpr std::string_view kConnectionRequest = "Connection Request";
inline constexpr std::string_view kConnectionRequestV1 = "Connection Request V1.0";
inline constexpr std::string_view kConnectionRequestV2 = "Connection Request V2.0";
inline constexpr std::string_view kConnectionRequestV3 = "Connection Request V3.0";
inline constexpr std::string_view kConnectionRequestV4 = "Connection Request V4.0";
inline constexpr std::string_view kConnectionEstablishedV1 = "Connection Established V1.0";
inline constexpr std::string_view kConnectionEstablishedV2 = "Connection Established V2.0";
inline constexpr std::string_view kConnectionEstablishedV3 = "Connection Established V3.0";
inline constexpr std::string_view kConnectionEstablishedV4 = "Connection Established V4.0";
inline constexpr std::string_view kConnectionDisconnected = "Connection Disconnected";
// The shortest payload that can be a connection request.
inline constexpr std::size_t kMinRequestLength = 18;

struct SharedMemMessage {
  std::uint32_t state;  // 0 free, otherwise occupied
  std::uint8_t senderId[kClientIdLength];
  std::uint8_t receiverId[kClientIdLength];
  std::uint32_t length;
  std::uint8_t payload[kPayloadSize];
};

struct SharedMemClientEntry {
  std::uint8_t inUse;
  std::uint8_t clientId[kClientIdLength];
  std::uint8_t reserved[7];
  std::int64_t aliveTime;
};

struct SharedMemLayout {
  SharedMemMessage messages[kSlotCount];
  std::int64_t serverAliveTime;
  std::int64_t lockTime;
  std::uint8_t recoveryInProgress;
  std::uint8_t reserved[7];
  SharedMemClientEntry clients[kClientEntryCount];
};

static_assert(sizeof(SharedMemMessage) == 1064);
static_assert(offsetof(SharedMemMessage, state) == 0);
static_assert(offsetof(SharedMemMessage, senderId) == 4);
static_assert(offsetof(SharedMemMessage, receiverId) == 20);
static_assert(offsetof(SharedMemMessage, length) == 36);
static_assert(offsetof(SharedMemMessage, payload) == 40);

static_assert(sizeof(SharedMemClientEntry) == 32);
static_assert(offsetof(SharedMemClientEntry, inUse) == 0);
static_assert(offsetof(SharedMemClientEntry, clientId) == 1);
static_assert(offsetof(SharedMemClientEntry, reserved) == 17);
static_assert(offsetof(SharedMemClientEntry, aliveTime) == 24);

static_assert(sizeof(SharedMemLayout) == 106744);
static_assert(offsetof(SharedMemLayout, messages) == 0);
static_assert(offsetof(SharedMemLayout, serverAliveTime) == 106400);
static_assert(offsetof(SharedMemLayout, lockTime) == 106408);
static_assert(offsetof(SharedMemLayout, recoveryInProgress) == 106416);
static_assert(offsetof(SharedMemLayout, reserved) == 106417);
static_assert(offsetof(SharedMemLayout, clients) == 106424);

inline constexpr std::size_t kSharedMemSize = sizeof(SharedMemLayout);

// The channel mutex object: Boost.Interprocess's initialisation word (2 once made),
// four reserved bytes, and the spin-lock word (0 free, 1 held).
struct SharedMemMutexObject {
  std::uint32_t initState;
  std::uint32_t reserved;
  std::uint32_t lockWord;
};
static_assert(sizeof(SharedMemMutexObject) == 12);
static_assert(offsetof(SharedMemMutexObject, initState) == 0);
static_assert(offsetof(SharedMemMutexObject, lockWord) == 8);
inline constexpr std::uint32_t kMutexInitialised = 2;

}  // namespace talv_sdk::internal::secure_ipc_server::shared_mem
