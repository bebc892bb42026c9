#pragma once
// Stand-in of the Skype for Business adapter (single instance).
#include <memory>
#include <string>

#include "AdapterStandIns/StandInAdapter.h"
#include "SfbBridge/ISfbBridge.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::sfbbridge {

class CSfbBridge : public ISfbBridge, public standins::StandInAdapter {
 public:
  static std::shared_ptr<CSfbBridge> GetInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                 const std::string& version, const std::string& vendor,
                                                 std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  void SFBRunningAndLyncStarted(bool running) override;
  void DestroySfbBridge() override;

  CSfbBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
             const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

 private:
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
  bool m_initialised = false;
};

}  // namespace talv_sdk::sfbbridge
