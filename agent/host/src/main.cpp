// The agent's service program.
#include <malloc.h>

#include "UlvorlinkAgent/UlvorlinkAgentFactory.h"
#include "platform/instancelock/instance_lock.h"

namespace {

// The agent's threads wait most of the time and allocate little; an arena of their own for
// each would keep its pages resident for nothing, so they share at most this many.
constexpr int kMallocArenas = 2;

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_ARENA_MAX, kMallocArenas);
  return ulvor::ulvorlink::runUlvorlinkAgent(argc, argv, ulvor::platform::instancelock::defaultMarkPlace());
}
