#pragma once
// The agent's update service: what the cloud and local packages offer for devices and
// for the agent software. Any thread may call it.
#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <string>

#include "AgentCore/ICloudUpdateListener.h"

namespace ulvor::ulvorlink {

// The package name of the agent software itself.
inline constexpr const char* kAgentPackageName = "AmbrithWindows";

class IAgentUpdates {
 public:
  virtual ~IAgentUpdates() = default;
  // The listener is not owned; it outlives the service's use of it.
  virtual void setCloudUpdateListener(ICloudUpdateListener* listener) = 0;
  virtual void refreshCloudData() = 0;
  // Asks the local and the cloud update stores to refresh their package lists.
  virtual void getUpdateStatus() = 0;
  // The version offered for the package; empty when none.
  virtual std::string getNewVersion(const utility::string_t& packageName) = 0;
  virtual void refreshPackage(const std::string& packageName) = 0;
  virtual bool isUpdateAvailable(const utility::string_t& packageName, bool& flag, std::string& text, int mode) = 0;
  virtual std::string getNewAgentVersion() = 0;
  virtual void resetSessionData() = 0;

  // The downloaded agent update.
  virtual std::string getAgentReleaseNotesPath() = 0;
  virtual std::string getAgentInstallerPath() = 0;
  virtual bool isValidAgentPackage() = 0;
  virtual bool getCreateDesktopShortcut() = 0;
  // The text shown to the user for the package's pending update.
  virtual std::string getUpdateMessage(const utility::string_t& packageName) = 0;
  // The update details of a product's offered package (its files' hashes among them);
  // null when nothing is offered.
  virtual web::json::value getUpdateDetails(const utility::string_t& productKey) {
    (void)productKey;
    return web::json::value::null();
  }
  // The path of a stored voice-prompt package file for the product (or device name), the
  // language (a voice-prompt value or a language code) and the firmware or voice-prompt
  // version; exactForFirmware asks for the package that suits that firmware. Empty
  // when none is stored.
  virtual std::string getVoicePromptVersion(const std::string& name, const utility::string_t& language,
                                            const std::string& version, bool exactForFirmware) {
    (void)name, (void)language, (void)version, (void)exactForFirmware;
    return {};
  }
};

}  // namespace ulvor::ulvorlink
