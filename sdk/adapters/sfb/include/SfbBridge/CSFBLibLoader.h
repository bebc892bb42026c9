#pragma once
// Loads the bridge library by absolute path, and only from a file and folder that no
// one but the running user or root can change. The loader is used by one adapter;
// its getters may run on any thread once the library is loaded.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LogHub/ILogHub.h"
#include "SfbBridge/ISFBLibLoader.h"

namespace talv_sdk::sfbbridge {

// The bridge library's place: the SDK's installation folder.
std::filesystem::path BridgeLibraryPath();

// Whether an entry with that owner and mode may hold code this process loads: owned
// by `self` or by root, and writable by neither group nor others.
bool TrustedOwnerAndMode(uid_t owner, mode_t mode, uid_t self);

struct LibraryCheck {
  std::filesystem::path resolved;  // the file itself, links followed
  std::string refusal;             // why it may not be loaded; empty when it may
};
// Checks an absolute path, its folder, and the file and folder it resolves to.
LibraryCheck CheckBridgeLibrary(const std::filesystem::path& file);

class CSFBLibLoader : public ISFBLibLoader {
 public:
  explicit CSFBLibLoader(std::shared_ptr<loghub::ILogHub> logger);

  bool LoadBridgeLibrary(const std::filesystem::path& file) override;
  ulvor::platform::tolvest::InitProcedure GetInitMethod() const override;
  ulvor::platform::tolvest::StartUpLyncProcedure GetStartLyncMethod() const override;
  ulvor::platform::tolvest::GetClientCurrentStateProcedure GetCurrentStateMethod() const override;
  ulvor::platform::tolvest::PublishStatusChangeRequestProcedure GetPublishCurrentStateMethod() const override;
  void FreeBridgeLibrary() override;

 private:
  void* procedure(const char* name) const;

  void* m_module = nullptr;
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::sfbbridge
