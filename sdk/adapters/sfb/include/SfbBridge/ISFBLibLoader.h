#pragma once
// Access to the Skype for Business bridge library: loading it, and its four procedures
// looked up by name on every call (none when the library is not loaded or lacks one).
#include <filesystem>

#include "platform/tolvest/Tolvest.h"

namespace talv_sdk::sfbbridge {

class ISFBLibLoader {
 public:
  // Never unloads the library: the bridge's threads may still call back into code
  // that lives in it.
  virtual ~ISFBLibLoader() = default;
  virtual bool LoadBridgeLibrary(const std::filesystem::path& file) = 0;
  virtual ulvor::platform::tolvest::InitProcedure GetInitMethod() const = 0;
  virtual ulvor::platform::tolvest::StartUpLyncProcedure GetStartLyncMethod() const = 0;
  virtual ulvor::platform::tolvest::GetClientCurrentStateProcedure GetCurrentStateMethod() const = 0;
  virtual ulvor::platform::tolvest::PublishStatusChangeRequestProcedure GetPublishCurrentStateMethod() const = 0;
  // Forgets the library; it stays mapped, and a later load of the same file reuses it.
  virtual void FreeBridgeLibrary() = 0;
};

}  // namespace talv_sdk::sfbbridge
