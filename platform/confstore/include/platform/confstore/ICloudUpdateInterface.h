#pragma once
// One source of the cloud's update offers, as the executor stored them: the scheduled
// offers ("Update.dat") or the silent ones (the silent-update store). Offers are filed by
// product key: the package name, or for a voice prompt the package name, "_VP_" and the
// language. A source with nothing to offer answers an empty text, false, 0 or JSON null.
// Any thread may call it; the agent's update service is its only user.
#include <cpprest/json.h>

#include <string>

#include "platform/confstore/ICloudUpdateListener.h"

namespace ulvor::ulvorlink {

class ICloudUpdateInterface {
 public:
  virtual ~ICloudUpdateInterface() = default;
  // The listener is not owned; it stays valid until releaseSecondary or the source's end.
  virtual bool registerListener(ICloudUpdateListener* listener) = 0;
  // Re-reads the stored offers and tells the listener of each product whose offer is new
  // or changed; the number of products with an offer.
  virtual int getUpdateStatus() = 0;
  // The offered version ("Version"); empty when none.
  virtual std::string getNewVersion(const utility::string_t& product) = 0;
  // Whether the product has an offer.
  virtual bool checkProduct(const utility::string_t& product) = 0;
  // Whether the product (with a non-empty language: its voice prompt in that language) has
  // an offer; with downloadedOnly set, only a downloaded one counts. On true, offer holds
  // the offer as JSON text.
  virtual bool CheckUpdateAvailable(const utility::string_t& product, std::string& offer, int downloadedOnly) = 0;
  // Whether the product has a silent offer (the silent source: any offer).
  virtual bool checkComponent(const utility::string_t& product) = 0;
  // Whether the product's offer is forced ("ForceUpdate" true); version and scheduled
  // time are its "Version" and "wstrScheduledTime" (or "ScheduledTime") texts.
  virtual bool checkSecondary(const utility::string_t& product, std::string& version, std::string& scheduledTime) = 0;
  // The product key of the offer with the scheduler id; empty when none.
  virtual std::string getTextByNumber(int updateSchedulerId) = 0;
  virtual int getUploadId(const utility::string_t& product) = 0;
  virtual int getUpdateSchedulerId(const utility::string_t& product) = 0;
  // The whole offer object (with its "UpdatesURLs" and hashes); null when none.
  virtual web::json::value getUpdateDetails(const utility::string_t& product) = 0;
  // The offer's message for the user ("UpdateMessage"); empty when none.
  virtual std::string getUpdateMessage(const utility::string_t& product) = 0;
  // The offer's "Action" ("ScheduleUpdate", "Silent"); empty when none.
  virtual std::string getTextByKey(const utility::string_t& product) = 0;
  // The offer's "RecoveryVersion"; empty when none.
  virtual utility::string_t getRecoveryFirmwareVersion(const utility::string_t& product) = 0;
  // The agent has shown or handled the product's offer: it is not reported again until it changes.
  virtual void notifyProduct(const std::string& product) = 0;
  // The agent software's offer (product "AmbrithWindows").
  virtual std::string getNewAgentVersion() = 0;
  virtual std::string getAgentReleaseNotesPath() = 0;
  virtual std::string getAgentInstallerPath() = 0;
  // Whether the agent's installer may create a desktop shortcut (true unless the offer says no).
  virtual bool getDesktopShortcutFlag() = 0;
  // The release notes of the product's package at the version; empty when none.
  virtual std::string getVoicePromptText(const std::string& product, const std::string& version) = 0;
  // The path of the voice-prompt file of the language (a two-letter code, any case) in a
  // downloaded voice-prompt package of the product's offer; empty when none. With
  // forFirmware set, version is the device's firmware and the prompts of an offer suit
  // the firmware the offer brings ("Version"); otherwise version is the prompts' own
  // ("Version" of the voice-prompt entry). The package's folder lies under the download
  // folder, named after the entry's download; its "_VP_<code>" description names the file.
  virtual std::string getVoicePromptVersion(const std::string& product, const std::string& language,
                                            const std::string& version, bool forFirmware) = 0;
  // The folder name, under the download folder, of the product's package at the version;
  // empty when the offer is not downloaded.
  virtual std::string getPackageName(const std::string& product, const std::string& version) = 0;
  // Forgets the listener and what the source reported.
  virtual void releaseSecondary() = 0;
};

}  // namespace ulvor::ulvorlink
