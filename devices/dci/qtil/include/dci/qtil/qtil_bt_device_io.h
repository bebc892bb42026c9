#pragma once
// A Qtil headset on Bluetooth: adapts its RFCOMM stream to the HID-shaped datagrams the
// broker and the datagram engine speak. Sends escape and delimit one datagram each;
// reads cut the stream into frames, queue them and hand out one datagram per call, the
// report id restored. Bytes after the last delimiter wait for the rest of their frame,
// and a read without a whole frame reads on.
// The broker's receive thread reads, its senders write under its exchange lock;
// cancel_io may come from any thread. Owns the socket.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

// The datagram size both ways on Bluetooth: the stream carries it whatever the link's MTU,
// and it holds the largest answer and request of the command set.
inline constexpr std::uint32_t qtil_bt_report_length = 1024;

class QtilBTDeviceIO : public DeviceIO {
public:
    explicit QtilBTDeviceIO(std::unique_ptr<RawDeviceIO> socket);
    ~QtilBTDeviceIO() override;

    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent,
                       io_timeout_t timeout = std::nullopt) override;
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& received,
                       io_timeout_t timeout = std::nullopt) override;
    result_e cancel_io() override;
    std::uint32_t get_output_report_length() override;
    std::uint32_t get_input_report_length() override;

    // Only the raw face works on Bluetooth.
    result_e set_feature(const std::uint8_t* report, std::uint32_t length) override;
    result_e get_feature(std::uint8_t* report, std::uint32_t length) override;
    result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) override;
    std::uint32_t get_feature_report_length() override { return 0; }
    result_e get_report_id_for_usage(hid_report_type_e type, std::uint16_t usage_page, std::uint16_t usage,
                                     std::uint8_t& report_id) override;
    result_e get_indexed_string(std::string& text, std::uint32_t index) override;

private:
    // Cuts the bytes read (after what an earlier read left) into queued frames.
    result_e take_frames(const std::uint8_t* bytes, std::size_t count);

    std::unique_ptr<RawDeviceIO> socket_;
    std::atomic<bool> first_frame_{true};
    std::deque<std::vector<std::uint8_t>> frames_;
    // The start of a frame whose closing delimiter has not arrived yet.
    std::vector<std::uint8_t> pending_;
};

}  // namespace ulvor::dci
