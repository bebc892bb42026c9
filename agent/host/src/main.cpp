// The agent's service program.
#include <malloc.h>

#include <iostream>

#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"
#include "platform/instancelock/instance_lock.h"
#include "platform/service/standard_descriptors.h"

namespace {

// The agent's threads wait most of the time and allocate little; an arena of their own for
// each would keep its pages resident for nothing, so they share at most this many.
constexpr int kMallocArenas = 2;

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be the next file's
  // number, and the console lines would land in the lock file or the log.
  if (const auto problem = ulvor::platform::service::openNullOnClosedStandardDescriptors(); !problem.empty())
    std::cerr << ulvor::ulvorlink::kProgramName << ": " << problem << std::endl;
  mallopt(M_ARENA_MAX, kMallocArenas);
  return ulvor::ulvorlink::runUlvorlinkAgent(argc, argv, ulvor::platform::instancelock::defaultMarkPlace());
}
