#pragma once
// The busylight family's rows of the device factory's table.

#include "dci/enumeration/device_factory.h"

namespace ulvor::dci {

device_factory_table_t quelb_factory_rows();

}  // namespace ulvor::dci
