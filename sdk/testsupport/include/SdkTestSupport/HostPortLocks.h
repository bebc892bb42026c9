#pragma once
// Held by a test that starts talv-sdk-host: the machine's one UI port (41090) and the web
// call-control listener's eight ports (41081-41088), the UI port first, so that two such
// tests never hold one lock each and wait on the other's.
#include <cstdint>
#include <memory>
#include <vector>

#include "SdkTestSupport/FixedPortLock.h"

namespace sdk_test {

inline constexpr std::uint16_t kHostUiPort = 41090;
inline constexpr std::uint16_t kFirstWebPort = 41081;
inline constexpr std::uint16_t kLastWebPort = 41088;

class HostPortLocks {
 public:
  HostPortLocks() {
    for (std::uint16_t port = kFirstWebPort; port <= kLastWebPort; ++port)
      m_web.push_back(std::make_unique<FixedPortLock>(port));
  }

 private:
  FixedPortLock m_ui{kHostUiPort};
  std::vector<std::unique_ptr<FixedPortLock>> m_web;
};

}  // namespace sdk_test
