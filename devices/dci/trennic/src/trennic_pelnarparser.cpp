#include "dci/trennic/trennic_pelnarparser.h"

#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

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

// A command's fields on the wire: unsigned integers in their own width, arrays element by
// element, strings as the stream reads them.
template <typename T>
inline constexpr bool is_std_array_v = false;
template <typename T, std::size_t N>
inline constexpr bool is_std_array_v<std::array<T, N>> = true;

template <typename T>
constexpr std::size_t wire_size() {
    if constexpr (is_std_array_v<T>) {
        return std::tuple_size_v<T> * wire_size<typename T::value_type>();
    } else {
        static_assert(std::is_unsigned_v<T>, "a request field is an unsigned integer or an array of them");
        return sizeof(T);
    }
}

void write_field(OutByteStream& request, std::uint8_t value) { request.write_u8(value); }
void write_field(OutByteStream& request, std::uint16_t value) { request.write_u16(value); }
void write_field(OutByteStream& request, std::uint32_t value) { request.write_u32(value); }
template <typename T, std::size_t N>
void write_field(OutByteStream& request, const std::array<T, N>& values) {
    for (const T value : values) {
        write_field(request, value);
    }
}

void read_field(InByteStream& answer, std::uint8_t& value) { value = answer.read_u8(); }
void read_field(InByteStream& answer, std::uint16_t& value) { value = answer.read_u16(); }
void read_field(InByteStream& answer, std::string& value) { value = answer.read_string(); }
template <typename T, std::size_t N>
void read_field(InByteStream& answer, std::array<T, N>& values) {
    for (T& value : values) {
        read_field(answer, value);
    }
}

// Sends the request; on success the answer stands past the row's command bytes.
result_e send_command(TrennicPelnarparserGenerated& parser, ITrennicPelnarparser::slave_e slave,
                      const trennic_command_info_t& row, const OutByteStream& request, InByteStream& answer) {
    const result_e result = parser.send_raw_command(slave, request, answer, row.words.size());
    if (result == result_e::Success) {
        answer.skip(row.words.size());
    }
    return result;
}

// The command of the table's row `index` with `inputs` after its command bytes. On success
// the answer's fields are read into `outputs` in order; on failure they keep their values.
template <typename... Inputs, typename... Outputs>
result_e exchange(TrennicPelnarparserGenerated& parser, ITrennicPelnarparser::slave_e slave, std::size_t index,
                  const std::tuple<Inputs...>& inputs, Outputs&... outputs) {
    const trennic_command_info_t& row = trennic_command_table()[index];
    OutByteStream request = make_request(row, (std::size_t{0} + ... + wire_size<Inputs>()));
    std::apply([&](const Inputs&... values) { (write_field(request, values), ...); }, inputs);
    InByteStream answer = make_answer(row);
    const result_e result = send_command(parser, slave, row, request, answer);
    if (result == result_e::Success) {
        (read_field(answer, outputs), ...);
    }
    return result;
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
    const result_e result = exchange(*this, slave, 0, std::tuple{});  // 01 01
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_Ping: slave: {}, result: {}", static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetProductId(std::string& oid, slave_e slave) {
    const result_e result = exchange(*this, slave, 1, std::tuple{}, oid);  // 01 02
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetProductId: oid: {}, slave: {}, result: {}", oid, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetSwVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) {
    const result_e result = exchange(*this, slave, 2, std::tuple{}, opVer);  // 01 03
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetSwVersion: opVer: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(opVer, ", ")), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetProtocolVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) {
    const result_e result = exchange(*this, slave, 3, std::tuple{}, opVer);  // 01 04
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetProtocolVersion: opVer: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(opVer, ", ")), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_EnterDfu(std::uint8_t iOptions, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 4, std::tuple{iOptions}, oStatus);  // 01 06
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_EnterDfu: iOptions: {}, oStatus: {}, slave: {}, result: {}", iOptions, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetSubDevicesConnected(std::uint16_t& odevices, slave_e slave) {
    const result_e result = exchange(*this, slave, 5, std::tuple{}, odevices);  // 01 09
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetSubDevicesConnected: odevices: {}, slave: {}, result: {}", odevices, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_EventControl(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 6, std::tuple{imode}, ostatus);  // 01 0A
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_EventControl: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_SerialGet(std::string& oSerial, slave_e slave) {
    const result_e result = exchange(*this, slave, 7, std::tuple{}, oSerial);  // 01 0B
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_SerialGet: oSerial: {}, slave: {}, result: {}", mask_serial_number(oSerial), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetDfuType(std::uint8_t& oMode, slave_e slave) {
    const result_e result = exchange(*this, slave, 8, std::tuple{}, oMode);  // 01 0D
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetDfuType: oMode: {}, slave: {}, result: {}", oMode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetProductIdNumber(std::uint16_t& oproductId, slave_e slave) {
    const result_e result = exchange(*this, slave, 9, std::tuple{}, oproductId);  // 01 14
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetProductIdNumber: oproductId: {}, slave: {}, result: {}", oproductId, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_SetDualRole(std::uint8_t iRoleMode, slave_e slave) {
    const result_e result = exchange(*this, slave, 10, std::tuple{iRoleMode});  // 01 2D
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_SetDualRole: iRoleMode: {}, slave: {}, result: {}", iRoleMode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Service_GetVendorIdNumber(std::uint16_t& ovendorId, slave_e slave) {
    const result_e result = exchange(*this, slave, 11, std::tuple{}, ovendorId);  // 01 2E
    GlobalLogger::debug("TrennicPelnarparserGenerated::Service_GetVendorIdNumber: ovendorId: {}, slave: {}, result: {}", ovendorId, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_EnablePairing(std::uint16_t imode, std::uint32_t ibd_addr_lap, std::uint8_t ibd_addr_uap, std::uint16_t ibd_addr_nap, slave_e slave) {
    const result_e result = exchange(*this, slave, 12,
                                     std::tuple{imode, ibd_addr_lap, ibd_addr_uap, ibd_addr_nap});  // 06 09
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_EnablePairing: imode: {}, ibd_addr_lap: {}, ibd_addr_uap: {}, ibd_addr_nap: {}, slave: {}, result: {}", imode, ibd_addr_lap, ibd_addr_uap, ibd_addr_nap, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_ClearLinkKeys(slave_e slave) {
    const result_e result = exchange(*this, slave, 13, std::tuple{});  // 06 13
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_ClearLinkKeys: slave: {}, result: {}", static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_GetBdAddr(std::array<std::uint16_t, 4>& obd_addr, slave_e slave) {
    const result_e result = exchange(*this, slave, 14, std::tuple{}, obd_addr);  // 06 14
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_GetBdAddr: obd_addr: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(obd_addr, ", ")), static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_GetDevicePdlMode(std::uint8_t& omode, slave_e slave) {
    const result_e result = exchange(*this, slave, 15, std::tuple{}, omode);  // 06 24
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_GetDevicePdlMode: omode: {}, slave: {}, result: {}", omode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_SetDevicePdlMode(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 16, std::tuple{imode}, ostatus);  // 06 25
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_SetDevicePdlMode: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_ConfigureDevicePdlModeMmi(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 17, std::tuple{imode}, ostatus);  // 06 28
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_ConfigureDevicePdlModeMmi: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Device_GetDevicePdlModeMmiState(std::uint8_t& ostatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 18, std::tuple{}, ostatus);  // 06 45
    GlobalLogger::debug("TrennicPelnarparserGenerated::Device_GetDevicePdlModeMmiState: ostatus: {}, slave: {}, result: {}", ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Boot_ColdReboot(std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 19, std::tuple{}, oStatus);  // EF EE 01
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Boot_ColdReboot: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Boot_GetCurrentMode(std::uint8_t& oValue, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 20, std::tuple{}, oValue, oStatus);  // EF EE 04
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Boot_GetCurrentMode: oValue: {}, oStatus: {}, slave: {}, result: {}", oValue, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Device_GetDockingState(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 21, std::tuple{}, oState, oStatus);  // EF EA 10
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Device_GetDockingState: oState: {}, oStatus: {}, slave: {}, result: {}", oState, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Device_ActivityMode(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 22, std::tuple{}, oState, oStatus);  // EF EA 15
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Device_ActivityMode: oState: {}, oStatus: {}, slave: {}, result: {}", oState, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Battery_GetBatteryPercent(std::uint8_t& opercentage, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 23, std::tuple{}, opercentage, oStatus);  // EF E9 07
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Battery_GetBatteryPercent: opercentage: {}, oStatus: {}, slave: {}, result: {}", opercentage, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Battery_GetChargingStatus(std::uint8_t& ochargingStatus, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 24, std::tuple{}, ochargingStatus, oStatus);  // EF E9 08
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Battery_GetChargingStatus: ochargingStatus: {}, oStatus: {}, slave: {}, result: {}", ochargingStatus, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Battery_Events_Control(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 25, std::tuple{imode}, ostatus);  // EF E9 0F 01
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Battery_Events_Control: imode: {}, ostatus: {}, slave: {}, result: {}", imode, ostatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Rf_GetDectId(std::array<std::uint8_t, 5>& oId, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 26, std::tuple{}, oId, oStatus);  // EF E8 03
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Rf_GetDectId: oId: {}, oStatus: {}, slave: {}, result: {}", fmt::format("[{}]", fmt::join(oId, ", ")), oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_VidPid(std::uint16_t& oVid, std::uint16_t& oPid, std::uint8_t& oStatus, std::uint8_t& oRunMode, slave_e slave) {
    const result_e result = exchange(*this, slave, 27, std::tuple{}, oVid, oPid, oStatus, oRunMode);  // EF E6 EF 05
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_VidPid: oVid: {}, oPid: {}, oStatus: {}, oRunMode: {}, slave: {}, result: {}", oVid, oPid, oStatus, oRunMode, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_GetStringDescriptor(std::uint8_t iStringType, std::uint8_t iStringIndex, std::uint8_t& oStatus, std::uint8_t& oLength, std::string& oString, slave_e slave) {
    const result_e result = exchange(*this, slave, 28, std::tuple{iStringType, iStringIndex},
                                     oStatus, oLength, oString);  // EF E6 EF 07
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_GetStringDescriptor: iStringType: {}, iStringIndex: {}, oStatus: {}, oLength: {}, oString: {}, slave: {}, result: {}", iStringType, iStringIndex, oStatus, oLength, iStringType == 3 ? mask_serial_number(oString) : oString, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_GetHIDReportInformation(std::uint8_t iReportID, std::uint8_t iReportTag, std::uint16_t iUsagePage, std::uint16_t iUsage, std::uint8_t& oReportID, std::uint8_t& oReportTag, std::uint8_t& oBitCount, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 29, std::tuple{iReportID, iReportTag, iUsagePage, iUsage},
                                     oReportID, oReportTag, oBitCount, oStatus);  // EF E6 EF 08
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_GetHIDReportInformation: iReportID: {}, iReportTag: {}, iUsagePage: {}, iUsage: {}, oReportID: {}, oReportTag: {}, oBitCount: {}, oStatus: {}, slave: {}, result: {}", iReportID, iReportTag, iUsagePage, iUsage, oReportID, oReportTag, oBitCount, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Host_GetNumberOfReboots(std::uint8_t& oRebootCount, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 30, std::tuple{}, oRebootCount, oStatus);  // EF E6 EF 09
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Host_GetNumberOfReboots: oRebootCount: {}, oStatus: {}, slave: {}, result: {}", oRebootCount, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Usb_Device_HID_SetHidUsage(std::uint32_t iUsage, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 31, std::tuple{iUsage}, oStatus);  // EF E6 EE EF 01
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Usb_Device_HID_SetHidUsage: iUsage: {}, oStatus: {}, slave: {}, result: {}", iUsage, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_GetKey(std::uint16_t iKey, std::uint16_t& oLength, std::array<std::uint8_t, trennic_flash_key_size>& oData, std::uint8_t& oStatus, slave_e slave) {
    const trennic_command_info_t& row = trennic_command_table()[32];  // EF E3 01
    OutByteStream request = make_request(row, wire_size<std::uint16_t>());
    write_field(request, iKey);
    InByteStream answer = make_answer(row);
    result_e result = send_command(*this, slave, row, request, answer);
    if (result == result_e::Success) {
        read_field(answer, oLength);
        result = read_key_data(answer, oLength, oData, oStatus);
    }
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_GetKey: iKey: {}, oLength: {}, oData: {}, oStatus: {}, slave: {}, result: {}", iKey, oLength, fmt::format("[{}]", fmt::join(oData, ", ")), oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_SetKey(std::uint16_t iKey, std::uint16_t iLength, const std::array<std::uint8_t, 80>& iData, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 33, std::tuple{iKey, iLength, iData}, oStatus);  // EF E3 02
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_SetKey: iKey: {}, iLength: {}, iData: {}, oStatus: {}, slave: {}, result: {}", iKey, iLength, fmt::format("[{}]", fmt::join(iData, ", ")), oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_Login(std::uint16_t& oChallenge, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 34, std::tuple{}, oChallenge, oStatus);  // EF E3 04
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_Login: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_Challenge(std::uint16_t iChallenge, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 35, std::tuple{iChallenge}, oStatus);  // EF E3 05
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_Challenge: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Flash_Logout(std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 36, std::tuple{}, oStatus);  // EF E3 06
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Flash_Logout: oStatus: {}, slave: {}, result: {}", oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Busylight_SetPattern(std::uint8_t iPattern, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 37, std::tuple{iPattern}, oStatus);  // EF E0 01
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Busylight_SetPattern: iPattern: {}, oStatus: {}, slave: {}, result: {}", iPattern, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::Trennic_Busylight_SetEvent(std::uint8_t iEvent, std::uint8_t& oStatus, slave_e slave) {
    const result_e result = exchange(*this, slave, 38, std::tuple{iEvent}, oStatus);  // EF E0 02
    GlobalLogger::debug("TrennicPelnarparserGenerated::Trennic_Busylight_SetEvent: iEvent: {}, oStatus: {}, slave: {}, result: {}", iEvent, oStatus, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::USB_GetProductString(std::string& ostring, slave_e slave) {
    const result_e result = exchange(*this, slave, 39, std::tuple{}, ostring);  // 09 01
    GlobalLogger::debug("TrennicPelnarparserGenerated::USB_GetProductString: ostring: {}, slave: {}, result: {}", ostring, static_cast<std::uint16_t>(slave), result);
    return result;
}

result_e TrennicPelnarparserGenerated::USB_GetManufacturerString(std::string& ostring, slave_e slave) {
    const result_e result = exchange(*this, slave, 40, std::tuple{}, ostring);  // 09 02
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
