#pragma once
// An update source over the offers the cloud request executor stored: the scheduled
// offers (the data file "Update.dat") or the silent ones (the silent-update store). Each
// question reads the store afresh, so the source always answers what the executor last
// wrote. Offers are filed by their "IProduct"; a voice prompt's key is the product,
// "_VP_" and the language, answered from the product's "VoicePrompts" entries. Any
// thread; one mutex guards the listener and what was reported.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/confstore/ICloudUpdateInterface.h"
#include "platform/confstore/IConfigurationManager.h"

namespace ulvor::ulvorlink {

class CloudUpdateSource : public ICloudUpdateInterface {
 public:
  enum class Kind { Scheduled, Silent };
  CloudUpdateSource(std::shared_ptr<IConfigurationManager> store, Kind kind);

  bool registerListener(ICloudUpdateListener* listener) override;
  int getUpdateStatus() override;
  std::string getNewVersion(const utility::string_t& product) override;
  bool checkProduct(const utility::string_t& product) override;
  bool CheckUpdateAvailable(const utility::string_t& product, std::string& offer, int downloadedOnly) override;
  bool checkComponent(const utility::string_t& product) override;
  bool checkSecondary(const utility::string_t& product, std::string& version, std::string& scheduledTime) override;
  std::string getTextByNumber(int updateSchedulerId) override;
  int getUploadId(const utility::string_t& product) override;
  int getUpdateSchedulerId(const utility::string_t& product) override;
  web::json::value getUpdateDetails(const utility::string_t& product) override;
  std::string getUpdateMessage(const utility::string_t& product) override;
  std::string getTextByKey(const utility::string_t& product) override;
  utility::string_t getRecoveryFirmwareVersion(const utility::string_t& product) override;
  void notifyProduct(const std::string& product) override;
  std::string getNewAgentVersion() override;
  std::string getAgentReleaseNotesPath() override;
  std::string getAgentInstallerPath() override;
  bool getDesktopShortcutFlag() override;
  std::string getVoicePromptText(const std::string& product, const std::string& version) override;
  std::string getVoicePromptVersion(const std::string& product, const std::string& language,
                                    const std::string& version, bool forFirmware) override;
  std::string getPackageName(const std::string& product, const std::string& version) override;
  void releaseSecondary() override;

 private:
  // One offer as the questions see it: the stored object, or for a voice prompt the
  // product's offer with the prompt's own members over it.
  struct Offer {
    web::json::value object;
    std::string version;
    bool downloaded = false;
  };
  std::vector<web::json::value> storedOffers() const;
  std::optional<Offer> find(const std::string& productKey) const;
  // The downloaded package's folder, empty when there is none.
  std::string packageFolder(const std::string& productKey, const std::string& version);
  // The file of a downloaded voice-prompt entry in the language, empty when none.
  std::string voicePromptFile(const web::json::value& entry, const std::string& code);
  // A file the package's description names under the key, inside the package's folder.
  std::string packageFile(const std::string& productKey, const std::string& version, const char* key);

  const std::shared_ptr<IConfigurationManager> store_;
  const Kind kind_;
  mutable std::mutex mutex_;
  ICloudUpdateListener* listener_ = nullptr;
  // product -> the "Version" and scheduler id last reported to the listener or handled.
  std::map<std::string, std::string> reported_;
};

}  // namespace ulvor::ulvorlink
