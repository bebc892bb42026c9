#include "SecureIpc/CSecureIPCSharedMemLock.h"

#include <sys/stat.h>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include "platform/peercred/peer_policy.h"

#include "SecureIpc/SharedMemLayout.h"

namespace talv_sdk::internal::secure_ipc {
namespace bip = boost::interprocess;
using secure_ipc_server::shared_mem::kMutexInitialised;
using secure_ipc_server::shared_mem::SharedMemMutexObject;

struct CSecureIPCSharedMemLock::Opening {
  bip::shared_memory_object object;
  bip::mapped_region region;
  SharedMemMutexObject* word() const { return static_cast<SharedMemMutexObject*>(region.get_address()); }
};

CSecureIPCSharedMemLock::CSecureIPCSharedMemLock(std::string name, ISecureIPCLogger* logger,
                                                 const ISteadyClock& clock, unsigned mode)
    : m_name(std::move(name)), m_logger(logger), m_clock(clock), m_mode(mode) {
  log(kIpcLogInfo, "Open/create secure IPC shared mem lock");
  try {
    OpenOrCreateMutex();
  } catch (const boost::interprocess::interprocess_exception& e) {
    // A creation that fails here is tried again at the first pass.
    log(kIpcLogError,
        std::string("[CSecureIPCSharedMemLockUnlock]Faild to open/create secure IPC shared mem mutex") + e.what());
  }
}

CSecureIPCSharedMemLock::~CSecureIPCSharedMemLock() = default;

void CSecureIPCSharedMemLock::OpenOrCreateMutex() {
  try {
    auto opening = std::make_unique<Opening>();
    opening->object = bip::shared_memory_object(bip::open_only, m_name.c_str(), bip::read_write);
    // An object another user made is not ours to talk through.
    const auto owner = ulvor::platform::peercred::processPeerPolicy().checkOwner(opening->object.get_mapping_handle().handle);
    if (!owner.allowed) throw bip::interprocess_exception(ulvor::platform::peercred::refusalText(owner).c_str());
    bip::offset_t size = 0;
    if (!opening->object.get_size(size) || size < static_cast<bip::offset_t>(sizeof(SharedMemMutexObject))) {
      // Mapping past the object's end would fault on the first touch.
      throw bip::interprocess_exception("the mutex object is shorter than 12 bytes");
    }
    opening->region = bip::mapped_region(opening->object, bip::read_write, 0, sizeof(SharedMemMutexObject));
    m_mutex = std::move(opening);
    return;
  } catch (const bip::interprocess_exception& e) {
    if (e.get_error_code() != bip::not_found_error) {
      log(kIpcLogError, std::string("[CSecureIPCSharedMemLockUnlock]Faild to open/create secure IPC shared mem mutex") +
                            e.what());
      return;
    }
  }
  log(kIpcLogError, "[CSecureIPCSharedMemLockUnlock]creat secure IPC shared mem mutex");
  auto opening = std::make_unique<Opening>();
  bip::permissions perm(m_mode);
  opening->object = bip::shared_memory_object(bip::create_only, m_name.c_str(), bip::read_write, perm);
  // The mode is set whatever the umask says.
  ::fchmod(opening->object.get_mapping_handle().handle, static_cast<mode_t>(m_mode));
  opening->object.truncate(sizeof(SharedMemMutexObject));
  opening->region = bip::mapped_region(opening->object, bip::read_write, 0, sizeof(SharedMemMutexObject));
  std::atomic_ref<std::uint32_t>(opening->word()->initState).store(kMutexInitialised);
  m_mutex = std::move(opening);
}

bool CSecureIPCSharedMemLock::tryWord() {
  if (!m_mutex) {
    m_locked = false;
    return false;
  }
  std::uint32_t expected = 0;
  m_locked = std::atomic_ref<std::uint32_t>(m_mutex->word()->lockWord).compare_exchange_strong(expected, 1);
  return m_locked;
}

bool CSecureIPCSharedMemLock::TryLock() {
  if (m_locked) return true;
  OpenOrCreateMutex();
  return tryWord();
}

bool CSecureIPCSharedMemLock::RecoverLock() {
  log(kIpcLogDebug, "Secure IPC shared mem lock recovery start");
  try {
    bip::shared_memory_object::remove(m_name.c_str());
  } catch (const bip::interprocess_exception& e) {
    log(kIpcLogError, std::string("Exception on secure IPC shared mem mutex lock remove: ") + e.what());
  }
  log(kIpcLogDebug, "Secure IPC shared mem lock recovery end");
  if (m_locked) return true;
  OpenOrCreateMutex();
  return tryWord();
}

void CSecureIPCSharedMemLock::Unlock() {
  m_locked = false;
  if (!m_mutex) return;
  std::uint32_t expected = 1;
  std::atomic_ref<std::uint32_t>(m_mutex->word()->lockWord).compare_exchange_strong(expected, 0);
}

bool CSecureIPCSharedMemLock::IsLockTimedOut(std::int64_t& stamp) const {
  const std::int64_t then = std::atomic_ref<std::int64_t>(stamp).load();
  return m_clock.NowMs() - then > kLockTimeoutMs;
}

}  // namespace talv_sdk::internal::secure_ipc
