#pragma once
// When a simulated device that restarts as it takes a request leaves the bus, as real devices
// do: the simulators of the families whose update restarts the device offer each.

namespace ulvor::platform::sim {

enum class leaving_e {
  after_its_answer,    // the answer still reaches the handles open until then
  before_its_answer,   // the request is taken, its answer never sent
  during_the_request,  // the request's write fails as the device goes
};

}  // namespace ulvor::platform::sim
