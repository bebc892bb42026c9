#pragma once
// The Xandrel camera's firmware-update protocol: HID feature reports of exactly L bytes
// (the interface's feature report length, 48 to 4096) carrying a CRC-16 over the packet,
// a two-letter packet type and a length; commands, the image's name, MD5 and data
// packets, each answered by a status reply. Takes no lock: the firmware update is its
// only user, on one thread. Owned by its XandrelDevice until the I/O is dropped.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dci/common/result.h"

namespace ulvor::dci {

class HIDDeviceIO;

enum class xandrel_status_e : std::uint8_t {
    in_progress = 0x04,
    finish = 0x07,
    ack = 0x08,
    nak = 0x09,
};

namespace xandrel {

inline constexpr std::uint32_t min_report_length = 48;
inline constexpr std::uint32_t max_report_length = 4096;
// What a data packet's header takes of a report.
inline constexpr std::uint32_t packet_overhead = 25;
inline constexpr std::uint32_t max_data_length = max_report_length - packet_overhead;

// The report of one request: id, CRC, head and length filled in; the fields from byte 9
// are the caller's.
std::vector<std::uint8_t> make_packet(std::uint32_t length, const char head[2]);
void fill_crc(std::vector<std::uint8_t>& packet);

}  // namespace xandrel

class XandrelProtocol {
public:
    // Throws dci_exception DeviceUnsupported for a feature report length outside 48..4096.
    explicit XandrelProtocol(std::shared_ptr<HIDDeviceIO> io);
    virtual ~XandrelProtocol() = default;

    virtual result_e enter_update_mode();
    virtual result_e probe_update_mode();
    virtual result_e commit_update();
    // The status whatever it is; `progress` only changes when the reply carries one.
    virtual result_e get_update_status(std::uint8_t& status, int& progress);
    virtual result_e acknowledge_update();
    virtual result_e send_firmware_info(const std::string& name, std::uint32_t size, std::uint8_t transfer_id);
    virtual result_e send_firmware_md5(const std::uint8_t digest[16], std::uint32_t size, std::uint8_t transfer_id);
    // Throws dci_exception GenericFailure for more data than a packet carries.
    virtual result_e send_firmware_packet(const std::vector<std::uint8_t>& data, std::uint32_t index,
                                          std::uint32_t count, std::uint8_t transfer_id);

    std::uint32_t report_length() const { return length_; }
    // The largest firmware payload of one packet, L - 25.
    std::uint32_t max_payload() const { return length_ - xandrel::packet_overhead; }

private:
    result_e send_command(const char* text);
    result_e send_and_ack(std::vector<std::uint8_t>& packet);
    result_e send_and_get_status(std::vector<std::uint8_t>& packet, std::uint8_t& status, int* progress);
    result_e receive_status(const std::vector<std::uint8_t>& packet, std::uint8_t& status, int* progress);

    std::shared_ptr<HIDDeviceIO> io_;
    std::uint32_t length_ = 0;
};

}  // namespace ulvor::dci
