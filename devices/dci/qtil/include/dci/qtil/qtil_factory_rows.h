#pragma once
// The Qtil family's rows of the device factory's table: the link cable (known by its
// product text), then the headsets and dongles; and the framing of its headsets'
// datagrams on an RFCOMM stream, which the Bluetooth discovery is given.

#include <memory>

#include "dci/enumeration/device_factory.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

device_factory_table_t qtil_factory_rows();

std::unique_ptr<RawDeviceIO> qtil_frame_rfcomm_stream(std::unique_ptr<RawDeviceIO> stream);

}  // namespace ulvor::dci
