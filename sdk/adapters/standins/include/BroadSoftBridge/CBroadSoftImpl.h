#pragma once
// Stand-in of the BroadSoft adapter (single instance): records its creation and destruction.
#include <memory>
#include <string>

#include "AdapterStandIns/StandInAdapter.h"
#include "LogHub/CLogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::broadsoftbridge {

class CBroadSoftImpl : public standins::StandInAdapter {
 public:
  static std::shared_ptr<CBroadSoftImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                            const std::string& version, const std::string& vendor,
                                            std::shared_ptr<softphone_hub::IInstalledSPFinder> finder, int scanPeriodMs);
  void Destroy();

  CBroadSoftImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
     const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

 private:
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
};

}  // namespace talv_sdk::broadsoftbridge
