#pragma once
// The Conexant family's rows of the device factory's table, in the order they are tried:
// the chip's own recovery identity, the Talv-named 31993, the memory devices, the Zoltrik
// products.

#include "dci/enumeration/device_factory.h"

namespace ulvor::dci {

device_factory_table_t conexant_factory_rows();

}  // namespace ulvor::dci
