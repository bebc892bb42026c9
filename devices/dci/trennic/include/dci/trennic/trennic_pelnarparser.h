#pragma once
// The typed commands of a Trennic base station and the units behind it: one method per
// protocol command, each sending its request to the addressed unit and reading the answer
// fields into its out parameters (left as they were on failure). TrennicPelnarparser adds
// the transport, the event subscription and the cached protocol version.
// Threads: the command methods keep no state and may be called from any thread; the
// transport serialises the exchanges. The cached version is guarded by the parser's mutex.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dci/common/byte_stream.h"
#include "dci/common/firmware_version.h"
#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_datagram_io.h"

namespace ulvor::dci {

// The data bytes a flash key holds.
inline constexpr std::size_t trennic_flash_key_size = 80;

class ITrennicPelnarparser {
public:
    enum class slave_e : std::uint16_t {
        host = 0x01,
        base = 0x05,
        dongle = 0x09,
        master_headset = 0x15,
        headset_2 = 0x65,
        headset_3 = 0xA5,
        headset_4 = 0xE5,
        bt_headset = 0x19,
    };

    virtual ~ITrennicPelnarparser() = default;
    virtual FirmwareVersion get_protocol_version() = 0;
    virtual std::shared_ptr<broker_queue_t> subscribe_events() = 0;
    virtual result_e refresh_protocol_version(slave_e slave) = 0;
    virtual FirmwareVersion get_xml_protocol_version() const = 0;

    virtual result_e Service_Ping(slave_e slave) = 0;
    virtual result_e Service_GetProductId(std::string& oid, slave_e slave) = 0;
    virtual result_e Service_GetSwVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) = 0;
    virtual result_e Service_GetProtocolVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) = 0;
    virtual result_e Service_EnterDfu(std::uint8_t iOptions, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Service_GetSubDevicesConnected(std::uint16_t& odevices, slave_e slave) = 0;
    virtual result_e Service_EventControl(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) = 0;
    virtual result_e Service_SerialGet(std::string& oSerial, slave_e slave) = 0;
    virtual result_e Service_GetDfuType(std::uint8_t& oMode, slave_e slave) = 0;
    virtual result_e Service_GetProductIdNumber(std::uint16_t& oproductId, slave_e slave) = 0;
    virtual result_e Service_SetDualRole(std::uint8_t iRoleMode, slave_e slave) = 0;
    virtual result_e Service_GetVendorIdNumber(std::uint16_t& ovendorId, slave_e slave) = 0;
    virtual result_e Device_EnablePairing(std::uint16_t imode, std::uint32_t ibd_addr_lap, std::uint8_t ibd_addr_uap, std::uint16_t ibd_addr_nap, slave_e slave) = 0;
    virtual result_e Device_ClearLinkKeys(slave_e slave) = 0;
    virtual result_e Device_GetBdAddr(std::array<std::uint16_t, 4>& obd_addr, slave_e slave) = 0;
    virtual result_e Device_GetDevicePdlMode(std::uint8_t& omode, slave_e slave) = 0;
    virtual result_e Device_SetDevicePdlMode(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) = 0;
    virtual result_e Device_ConfigureDevicePdlModeMmi(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) = 0;
    virtual result_e Device_GetDevicePdlModeMmiState(std::uint8_t& ostatus, slave_e slave) = 0;
    virtual result_e Trennic_Boot_ColdReboot(std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Boot_GetCurrentMode(std::uint8_t& oValue, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Device_GetDockingState(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Device_ActivityMode(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Battery_GetBatteryPercent(std::uint8_t& opercentage, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Battery_GetChargingStatus(std::uint8_t& ochargingStatus, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Battery_Events_Control(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) = 0;
    virtual result_e Trennic_Rf_GetDectId(std::array<std::uint8_t, 5>& oId, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Usb_Host_VidPid(std::uint16_t& oVid, std::uint16_t& oPid, std::uint8_t& oStatus, std::uint8_t& oRunMode, slave_e slave) = 0;
    virtual result_e Trennic_Usb_Host_GetStringDescriptor(std::uint8_t iStringType, std::uint8_t iStringIndex, std::uint8_t& oStatus, std::uint8_t& oLength, std::string& oString, slave_e slave) = 0;
    virtual result_e Trennic_Usb_Host_GetHIDReportInformation(std::uint8_t iReportID, std::uint8_t iReportTag, std::uint16_t iUsagePage, std::uint16_t iUsage, std::uint8_t& oReportID, std::uint8_t& oReportTag, std::uint8_t& oBitCount, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Usb_Host_GetNumberOfReboots(std::uint8_t& oRebootCount, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Usb_Device_HID_SetHidUsage(std::uint32_t iUsage, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Flash_GetKey(std::uint16_t iKey, std::uint16_t& oLength, std::array<std::uint8_t, trennic_flash_key_size>& oData, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Flash_SetKey(std::uint16_t iKey, std::uint16_t iLength, const std::array<std::uint8_t, 80>& iData, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Flash_Login(std::uint16_t& oChallenge, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Flash_Challenge(std::uint16_t iChallenge, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Flash_Logout(std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Busylight_SetPattern(std::uint8_t iPattern, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e Trennic_Busylight_SetEvent(std::uint8_t iEvent, std::uint8_t& oStatus, slave_e slave) = 0;
    virtual result_e USB_GetProductString(std::string& ostring, slave_e slave) = 0;
    virtual result_e USB_GetManufacturerString(std::string& ostring, slave_e slave) = 0;
};

// The command methods over an abstract raw exchange.
class TrennicPelnarparserGenerated : public ITrennicPelnarparser {
public:
    FirmwareVersion get_xml_protocol_version() const override;

    result_e Service_Ping(slave_e slave) override;
    result_e Service_GetProductId(std::string& oid, slave_e slave) override;
    result_e Service_GetSwVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) override;
    result_e Service_GetProtocolVersion(std::array<std::uint16_t, 3>& opVer, slave_e slave) override;
    result_e Service_EnterDfu(std::uint8_t iOptions, std::uint8_t& oStatus, slave_e slave) override;
    result_e Service_GetSubDevicesConnected(std::uint16_t& odevices, slave_e slave) override;
    result_e Service_EventControl(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) override;
    result_e Service_SerialGet(std::string& oSerial, slave_e slave) override;
    result_e Service_GetDfuType(std::uint8_t& oMode, slave_e slave) override;
    result_e Service_GetProductIdNumber(std::uint16_t& oproductId, slave_e slave) override;
    result_e Service_SetDualRole(std::uint8_t iRoleMode, slave_e slave) override;
    result_e Service_GetVendorIdNumber(std::uint16_t& ovendorId, slave_e slave) override;
    result_e Device_EnablePairing(std::uint16_t imode, std::uint32_t ibd_addr_lap, std::uint8_t ibd_addr_uap, std::uint16_t ibd_addr_nap, slave_e slave) override;
    result_e Device_ClearLinkKeys(slave_e slave) override;
    result_e Device_GetBdAddr(std::array<std::uint16_t, 4>& obd_addr, slave_e slave) override;
    result_e Device_GetDevicePdlMode(std::uint8_t& omode, slave_e slave) override;
    result_e Device_SetDevicePdlMode(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) override;
    result_e Device_ConfigureDevicePdlModeMmi(std::uint8_t imode, std::uint16_t& ostatus, slave_e slave) override;
    result_e Device_GetDevicePdlModeMmiState(std::uint8_t& ostatus, slave_e slave) override;
    result_e Trennic_Boot_ColdReboot(std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Boot_GetCurrentMode(std::uint8_t& oValue, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Device_GetDockingState(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Device_ActivityMode(std::uint8_t& oState, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Battery_GetBatteryPercent(std::uint8_t& opercentage, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Battery_GetChargingStatus(std::uint8_t& ochargingStatus, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Battery_Events_Control(std::uint8_t imode, std::uint8_t& ostatus, slave_e slave) override;
    result_e Trennic_Rf_GetDectId(std::array<std::uint8_t, 5>& oId, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Usb_Host_VidPid(std::uint16_t& oVid, std::uint16_t& oPid, std::uint8_t& oStatus, std::uint8_t& oRunMode, slave_e slave) override;
    result_e Trennic_Usb_Host_GetStringDescriptor(std::uint8_t iStringType, std::uint8_t iStringIndex, std::uint8_t& oStatus, std::uint8_t& oLength, std::string& oString, slave_e slave) override;
    result_e Trennic_Usb_Host_GetHIDReportInformation(std::uint8_t iReportID, std::uint8_t iReportTag, std::uint16_t iUsagePage, std::uint16_t iUsage, std::uint8_t& oReportID, std::uint8_t& oReportTag, std::uint8_t& oBitCount, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Usb_Host_GetNumberOfReboots(std::uint8_t& oRebootCount, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Usb_Device_HID_SetHidUsage(std::uint32_t iUsage, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Flash_GetKey(std::uint16_t iKey, std::uint16_t& oLength, std::array<std::uint8_t, trennic_flash_key_size>& oData, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Flash_SetKey(std::uint16_t iKey, std::uint16_t iLength, const std::array<std::uint8_t, 80>& iData, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Flash_Login(std::uint16_t& oChallenge, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Flash_Challenge(std::uint16_t iChallenge, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Flash_Logout(std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Busylight_SetPattern(std::uint8_t iPattern, std::uint8_t& oStatus, slave_e slave) override;
    result_e Trennic_Busylight_SetEvent(std::uint8_t iEvent, std::uint8_t& oStatus, slave_e slave) override;
    result_e USB_GetProductString(std::string& ostring, slave_e slave) override;
    result_e USB_GetManufacturerString(std::string& ostring, slave_e slave) override;

    // Sends the request to the unit and fills the answer; the count of command bytes is
    // informative.
    virtual result_e send_raw_command(slave_e slave, const OutByteStream& request, InByteStream& answer,
                                      std::size_t command_bytes) = 0;
};

class TrennicPelnarparser : public TrennicPelnarparserGenerated {
public:
    // `timeout` is the wait of one attempt on the link (tests shorten it).
    TrennicPelnarparser(std::shared_ptr<TrennicDatagramIO> io, std::uint8_t report_id,
                        std::chrono::milliseconds timeout = trennic_response_timeout);

    // Throws std::logic_error before the first successful refresh.
    FirmwareVersion get_protocol_version() override;
    std::shared_ptr<broker_queue_t> subscribe_events() override;
    result_e refresh_protocol_version(slave_e slave) override;
    result_e send_raw_command(slave_e slave, const OutByteStream& request, InByteStream& answer,
                              std::size_t command_bytes) override;

    const std::shared_ptr<TrennicDatagramIO>& get_io() const { return io; }
    const std::shared_ptr<TrennicPelnarparserDatagramType>& get_datagram_type() const { return datagram_type; }

private:
    std::mutex mutex;
    FirmwareVersion protocol_version;
    std::shared_ptr<TrennicDatagramIO> io;
    std::shared_ptr<TrennicPelnarparserDatagramType> datagram_type;
};

}  // namespace ulvor::dci
