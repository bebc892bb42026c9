#pragma once
// Stand-in of the Avaya Equinox adapter (single instance): records its creation and destruction.
#include <memory>
#include <string>

#include "AdapterStandIns/StandInAdapter.h"
#include "LogHub/CLogHub.h"
#include "SoftphoneHub/IInstalledSPFinder.h"

namespace talv_sdk::equinoxbridge {

class CEquinoxImpl : public standins::StandInAdapter {
 public:
  static std::shared_ptr<CEquinoxImpl> CreateInstance(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                            const std::string& version, const std::string& vendor,
                                            std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);
  void Destroy();

  CEquinoxImpl(std::shared_ptr<loghub::ILogHub> logger, const std::string& name, const std::string& version,
     const std::string& vendor, std::shared_ptr<softphone_hub::IInstalledSPFinder> finder);

 private:
  std::shared_ptr<softphone_hub::IInstalledSPFinder> m_finder;
};

}  // namespace talv_sdk::equinoxbridge
