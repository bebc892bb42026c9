#pragma once
// The program's application object (see IApplicationInterface).
#include <atomic>
#include <memory>

#include "CoreUtil/ILogHub.h"
#include "UlvorlinkAgent/IApplicationInterface.h"

namespace ulvor::ulvorlink {

class CAgentCoreImpl : public IApplicationInterface {
 public:
  int IApplicationInit() override;
  void OnExit(std::int32_t exitCode) override;
  void setHandle(std::shared_ptr<void>) override {}

  std::int32_t exitCode() const { return m_exitCode; }

 private:
  std::shared_ptr<ILogHub> m_logHub;
  std::atomic<std::int32_t> m_exitCode{0};
};

}  // namespace ulvor::ulvorlink
