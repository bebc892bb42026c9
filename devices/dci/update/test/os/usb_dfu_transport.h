/*
 * Drives a DFU device by turning each operation into one control request, with the direction,
 * request number and value packed by setup(). Two things are kept between calls: the functional
 * descriptor, read once while constructing, and the poll timeout, which a successful status
 * request refreshes. So poll_timeout() has meaning only after get_state_and_status(). The image
 * builder below shares nothing with the transport.
 */
#pragma once
// A DfuTransport over USB class requests to interface 0 of a device in DFU mode, through
// a USBIO, for driving the simulated DFU device in tests and benchmarks; and a builder of
// DFU images with a correct file suffix.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dci/common/checksum.h"
#include "dci/io/usb_io.h"
#include "dci/update/dfu_updater.h"
#include "platform/usb/usb_descriptors.h"

namespace ulvor::dci::testing {

class UsbDfuTransport : public DfuTransport {
public:
    // Takes over the I/O and throws std::runtime_error when either descriptor is missing, so the
    // getters below can answer from functional_ without a request and without a check.
    explicit UsbDfuTransport(std::unique_ptr<USBIO> io) : io_(std::move(io)) {
        std::vector<std::uint8_t> config;
        if (io_->get_configuration_descriptor(config) != result_e::Success) {
            throw std::runtime_error("no configuration descriptor");
        }
        auto f = platform::usb::find_dfu_functional(config);
        if (!f) throw std::runtime_error("no DFU functional descriptor");
        functional_ = *f;
    }

    // The outputs and poll_timeout_ are written only after a full six-byte answer; on a failed or
    // short one they keep their earlier values.
    result_e get_state_and_status(std::uint8_t& state, std::uint8_t& status) override {
        std::uint8_t in[6] = {};
        std::uint32_t n = 0;
        const result_e r = io_->control_request(setup(1, kGetStatus), nullptr, 0, in, sizeof in, n);
        if (r != result_e::Success) return r;
        if (n < 6) return result_e::IoUnexpectedSize;
        status = in[0];
        state = in[4];
        // The wait is a 24-bit number, low byte first: 10 27 00 (hex) gives 0x2710, that is 10000
        // ms. The state follows it in byte 4.
        poll_timeout_ = std::chrono::milliseconds(in[1] | in[2] << 8 | in[3] << 16);
        return result_e::Success;
    }
    result_e clear_device_status() override { return out(kClearStatus, 0, nullptr, 0); }
    // The reset follows only a DETACH that the device accepted; otherwise its error is returned
    // and the bus is left alone.
    result_e detach() override {
        const result_e r = out(kDetach, functional_.detach_timeout, nullptr, 0);
        return r == result_e::Success ? io_->reset_device() : r;
    }
    result_e send_fw_data(const std::uint8_t* data, std::uint32_t length, std::uint16_t block) override {
        return out(kDownload, block, data, length);
    }
    result_e reset_device() override { return io_->reset_device(); }
    std::uint32_t get_transfer_size() override { return functional_.transfer_size; }
    // Bit 2 of the attributes: 0x0D has it set and gives true, 0x09 gives false.
    bool is_manifestation_tolerant() override { return (functional_.attributes & 0x04) != 0; }
    std::chrono::milliseconds poll_timeout() override { return poll_timeout_; }

private:
    enum : std::uint8_t { kDetach = 0, kDownload = 1, kGetStatus = 3, kClearStatus = 4 };
    // The fixed ones select a class request to an interface, and the last 0 is the interface
    // number. The data length is not set here but handed to control_request.
    static usb_setup_packet_t setup(std::uint8_t direction, std::uint8_t request, std::uint16_t value = 0) {
        return {direction, 1, 1, request, value, 0};
    }
    result_e out(std::uint8_t request, std::uint16_t value, const std::uint8_t* data, std::uint32_t length) {
        std::uint32_t n = 0;
        return io_->control_request(setup(0, request, value), data, length, nullptr, 0, n);
    }

    std::unique_ptr<USBIO> io_;
    platform::usb::dfu_functional_t functional_;
    std::chrono::milliseconds poll_timeout_{0};
};

// `payload` followed by a DFU 1.1 suffix naming the device.
inline std::vector<std::uint8_t> make_dfu_image(std::vector<std::uint8_t> payload, std::uint16_t vendor_id,
                                                std::uint16_t product_id) {
    auto& d = payload;
    // Multi-byte fields are stored low byte first, so vendor 0x1395 becomes 95 13. The closing 16
    // is the whole suffix length: these 12 bytes and the 4 of the CRC.
    const std::uint8_t suffix[12] = {0x00, 0x01,
                                     static_cast<std::uint8_t>(product_id), static_cast<std::uint8_t>(product_id >> 8),
                                     static_cast<std::uint8_t>(vendor_id), static_cast<std::uint8_t>(vendor_id >> 8),
                                     0x10, 0x01, 'U', 'F', 'D', 16};
    d.insert(d.end(), suffix, suffix + 12);
    // Computed over the payload and the 12 suffix bytes just appended, so it has to come after the
    // insert and before its own bytes are pushed. The complement of crc32's result is what gets
    // stored.
    const std::uint32_t crc = ~crc32(d.data(), d.size());
    // Low byte first as well: 0x11223344 is appended as 44 33 22 11.
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return d;
}

}  // namespace ulvor::dci::testing
