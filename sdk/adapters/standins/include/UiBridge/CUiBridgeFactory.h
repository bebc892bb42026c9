#pragma once
// Stand-in of the UI adapter's factory: the one process-wide factory, made at the
// first call with that call's logger.
#include <memory>

#include "LogHub/ILogHub.h"

namespace talv_sdk::uibridge {

class IUiBridgeFactory {
 public:
  virtual ~IUiBridgeFactory() = default;
};

class CUiBridgeFactory : public IUiBridgeFactory {
 public:
  // Writes "Create factory instance" through the given log; a later call keeps the
  // first logger. Safe from any thread.
  static std::shared_ptr<IUiBridgeFactory> CreateUiBridgeFactoryInstance(std::shared_ptr<loghub::ILogHub> logger);

  explicit CUiBridgeFactory(std::shared_ptr<loghub::ILogHub> logger) : m_logger(std::move(logger)) {}
  const std::shared_ptr<loghub::ILogHub>& logger() const { return m_logger; }

 private:
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::uibridge
