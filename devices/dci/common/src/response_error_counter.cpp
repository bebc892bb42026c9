#include "dci/common/response_error_counter.h"

#include <string>

#include "dci/common/errors.h"

namespace ulvor::dci {

bool response_error_counter::is_counted_result(result_e result) {
    switch (result) {
    case result_e::DeviceIsInaccessible:
    case result_e::DeviceNotResponding:
    case result_e::CommandTimedOut:
    case result_e::IoTimedOut:
        return true;
    default:
        return false;
    }
}

result_e response_error_counter::check_response(result_e result) {
    std::uint32_t now = count.load();
    if (is_counted_result(result)) {
        now = count.fetch_add(1) + 1;
    }
    if (now < limit) {
        return result;
    }
    throw dci_exception(result_e::DeviceNotResponding,
                        "Invalid device response to the query: " + std::to_string(static_cast<std::int32_t>(result)));
}

}  // namespace ulvor::dci
