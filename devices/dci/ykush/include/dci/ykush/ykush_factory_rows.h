#pragma once
// The YKUSH family's rows of the device factory's table.

#include "dci/enumeration/device_factory.h"

namespace ulvor::dci {

device_factory_table_t ykush_factory_rows();

}  // namespace ulvor::dci
