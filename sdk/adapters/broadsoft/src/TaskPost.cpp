/*
 * Passes the task to the SDK executor, in a compile unit of its own.
 */
#include "TaskPost.h"

#include "SdkCommon/CTALVTaskExecutor.h"

namespace talv_sdk::broadsoftbridge::detail {

void PostTask(const std::function<void()>& task) { common_utils::CTALVTaskExecutor::AddTask(task); }

}  // namespace talv_sdk::broadsoftbridge::detail
