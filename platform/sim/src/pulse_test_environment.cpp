// Linked into a test program whose sound-server tests cannot start a server themselves:
// when a test of a suite named "Pulse..." is to run, the program's run gets a private
// PulseAudio server (PULSE_SERVER names it); other runs start none.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sim/private_pulse.h"

namespace ulvor::platform::sim {
namespace {

bool a_pulse_test_runs() {
  const auto& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const auto& suite = *unit.GetTestSuite(i);
    if (std::string(suite.name()).rfind("Pulse", 0) != 0) continue;
    for (int j = 0; j < suite.total_test_count(); ++j) {
      if (suite.GetTestInfo(j)->should_run()) return true;
    }
  }
  return false;
}

class PulseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (a_pulse_test_runs()) server_ = std::make_unique<PrivatePulse>();
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<PrivatePulse> server_;
};

[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

}  // namespace
}  // namespace ulvor::platform::sim
