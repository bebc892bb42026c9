#include "dci/trennic/trennic_headset_via_dongle.h"

#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

TrennicHeadsetViaDongle::TrennicHeadsetViaDongle(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                 std::weak_ptr<CDevice> dongle, io_creator_t create_io,
                                                 const hardware_id_t& id, const FirmwareVersion& version)
    : CDevice(std::move(enumerator), std::move(dongle), internal_device_details_t(id), device_family_e::Trennic,
              device_connection_e::DECT),
      create_io_(std::move(create_io)) {
    details().set_firmware_version(version);
}

void TrennicHeadsetViaDongle::initialize_io() {
    if (create_io_ && !get_io_broker()->has_io()) {
        get_io_broker()->add_io(create_io_());
    }
}

std::shared_ptr<CDevice> make_trennic_headset_via_dongle(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                                         std::weak_ptr<CDevice> dongle,
                                                         TrennicHeadsetViaDongle::io_creator_t create_io,
                                                         const hardware_id_t& id, const FirmwareVersion& version) {
    return std::make_shared<TrennicHeadsetViaDongle>(std::move(enumerator), std::move(dongle), std::move(create_io), id,
                                                     version);
}

}  // namespace ulvor::dci
