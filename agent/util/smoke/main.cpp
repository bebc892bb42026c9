// Loads CoreUtil's container and shows that it answers.
#include <iostream>

#include "CoreUtil/IOCCManager.h"

int main() {
  using ulvor::ulvorlink::IOCCManager;
  IOCCManager::SetIOCContainer(IOCCManager::GetIOCBuilder()->build());
  std::cout << "coreutil-smoke: container ready\n";
  return 0;
}
