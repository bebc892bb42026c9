#pragma once
// A raw I/O that sends everything, never receives anything and reports the read length it
// was made with: enough for tests that look at which interface an I/O was made from.

#include "dci/io/raw_device_io.h"

namespace ulvor::dci::test {

class FakeRaw : public RawDeviceIO {
public:
    explicit FakeRaw(unsigned read_length = 0) : read_length_(read_length) {}
    result_e send_data(const std::uint8_t*, std::uint32_t, std::uint32_t& transferred, io_timeout_t) override {
        transferred = 0;
        return result_e::Success;
    }
    result_e recv_data(std::uint8_t*, std::uint32_t, std::uint32_t& transferred, io_timeout_t) override {
        transferred = 0;
        return result_e::IoTimedOut;
    }
    result_e cancel_io() override { return result_e::Success; }
    std::uint32_t get_output_report_length() override { return 0; }
    std::uint32_t get_input_report_length() override { return read_length_; }

private:
    unsigned read_length_;
};

}  // namespace ulvor::dci::test
