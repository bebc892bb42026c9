#pragma once
// The device library's log lines in the SDK log: information and above, each with its
// level's type. Safe from any thread (the SDK log is).
#include <memory>

#include "LogHub/ILogHub.h"
#include "dci/common/logger.h"

namespace talv::callcontrol::sdk {

std::shared_ptr<ulvor::dci::Logger> MakeDeviceLog(std::shared_ptr<talv_sdk::loghub::ILogHub> log);

}  // namespace talv::callcontrol::sdk
