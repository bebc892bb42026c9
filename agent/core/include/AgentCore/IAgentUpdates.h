#pragma once
// The agent's update service: what the cloud offers for devices, voice prompts and the
// agent software, from two sources of the configuration store. The secondary source
// (the scheduled offers) exists between init and releaseSecondary and is asked first;
// the primary source (the silent offers) lives as long as the service. The service
// remembers which source offered each product ("ScheduleUpdate", "Silent") and routes
// later questions about the product there. Used from the agent thread and from the
// exports' callers.
#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>

#include <string>

#include "AgentCore/ICloudUpdateListener.h"

namespace ulvor::ulvorlink {

// The package name of the agent software itself.
inline constexpr const char* kAgentPackageName = "AmbrithWindows";
// Source tags of getSourceTag.
inline constexpr const char* kSourceTagScheduled = "ScheduleUpdate";
inline constexpr const char* kSourceTagSilent = "Silent";

class IAgentUpdates {
 public:
  virtual ~IAgentUpdates() = default;
  // The listener is not owned; it outlives the service's use of it. Registers with the
  // primary source.
  virtual bool registerListener(ICloudUpdateListener* listener) = 0;
  // Takes a new secondary source (dropping an earlier one) and registers the listener with it.
  virtual bool init(ICloudUpdateListener* listener) = 0;
  // Both sources re-read their offers; the secondary's count wins when there is one.
  virtual int getUpdateStatus() = 0;
  // The version offered for the product; empty when none. Remembers the answering source.
  virtual std::string getNewVersion(const utility::string_t& product) = 0;
  virtual std::string getTextByNumber(int updateSchedulerId) = 0;
  virtual int getUpdateSchedulerId(const utility::string_t& product) = 0;
  // The offer object; null when none.
  virtual web::json::value getUpdateDetails(const utility::string_t& product) = 0;
  virtual int getUploadId(const utility::string_t& product) = 0;
  // The text shown to the user for the product's pending update.
  virtual std::string getUpdateMessage(const utility::string_t& product) = 0;
  virtual bool reservedCheck() = 0;
  virtual std::string getTextByKey(const utility::string_t& product) = 0;
  // The product's offer was handled: told to the source that offered it.
  virtual void notifyProduct(const std::string& product) = 0;
  // Whether the source that offered the product still has an offer for it.
  virtual bool checkProduct(const utility::string_t& product) = 0;
  // Whether an offer exists: the secondary first, then (unless secondaryOnly) the
  // primary. offer: see ICloudUpdateInterface::CheckUpdateAvailable.
  virtual bool CheckUpdateAvailable(const utility::string_t& product, bool secondaryOnly, std::string& offer,
                                    int downloadedOnly) = 0;
  // Whether the primary source has a silent offer for the product.
  virtual bool checkComponent(const utility::string_t& product) = 0;
  // Whether the secondary source's offer for the product is forced; false without one.
  virtual bool checkSecondary(const utility::string_t& product, std::string& version, std::string& scheduledTime) = 0;

  // The agent software's offer.
  virtual std::string getNewAgentVersion() = 0;
  // Whether the downloaded agent package matches the hashes of its offer.
  virtual bool validateAgentSWUpdateFiles() = 0;
  virtual std::string getAgentReleaseNotesPath() = 0;
  virtual std::string getAgentInstallerPath() = 0;

  virtual utility::string_t getRecoveryFirmwareVersion(const utility::string_t& productName) = 0;
  // The source that offered the product: kSourceTagScheduled, kSourceTagSilent or empty.
  virtual std::string getSourceTag(const std::string& product) = 0;
  virtual void releaseSecondary() = 0;
  // Whether the agent's installer may create a desktop shortcut; true without a secondary source.
  virtual bool getDesktopShortcutFlag() = 0;
  // The release notes of the product's package at the version.
  virtual std::string getVoicePromptText(const std::string& product, const std::string& version) = 0;
  // The path of a downloaded voice-prompt file of the product in the language (a feature
  // value of the voice-prompt table or its two-letter code), scheduled source first; empty
  // when none. With forFirmware, version is the device's firmware version, otherwise the
  // prompts' version.
  virtual std::string getVoicePromptVersion(const std::string& product, const std::string& language,
                                            const std::string& version, bool forFirmware) = 0;
  // The downloaded package's folder name for the product at the version.
  virtual std::string getPackageName(const std::string& product, const std::string& version) = 0;
};

}  // namespace ulvor::ulvorlink
