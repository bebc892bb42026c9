#include "TestExecutor.h"

#include "SdkCommon/CTALVTaskExecutor.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace weblistener_test {

struct TestExecutor::State {
  std::shared_ptr<talv::callcontrol::sdk::CTaskExecutor> executor = std::make_shared<talv::callcontrol::sdk::CTaskExecutor>();
};

TestExecutor::TestExecutor() : m_state(std::make_unique<State>()) {
  m_state->executor->Start();
  talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(m_state->executor);
}

TestExecutor::~TestExecutor() {
  talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
  m_state->executor->Stop();
}

void TestExecutor::Drain() { m_state->executor->Drain(); }

}  // namespace weblistener_test
