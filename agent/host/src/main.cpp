// The agent's service program.
#include <malloc.h>

#include <iostream>

#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"
#include "platform/folders/root_data_root.h"
#include "platform/instancelock/instance_lock.h"
#include "platform/processes/open_file_limit.h"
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
  // Each UI connection holds a descriptor; the usual soft limit would let a few idle clients
  // lock the UI out.
  if (const auto problem = ulvor::platform::processes::raiseOpenFileLimit(); !problem.empty())
    std::cerr << ulvor::ulvorlink::kProgramName << ": " << problem << std::endl;
  // Run as root on a data root another user may change, the agent would open and write
  // through that user's links; it opens nothing there.
  if (const auto refusal =
          ulvor::platform::folders::rootDataRootRefusal(ulvor::ulvorlink::kProgramName, {"ALLUSERSPROFILE"})) {
    std::cerr << *refusal << std::endl;
    return 1;
  }
  ulvor::platform::folders::narrowRootsUmask();
  mallopt(M_ARENA_MAX, kMallocArenas);
  return ulvor::ulvorlink::runUlvorlinkAgent(argc, argv, ulvor::platform::instancelock::defaultMarkPlace());
}
