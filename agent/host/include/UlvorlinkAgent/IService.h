#pragma once
// The service wrapper: hands the calling thread to the service dispatcher.
namespace ulvor::ulvorlink {

class IService {
 public:
  virtual ~IService() = default;
  virtual void ServiceEntry() = 0;
};

}  // namespace ulvor::ulvorlink
