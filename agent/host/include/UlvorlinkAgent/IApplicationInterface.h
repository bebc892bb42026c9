#pragma once
// The service program's application object: runs the service and can ask the agent to
// shut down. Created by the container as a single instance; main's thread calls it.
#include <cstdint>
#include <memory>

namespace ulvor::ulvorlink {

class IApplicationInterface {
 public:
  virtual ~IApplicationInterface() = default;
  // Runs the service; returns 0 when it has ended, at once the dispatcher's error when the
  // program was not started as one.
  virtual int IApplicationInit() = 0;
  // Asks the agent core to shut down; its instances are released when it has finished.
  virtual void OnExit(std::int32_t exitCode) = 0;
  virtual void setHandle(std::shared_ptr<void> unused) = 0;
};

}  // namespace ulvor::ulvorlink
