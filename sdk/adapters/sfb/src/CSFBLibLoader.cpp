#include "SfbBridge/CSFBLibLoader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "SdkCommon/CCommonUtilities.h"

namespace talv_sdk::sfbbridge {
namespace {

namespace fs = std::filesystem;
namespace tolvest = ulvor::platform::tolvest;

constexpr const char* kClass = "talv_sdk::sfbbridge::CSFBLibLoader::";

// Why the entry may not be trusted; empty when it may.
std::string refusalOf(const fs::path& path, bool folder) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path.string() + ": " + std::strerror(errno);
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return path.string() + (folder ? " is not a folder" : " is not a regular file");
  if (!TrustedOwnerAndMode(st.st_uid, st.st_mode, ::geteuid())) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return path.string() + " is owned by user " + std::to_string(st.st_uid) + " with mode " + mode +
           ": only the running user or root may own it, and neither group nor others may write it";
  }
  return {};
}

}  // namespace

fs::path BridgeLibraryPath() {
  return fs::path(common_utils::CCommonUtilities::getSDKInstallPath()) / tolvest::kLibraryFileName;
}

bool TrustedOwnerAndMode(uid_t owner, mode_t mode, uid_t self) {
  return (owner == self || owner == 0) && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

LibraryCheck CheckBridgeLibrary(const fs::path& file) {
  LibraryCheck check;
  if (!file.is_absolute()) {
    check.refusal = file.string() + " is not an absolute path";
    return check;
  }
  // The folder that holds the name, then the file the name leads to and its folder.
  if (check.refusal = refusalOf(file.parent_path(), true); !check.refusal.empty()) return check;
  std::error_code ec;
  check.resolved = fs::canonical(file, ec);
  if (ec) {
    check.refusal = file.string() + ": " + ec.message();
    return check;
  }
  if (check.refusal = refusalOf(check.resolved, false); !check.refusal.empty()) return check;
  check.refusal = refusalOf(check.resolved.parent_path(), true);
  return check;
}

CSFBLibLoader::CSFBLibLoader(std::shared_ptr<loghub::ILogHub> logger) : m_logger(std::move(logger)) {}

bool CSFBLibLoader::LoadBridgeLibrary(const fs::path& file) {
  const LibraryCheck check = CheckBridgeLibrary(file);
  if (!check.refusal.empty()) {
    if (m_logger)
      m_logger->writeLog(loghub::LOG_ERROR, std::string(kClass) + "LoadBridgeLibrary", __LINE__,
                         "Refused to load the bridge library: " + check.refusal);
    return false;
  }
  // The checked file itself, not the name, which could be pointed elsewhere meanwhile.
  void* module = ::dlopen(check.resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = ::dlerror();
    if (m_logger)
      m_logger->writeLog(loghub::LOG_ERROR, std::string(kClass) + "LoadBridgeLibrary", __LINE__,
                         std::string("Cannot load the bridge library: ") + (error ? error : check.resolved.string()));
    return false;
  }
  m_module = module;
  return true;
}

void* CSFBLibLoader::procedure(const char* name) const {
  return m_module == nullptr ? nullptr : ::dlsym(m_module, name);
}

tolvest::InitProcedure CSFBLibLoader::GetInitMethod() const {
  return reinterpret_cast<tolvest::InitProcedure>(procedure(tolvest::kInit));
}

tolvest::StartUpLyncProcedure CSFBLibLoader::GetStartLyncMethod() const {
  return reinterpret_cast<tolvest::StartUpLyncProcedure>(procedure(tolvest::kStartUpLync));
}

tolvest::GetClientCurrentStateProcedure CSFBLibLoader::GetCurrentStateMethod() const {
  return reinterpret_cast<tolvest::GetClientCurrentStateProcedure>(procedure(tolvest::kGetClientCurrentState));
}

tolvest::PublishStatusChangeRequestProcedure CSFBLibLoader::GetPublishCurrentStateMethod() const {
  return reinterpret_cast<tolvest::PublishStatusChangeRequestProcedure>(procedure(tolvest::kPublishStatusChangeRequest));
}

void CSFBLibLoader::FreeBridgeLibrary() { m_module = nullptr; }

}  // namespace talv_sdk::sfbbridge
