#pragma once
// The upgrade service of a simulated Qtil headset in update mode, on a VirtualHidDevice
// with vendor page 0xFF00 usage 1: command feature report 3, host messages in output
// report 5, device messages in input report 6. It answers the application upgrade byte for
// byte: connect status, abort, synchronise with its resume point, start, data requests of
// a chosen size, validation waits, reboot into the new image (a new VirtualHidDevice, the
// old one unplugged) and the commit; scripted error indications answer a chosen message.
// Handlers run on the host's request thread; all state is under the service's lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci::test {

class QtilUpgradeService {
public:
    using bytes_t = std::vector<std::uint8_t>;

    // `report_bytes` bytes after the id in reports 5 and 6.
    explicit QtilUpgradeService(std::uint8_t report_bytes = 63);
    ~QtilUpgradeService();

    static bytes_t report_descriptor(std::uint8_t report_bytes);

    // The device as it is now (a new one after each reboot).
    std::shared_ptr<platform::sim::VirtualHidDevice> device();
    int reboots() const;

    // Arrangements, before or during the upgrade.
    void set_connect_statuses(std::vector<std::uint8_t> statuses);  // one per connect, then 0
    void set_resume_point(std::uint8_t point);
    void set_file_id(std::uint32_t id);
    void set_request_size(std::uint32_t bytes);
    // The next request asks from this offset (relative to the position), once.
    void set_next_request_offset(std::uint32_t offset);
    void set_validation_polls(int polls, std::uint8_t wait_ms);
    // When the host sends `opcode`, the device answers with an error indication of `code`.
    void script_error(std::uint8_t opcode, std::uint16_t code);
    // Reports the device sends before the answer to the next host message.
    void push_before_next_answer(bytes_t report);

    // What the device received and did.
    bytes_t received_image() const;
    bytes_t committed_image() const;
    std::vector<bytes_t> data_messages() const;
    std::vector<std::uint16_t> error_responses() const;
    int connects() const;
    int disconnects() const;
    int aborts() const;

private:
    void attach(const std::shared_ptr<platform::sim::VirtualHidDevice>& device);
    // The answers to one host report, input reports with id 6 padded to the report.
    std::vector<bytes_t> feature(std::span<const std::uint8_t> report, bool& reboot);
    std::vector<bytes_t> output(std::span<const std::uint8_t> report, bool& reboot);
    bytes_t message(std::uint8_t opcode, const bytes_t& payload) const;
    bytes_t data_request(std::uint32_t bytes, std::uint32_t offset) const;
    void reboot();

    const std::uint8_t report_bytes_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::sim::VirtualHidDevice> device_;
    std::vector<std::shared_ptr<platform::sim::VirtualHidDevice>> retired_;
    std::vector<std::uint8_t> connect_statuses_;
    std::uint8_t resume_point_ = 0;
    std::uint32_t file_id_ = 0x01020304;
    std::uint32_t request_size_ = 1000;
    std::optional<std::uint32_t> next_offset_;
    int validation_polls_ = 0;
    std::uint8_t validation_wait_ = 0;
    std::map<std::uint8_t, std::uint16_t> errors_;
    std::vector<bytes_t> before_next_;
    std::uint32_t request_left_ = 0;
    bytes_t image_;
    bytes_t committed_;
    std::vector<bytes_t> data_messages_;
    std::vector<std::uint16_t> error_responses_;
    int connects_ = 0;
    int disconnects_ = 0;
    int aborts_ = 0;
    int reboots_ = 0;
};

}  // namespace ulvor::dci::test
