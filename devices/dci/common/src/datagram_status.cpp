#include "dci/common/datagram_status.h"

namespace ulvor::dci {

result_e datagram_status_to_result(std::uint32_t status) {
    switch (status) {
    case 0:
        return result_e::Success;
    case 1:
        return result_e::CommandUnknown;
    case 2:
        return result_e::CommandNotSupported;
    case 3:
        return result_e::CommandFailed;
    case 4:
        return result_e::CommandFailedDeviceBusy;
    case 5:
        return result_e::CommandTimedOut;
    case 7:
        return result_e::CommandLimitedFunctionality;
    case 8:
        return result_e::CommandRetry;
    default:
        return result_e::CommandIllegal;
    }
}

}  // namespace ulvor::dci
