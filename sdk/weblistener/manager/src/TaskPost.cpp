/*
 * Forwards the task to the executor and reports nothing back to the caller.
 */
#include "TaskPost.h"

#include "SdkCommon/CTALVTaskExecutor.h"

namespace WebCallWatcher::detail {

void PostTask(const std::function<void()>& task) { talv_sdk::common_utils::CTALVTaskExecutor::AddTask(task); }

}  // namespace WebCallWatcher::detail
