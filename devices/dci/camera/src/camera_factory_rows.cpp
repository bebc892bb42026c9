/*
 * Supplies a one-row table that recognises a camera by vendor and product id and makes its shared
 * device object, and opens a capture node's settings with the extension units found in the
 * descriptors handed in.
 */
#include "dci/camera/camera_factory_rows.h"

#include "dci/camera/v4l2_video_settings.h"
#include "dci/camera/xandrel_device.h"
#include "dci/common/product_ids.h"

namespace ulvor::dci {

device_factory_table_t camera_factory_rows() {
    return {
        {device_class_e::XandrelDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == ulvor_vendor_id && contains_product_id(xandrel_product_ids, id.product_id);
         },
         [](const device_make_t& m) {
             return std::make_shared<XandrelDevice>(m.enumerator, internal_device_details_t(m.id));
         }},
    };
}

std::unique_ptr<IVideoSettings> open_v4l2_camera_settings(const std::string& devnode,
                                                          std::span<const std::uint8_t> usb_descriptors,
                                                          std::optional<std::uint8_t> control_interface) {
    camera_extension_units_t units;
    // Without descriptors both unit ids stay absent; the node is still opened, and extension-unit
    // features then end in IoNotFound.
    if (!usb_descriptors.empty()) {
        units = find_camera_extension_units(usb_descriptors, control_interface);
    }
    return V4l2VideoSettings::open(devnode, units);
}

}  // namespace ulvor::dci
