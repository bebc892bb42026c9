#include "dci/common/errors.h"

#include <cerrno>

#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"

namespace ulvor::dci {

dci_exception::dci_exception(result_e code, std::string message)
    : code_(code), message_(std::move(message)), utf8_message_(to_utf8(message_)) {}

dci_system_error::dci_system_error(std::error_code error, const std::string& text)
    : dci_exception(map_error_code(error),
                    fmt::format("dci_system_error exception: '{}', OS error message: '{}'", text, error)) {}

result_e map_os_error(std::uint32_t code) {
    switch (code) {
    case 0: return result_e::Success;
    case 87: return result_e::InvalidParameter;
    case 2:
    case 55:
    case 433:
    case 1167:
    case 1617: return result_e::DeviceRemoved;
    case 121:
    case 258: return result_e::IoTimedOut;
    case 995: return result_e::IoAborted;
    case 13:
    case 31: return result_e::IoError;
    case 997: return result_e::IoPending;
    case 23: return result_e::IoCRCError;
    case 1168:
    case 1170: return result_e::IoNotFound;
    default:
        GlobalLogger::critical("PDeviceIO:: unexpected error code {} - fix in source code", code);
        return result_e::IoError;
    }
}

result_e map_errno(int value) {
    switch (value) {
    case 0: return result_e::Success;
    case EINVAL: return result_e::InvalidParameter;
    // A device node that is gone, unplugged or shut down.
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return result_e::DeviceRemoved;
    case ETIMEDOUT:
    case ETIME: return result_e::IoTimedOut;
    case ECANCELED: return result_e::IoAborted;
    case EIO:
    case EPROTO:
    case EACCES:
    case EPERM: return result_e::IoError;
    case EINPROGRESS: return result_e::IoPending;
    case EBADMSG: return result_e::IoCRCError;
    case ENODATA: return result_e::IoNotFound;
    default:
        GlobalLogger::critical("PDeviceIO:: unexpected error code {} - fix in source code", value);
        return result_e::IoError;
    }
}

result_e map_error_code(std::error_code error) {
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        return map_errno(error.value());
    }
    return map_os_error(static_cast<std::uint32_t>(error.value()));
}

std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}

}  // namespace ulvor::dci
