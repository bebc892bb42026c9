#pragma once
// The service wrapper: hands the calling thread to the service dispatcher.
namespace ulvor::ulvorlink {

class IService {
 public:
  virtual ~IService() = default;
  // 0 once the service has run and ended; at once the dispatcher's error (1063: the program
  // was not started as a service) when it could not start.
  virtual int ServiceEntry() = 0;
};

}  // namespace ulvor::ulvorlink
