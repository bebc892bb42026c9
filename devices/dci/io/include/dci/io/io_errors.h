#pragma once
// Results of the platform layers' errors (errno values). Adds the errors that only
// device I/O meets (a stalled pipe, an operation the backend does not offer, a busy
// device, a refused connection) in front of the library-wide mapping.

#include <system_error>

#include "dci/common/result.h"

namespace ulvor::dci::os {

result_e io_result(std::error_code error);

}  // namespace ulvor::dci::os
