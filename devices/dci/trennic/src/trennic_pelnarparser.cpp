#include "dci/trennic/trennic_pelnarparser.h"

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/trennic/trennic_command_table.h"

namespace ulvor::dci {

namespace {

// Room for the row's command bytes and the parameters; the command bytes written.
OutByteStream make_request(const trennic_command_info_t& row, std::size_t parameter_bytes) {
    OutByteStream request(row.words.size() + parameter_bytes, true, 1, 1);
    for (const std::uint8_t b : row.words) {
        request.write_u8(b);
    }
    return request;
}

InByteStream make_answer(const trennic_command_info_t& row) {
    return InByteStream(static_cast<std::size_t>(row.payload_size), true, 1, 1);
}

// A key's data bytes and the status after them. A length beyond the key's room is refused
// without copying anything.
result_e read_key_data(InByteStream& answer, std::uint16_t length,
                       std::array<std::uint8_t, trennic_flash_key_size>& data, std::uint8_t& status) {
    if (length > data.size()) {
        GlobalLogger::error("TrennicPelnarparserGenerated::Trennic_Flash_GetKey: key length {} exceeds {} bytes",
                            length, data.size());
        return result_e::CommandInvalidPacket;
    }
    std::array<std::uint8_t, trennic_flash_key_size> read{};
    for (std::size_t i = 0; i < length; ++i) {
        read[i] = answer.read_u8();
    }
    status = answer.read_u8();
    std::copy_n(read.begin(), length, data.begin());
    return result_e::Success;
}

}  // namespace

FirmwareVersion TrennicPelnarparserGenerated::get_xml_protocol_version() const {
    return FirmwareVersion::trennic(2, 3, 70);
}

result_e TrennicPelnarparserGenerated::Service_Ping(slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[0];  // 01 01
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_Ping: slave: {}, result: {}", static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetProductId(std::string& oid, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[1];  // 01 02
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        oid = answer.read_string();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetProductId: oid: {}, slave: {}, result: {}", oid, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetSwVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[2];  // 01 03
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        for (auto& v : opVer) {
            v = answer.read_u16();
        }
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetSwVersion: opVer: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(opVer, ", ")), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetProtocolVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[3];  // 01 04
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        for (auto& v : opVer) {
            v = answer.read_u16();
        }
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetProtocolVersion: opVer: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(opVer, ", ")), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_EnterDfu(std::uint8_t iOptions, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[4];  // 01 06
    OutByteStream request = make_request(row, 1);
    request.write_u8(iOptions);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_EnterDfu: iOptions: {}, oStatus: {}, slave: {}, result: {}", iOptions, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetSubDevicesConnected(std::uint16_t& odevices, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[5];  // 01 09
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        odevices = answer.read_u16();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetSubDevicesConnected: odevices: {}, slave: {}, result: {}", odevices, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_EventControl(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[6];  // 01 0A
    OutByteStream request = make_request(row, 1);
    request.write_u8(imode);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ostatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_EventControl: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_SerialGet(std::string& oSerial, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[7];  // 01 0B
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        oSerial = answer.read_string();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_SerialGet: oSerial: {}, slave: {}, result: {}", mask_serial_number(oSerial), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetDfuType(std::uint8_t& oMode, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[8];  // 01 0D
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        oMode = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetDfuType: oMode: {}, slave: {}, result: {}", oMode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetProductIdNumber(std::uint16_t& oproductId, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[9];  // 01 14
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        oproductId = answer.read_u16();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetProductIdNumber: oproductId: {}, slave: {}, result: {}", oproductId, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_SetDualRole(std::uint8_t iRoleMode, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[10];  // 01 2D
    OutByteStream request = make_request(row, 1);
    request.write_u8(iRoleMode);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_SetDualRole: iRoleMode: {}, slave: {}, result: {}", iRoleMode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetVendorIdNumber(std::uint16_t& ovendorId, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[11];  // 01 2E
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ovendorId = answer.read_u16();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetVendorIdNumber: ovendorId: {}, slave: {}, result: {}", ovendorId, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_EnablePairing(std::uint16_t imode, std::uint32_t ibd_addr_lap, std::uint8_t ibd_addr_uap, std::uint16_t ibd_addr_nap, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[12];  // 06 09
    OutByteStream request = make_request(row, 9);
    request.write_u16(imode);
    request.write_u32(ibd_addr_lap);
    request.write_u8(ibd_addr_uap);
    request.write_u16(ibd_addr_nap);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_EnablePairing: imode: {}, ibd_addr_lap: {}, ibd_addr_uap: {}, ibd_addr_nap: {}, slave: {}, result: {}", imode, ibd_addr_lap, ibd_addr_uap, ibd_addr_nap, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_ClearLinkKeys(slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[13];  // 06 13
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_ClearLinkKeys: slave: {}, result: {}", static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_GetBdAddr(std::array<std::uint16_t, 4>& obd_addr, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[14];  // 06 14
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        for (auto& v : obd_addr) {
            v = answer.read_u16();
        }
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_GetBdAddr: obd_addr: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(obd_addr, ", ")), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_GetDevicePdlMode(std::uint8_t& omode, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[15];  // 06 24
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        omode = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_GetDevicePdlMode: omode: {}, slave: {}, result: {}", omode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_SetDevicePdlMode(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[16];  // 06 25
    OutByteStream request = make_request(row, 1);
    request.write_u8(imode);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ostatus = answer.read_u16();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_SetDevicePdlMode: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_ConfigureDevicePdlModeMmi(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[17];  // 06 28
    OutByteStream request = make_request(row, 1);
    request.write_u8(imode);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ostatus = answer.read_u16();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_ConfigureDevicePdlModeMmi: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_GetDevicePdlModeMmiState(std::uint8_t& ostatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[18];  // 06 45
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ostatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_GetDevicePdlModeMmiState: ostatus: {}, slave: {}, result: {}", ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Boot_ColdReboot(std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[19];  // EF EE 01
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Boot_ColdReboot: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Boot_GetCurrentMode(std::uint8_t& oValue, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[20];  // EF EE 04
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oValue = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Boot_GetCurrentMode: oValue: {}, oStatus: {}, slave: {}, result: {}", oValue, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Device_GetDockingState(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[21];  // EF EA 10
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oState = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Device_GetDockingState: oState: {}, oStatus: {}, slave: {}, result: {}", oState, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Device_ActivityMode(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[22];  // EF EA 15
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oState = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Device_ActivityMode: oState: {}, oStatus: {}, slave: {}, result: {}", oState, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Battery_GetBatteryPercent(std::uint8_t& opercentage, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[23];  // EF E9 07
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        opercentage = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Battery_GetBatteryPercent: opercentage: {}, oStatus: {}, slave: {}, result: {}", opercentage, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Battery_GetChargingStatus(std::uint8_t& ochargingStatus, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[24];  // EF E9 08
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        ochargingStatus = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Battery_GetChargingStatus: ochargingStatus: {}, oStatus: {}, slave: {}, result: {}", ochargingStatus, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Battery_Events_Control(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[25];  // EF E9 0F 01
    OutByteStream request = make_request(row, 1);
    request.write_u8(imode);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 4);
    if (result == result_e::Success) {
        answer.skip(4);
        ostatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Battery_Events_Control: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Rf_GetDectId(std::array<std::uint8_t, 5>& oId, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[26];  // EF E8 03
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        for (auto& v : oId) {
            v = answer.read_u8();
        }
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Rf_GetDectId: oId: {}, oStatus: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(oId, ", ")), oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_VidPid(std::uint16_t& oVid, std::uint16_t& oPid, std::uint8_t& oStatus, std::uint8_t& oRunMode, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[27];  // EF E6 EF 05
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 4);
    if (result == result_e::Success) {
        answer.skip(4);
        oVid = answer.read_u16();
        oPid = answer.read_u16();
        oStatus = answer.read_u8();
        oRunMode = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_VidPid: oVid: {}, oPid: {}, oStatus: {}, oRunMode: {}, slave: {}, result: {}", oVid, oPid, oStatus, oRunMode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_GetStringDescriptor(std::uint8_t iStringType, std::uint8_t iStringIndex, std::uint8_t& oStatus, std::uint8_t& oLength, std::string& oString, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[28];  // EF E6 EF 07
    OutByteStream request = make_request(row, 2);
    request.write_u8(iStringType);
    request.write_u8(iStringIndex);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 4);
    if (result == result_e::Success) {
        answer.skip(4);
        oStatus = answer.read_u8();
        oLength = answer.read_u8();
        oString = answer.read_string();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_GetStringDescriptor: iStringType: {}, iStringIndex: {}, oStatus: {}, oLength: {}, oString: {}, slave: {}, result: {}", iStringType, iStringIndex, oStatus, oLength, iStringType == 3 ? mask_serial_number(oString) : oString, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_GetHIDReportInformation(std::uint8_t iReportID, std::uint8_t iReportTag, std::uint16_t iUsagePage, std::uint16_t iUsage, std::uint8_t& oReportID, std::uint8_t& oReportTag, std::uint8_t& oBitCount, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[29];  // EF E6 EF 08
    OutByteStream request = make_request(row, 6);
    request.write_u8(iReportID);
    request.write_u8(iReportTag);
    request.write_u16(iUsagePage);
    request.write_u16(iUsage);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 4);
    if (result == result_e::Success) {
        answer.skip(4);
        oReportID = answer.read_u8();
        oReportTag = answer.read_u8();
        oBitCount = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_GetHIDReportInformation: iReportID: {}, iReportTag: {}, iUsagePage: {}, iUsage: {}, oReportID: {}, oReportTag: {}, oBitCount: {}, oStatus: {}, slave: {}, result: {}", iReportID, iReportTag, iUsagePage, iUsage, oReportID, oReportTag, oBitCount, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_GetNumberOfReboots(std::uint8_t& oRebootCount, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[30];  // EF E6 EF 09
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 4);
    if (result == result_e::Success) {
        answer.skip(4);
        oRebootCount = answer.read_u8();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_GetNumberOfReboots: oRebootCount: {}, oStatus: {}, slave: {}, result: {}", oRebootCount, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Device_HID_SetHidUsage(std::uint32_t iUsage, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[31];  // EF E6 EE EF 01
    OutByteStream request = make_request(row, 4);
    request.write_u32(iUsage);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 5);
    if (result == result_e::Success) {
        answer.skip(5);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Device_HID_SetHidUsage: iUsage: {}, oStatus: {}, slave: {}, result: {}", iUsage, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_GetKey(std::uint16_t iKey, std::uint16_t& oLength, std::array<std::uint8_t, trennic_flash_key_size>& oData, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[32];  // EF E3 01
    OutByteStream request = make_request(row, 2);
    request.write_u16(iKey);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oLength = answer.read_u16();
        result = read_key_data(answer, oLength, oData, oStatus);
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_GetKey: iKey: {}, oLength: {}, oData: {}, oStatus: {}, slave: {}, result: {}", iKey, oLength, fmt::format("[{}]", fmt::join(oData, ", ")), oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_SetKey(std::uint16_t iKey, std::uint16_t iLength, const std::array<std::uint8_t, 80>& iData, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[33];  // EF E3 02
    OutByteStream request = make_request(row, 84);
    request.write_u16(iKey);
    request.write_u16(iLength);
    for (const auto v : iData) {
        request.write_u8(v);
    }
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_SetKey: iKey: {}, iLength: {}, iData: {}, oStatus: {}, slave: {}, result: {}", iKey, iLength, fmt::format("[{}]", fmt::join(iData, ", ")), oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_Login(std::uint16_t& oChallenge, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[34];  // EF E3 04
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oChallenge = answer.read_u16();
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_Login: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_Challenge(std::uint16_t iChallenge, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[35];  // EF E3 05
    OutByteStream request = make_request(row, 2);
    request.write_u16(iChallenge);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_Challenge: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_Logout(std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[36];  // EF E3 06
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_Logout: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Busylight_SetPattern(std::uint8_t iPattern, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[37];  // EF E0 01
    OutByteStream request = make_request(row, 1);
    request.write_u8(iPattern);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Busylight_SetPattern: iPattern: {}, oStatus: {}, slave: {}, result: {}", iPattern, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Busylight_SetEvent(std::uint8_t iEvent, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[38];  // EF E0 02
    OutByteStream request = make_request(row, 1);
    request.write_u8(iEvent);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 3);
    if (result == result_e::Success) {
        answer.skip(3);
        oStatus = answer.read_u8();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Busylight_SetEvent: iEvent: {}, oStatus: {}, slave: {}, result: {}", iEvent, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::USB_GetProductString(std::string& ostring, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[39];  // 09 01
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ostring = answer.read_string();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::USB_GetProductString: ostring: {}, slave: {}, result: {}", ostring, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::USB_GetManufacturerString(std::string& ostring, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[40];  // 09 02
    OutByteStream request = make_request(row, 0);
    InByteStream answer = make_answer(row);
    result_e result = send_raw_command(slave, request, answer, 2);
    if (result == result_e::Success) {
        answer.skip(2);
        ostring = answer.read_string();
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::USB_GetManufacturerString: ostring: {}, slave: {}, result: {}", ostring, static_cast<std::uint16_t>(slave), result);
    return result;
}

TrennicPelnarparser::TrennicPelnarparser(std::shared_ptr<TrennicDatagramIO> io, std::uint8_t report_id,
                                         std::chrono::milliseconds timeout)
    : io(std::move(io)), datagram_type(std::make_shared<TrennicPelnarparserDatagramType>(report_id, timeout)) {}

FirmwareVersion TrennicPelnarparser::get_protocol_version() {
    std::lock_guard lock(mutex);
    if (!protocol_version.is_valid()) {
        throw std::logic_error("TrennicPelnarparser does not have a valid cached protocol version");
    }
    return protocol_version;
}

std::shared_ptr<broker_queue_t> TrennicPelnarparser::subscribe_events() { return io->subscribe_events(datagram_type); }

result_e TrennicPelnarparser::refresh_protocol_version(slave_e slave) {
    std::array<std::uint16_t, 3> version{};
    const result_e r = Service_GetProtocolVersion(version, slave);
    if (r != result_e::Success) {
        return r;
    }
    std::lock_guard lock(mutex);
    protocol_version = FirmwareVersion::trennic(version[0], version[1], version[2]);
    GlobalLogger::info("TrennicPelnarparser: refreshed protocol version, DCI xml: {}, device: {}",
                       get_xml_protocol_version().to_string(), protocol_version.to_string());
    return result_e::Success;
}

result_e TrennicPelnarparser::send_raw_command(slave_e slave, const OutByteStream& request, InByteStream& answer,
                                               std::size_t) {
    return io->send_command(request, answer, static_cast<std::uint16_t>(slave), datagram_type);
}

}  // namespace ulvor::dci
