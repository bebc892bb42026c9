#pragma once
// The result a device's datagram answer stands for, by the status the device put in it.
// Shared by the datagram families (the Qtil headsets, the DECT bases).

#include <cstdint>

#include "dci/common/result.h"

namespace ulvor::dci {

// 0 Success; 1-5, 7 and 8 the matching Command* result (3000 + status); any other value
// CommandIllegal.
result_e datagram_status_to_result(std::uint32_t status);

}  // namespace ulvor::dci
