#pragma once
// The agent's update service over two sources of the configuration store: the primary
// one (the silent offers, from the shared container, for the service's whole life) and
// the secondary one (the scheduled offers, taken at init and dropped at
// releaseSecondary). Called on the agent thread and on the exports' callers' threads:
// one mutex guards the secondary source and the source map; the sources are asked
// without it held.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "AgentCore/IAgentUpdates.h"
#include "platform/confstore/ICloudUpdateInterface.h"

namespace ulvor::ulvorlink {

class AgentUpdates : public IAgentUpdates {
 public:
  // secondaryFactory gives a new secondary source at each init; by default the
  // configuration store's.
  using SourceFactory = std::function<std::shared_ptr<ICloudUpdateInterface>()>;
  explicit AgentUpdates(std::shared_ptr<ICloudUpdateInterface> primary, SourceFactory secondaryFactory = {});

  bool registerListener(ICloudUpdateListener* listener) override;
  bool init(ICloudUpdateListener* listener) override;
  int getUpdateStatus() override;
  std::string getNewVersion(const utility::string_t& product) override;
  std::string getTextByNumber(int updateSchedulerId) override;
  int getUpdateSchedulerId(const utility::string_t& product) override;
  web::json::value getUpdateDetails(const utility::string_t& product) override;
  int getUploadId(const utility::string_t& product) override;
  std::string getUpdateMessage(const utility::string_t& product) override;
  bool reservedCheck() override;
  std::string getTextByKey(const utility::string_t& product) override;
  void notifyProduct(const std::string& product) override;
  bool checkProduct(const utility::string_t& product) override;
  bool CheckUpdateAvailable(const utility::string_t& product, bool secondaryOnly, std::string& offer,
                            int downloadedOnly) override;
  bool checkComponent(const utility::string_t& product) override;
  bool checkSecondary(const utility::string_t& product, std::string& version, std::string& scheduledTime) override;
  std::string getNewAgentVersion() override;
  bool validateAgentSWUpdateFiles() override;
  std::string getAgentReleaseNotesPath() override;
  std::string getAgentInstallerPath() override;
  utility::string_t getRecoveryFirmwareVersion(const utility::string_t& productName) override;
  std::string getSourceTag(const std::string& product) override;
  void releaseSecondary() override;
  bool getDesktopShortcutFlag() override;
  std::string getVoicePromptText(const std::string& product, const std::string& version) override;
  std::string getVoicePromptVersion(const std::string& product, const std::string& language,
                                    const std::string& version, bool forFirmware) override;
  std::string getPackageName(const std::string& product, const std::string& version) override;

 private:
  std::shared_ptr<ICloudUpdateInterface> secondary();
  // The source the product's tag names; empty without a tag or when it is gone.
  std::shared_ptr<ICloudUpdateInterface> tagged(const std::string& product);
  // The secondary's text when it is not empty, else the primary's.
  template <class Ask>
  auto fallback(Ask ask) -> decltype(ask(std::declval<ICloudUpdateInterface&>()));

  const std::shared_ptr<ICloudUpdateInterface> primary_;
  const SourceFactory secondaryFactory_;
  std::mutex mutex_;
  std::shared_ptr<ICloudUpdateInterface> secondary_;
  std::map<std::string, std::string> sourceMap_;
};

}  // namespace ulvor::ulvorlink
