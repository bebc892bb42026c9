#include "dci/io/io_errors.h"

#include <cerrno>

#include "dci/common/errors.h"

namespace ulvor::dci::os {

result_e io_result(std::error_code error) {
    if (!error) {
        return result_e::Success;
    }
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        switch (error.value()) {
            case EPIPE: return result_e::IoPipeStalled;
            case EOPNOTSUPP: return result_e::NotImplemented;
            case EBUSY: return result_e::IoBusy;
            case ECONNREFUSED:
            case ECONNRESET:
            case EHOSTDOWN:
            case EHOSTUNREACH: return result_e::DeviceIsInaccessible;
            default: break;
        }
    }
    return map_error_code(error);
}

}  // namespace ulvor::dci::os
