#include "dci/trennic/trennic_usb_host.h"

#include "dci/common/logger.h"
#include "dci/trennic/trennic_versions.h"

namespace ulvor::dci::trennic_usb_host {

namespace {
using slave_e = ITrennicPelnarparser::slave_e;
}  // namespace

bool is_dongle_connected(ITrennicPelnarparser& parser) {
    if (parser.get_protocol_version() < sub_devices_protocol) {
        return false;
    }
    std::uint16_t devices = 0;
    const result_e r = parser.Service_GetSubDevicesConnected(devices, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicBaseStationDevice::is_dongle_connected: Service_GetSubDevicesConnected failed (error code {})", r);
        return false;
    }
    GlobalLogger::trace("TrennicBaseStationDevice::is_dongle_connected: Service_GetSubDevicesConnected: devices={}",
                        devices);
    return (devices & 0x0002) != 0;
}

result_e query_usb_host_vid_pid(ITrennicPelnarparser& parser, hardware_id_t& id, std::uint8_t& run_mode) {
    run_mode = 2;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint8_t status = 0;
    const result_e r = parser.Trennic_Usb_Host_VidPid(vid, pid, status, run_mode, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice::query_usb_host_vid_pid: Error: {} occured while querying USB IDs",
                            r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error(
            "TrennicBaseStationDevice::query_usb_host_vid_pid: Device responded with an error status(status=={})",
            status);
        return result_e::CommandFailed;
    }
    GlobalLogger::info("TrennicBaseStationDevice::query_usb_host_vid_pid: VID={:#x}, PID={:#x}", vid, pid);
    id.vendor_id = vid;
    id.product_id = pid;
    if (is_trennic_usb_host_device(vid, pid)) {
        return result_e::Success;
    }
    GlobalLogger::error("TrennicBaseStationDevice::query_usb_host_vid_pid: Unrecognized USB device connected to "
                        "Trennic base (vid=={:#x}, pid=={:#x})",
                        vid, pid);
    return result_e::DeviceUnsupported;
}

result_e query_report_size_for_usb_device(ITrennicPelnarparser& parser, std::uint8_t report_id,
                                          std::uint8_t report_tag, usage_t usage, int& size) {
    std::uint8_t out_id = 0;
    std::uint8_t out_tag = 0;
    std::uint8_t bits = 0;
    std::uint8_t status = 0;
    const result_e r = parser.Trennic_Usb_Host_GetHIDReportInformation(
        report_id, report_tag, usage.usage_page, usage.usage, out_id, out_tag, bits, status, slave_e::host);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBaseStationDevice::query_report_size_for_usb_device: Failed to fetch the HID "
                            "reports information. Result = {}",
                            r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error(
            "TrennicBaseStationDevice::query_report_size_for_usb_device: Device returned failure status = {}", status);
        return result_e::CommandFailed;
    }
    size = bits == 0 ? 0 : bits + 1;
    return result_e::Success;
}

}  // namespace ulvor::dci::trennic_usb_host
