#pragma once
// Getters of the cloud request executor's inner classes; each resolves from the current
// container, registering the library first only when the container holds none of its
// classes. Empty when they cannot be resolved.
#include <memory>

#include "RequestRunner/IAmbrResponse.h"
#include "RequestRunner/IRequestRunner.h"
#include "RequestRunner/IUpdatesDownload.h"

namespace ulvor::ulvorlink {

class RequestRunnerFactory {
 public:
  RequestRunnerFactory() = delete;
  static std::shared_ptr<IRequestRunner> getRequestRunner();
  static std::shared_ptr<IUpdatesDownload> getUpdatesDownload();
  static std::shared_ptr<IAmbrResponse> getAmbrResponse();
};

}  // namespace ulvor::ulvorlink
