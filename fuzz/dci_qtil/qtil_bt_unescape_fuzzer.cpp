// Bytes from an RFCOMM stream, in any cuts: the transport hands out only whole frames
// that fit the caller's buffer, each led by the report id, and escaping any frame and
// unescaping it again gives the frame back.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "dci/qtil/qtil_bt_device_io.h"
#include "dci/qtil/qtil_bt_framing.h"

using namespace ulvor::dci;

namespace {

// Plays the stream's far end: each queued piece answers one read, sends report full success, and
// an empty queue gives IoAborted, the result the loop in the entry point stops on.
class FuzzSocket : public RawDeviceIO {
public:
    explicit FuzzSocket(std::deque<std::vector<std::uint8_t>> reads) : reads_(std::move(reads)) {}
    result_e send_data(const std::uint8_t*, std::uint32_t length, std::uint32_t& sent, io_timeout_t) override {
        sent = length;
        return result_e::Success;
    }
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& received, io_timeout_t) override {
        if (reads_.empty()) {
            return result_e::IoAborted;
        }
        const auto next = std::move(reads_.front());
        reads_.pop_front();
        // A piece longer than the caller's length is cut to fit, and its tail is gone because the
        // piece has already left the queue.
        received = static_cast<std::uint32_t>(std::min<std::size_t>(next.size(), length));
        std::copy(next.begin(), next.begin() + received, buffer);
        return result_e::Success;
    }
    result_e cancel_io() override { return result_e::Success; }
    std::uint32_t get_output_report_length() override { return 64; }
    std::uint32_t get_input_report_length() override { return 64; }

private:
    std::deque<std::vector<std::uint8_t>> reads_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte sets the size of each read.
    const std::size_t piece = static_cast<std::size_t>(data[0] % 64) + 1;
    std::deque<std::vector<std::uint8_t>> reads;
    // Starts at 1 because byte 0 is the size choice. With data[0] = 2 and size 8, piece is 3 and
    // the reads hold bytes 1-3, 4-6 and 7, the min keeping the last one inside the input.
    for (std::size_t at = 1; at < size; at += piece) {
        reads.emplace_back(data + at, data + std::min(size, at + piece));
    }
    QtilBTDeviceIO io(std::make_unique<FuzzSocket>(std::move(reads)));
    // Results other than IoAborted do not end the loop, so the cap bounds the run.
    for (int calls = 0; calls < 256; ++calls) {
        std::vector<std::uint8_t> buffer(48);
        std::uint32_t received = 0;
        const result_e r = io.recv_data(buffer.data(), static_cast<std::uint32_t>(buffer.size()), received);
        if (r == result_e::IoAborted) {
            break;
        }
        // The buffer is new and zeroed for each call, so a leading 0x01 can only come from this
        // call.
        if (r == result_e::Success && (received == 0 || received > buffer.size() || buffer[0] != 0x01)) {
            __builtin_trap();
        }
    }
    std::vector<std::uint8_t> escaped;
    qtil_bt_escape_frame(std::span<const std::uint8_t>(data, size), false, escaped);
    // Stops one short of the end: a delimiter may stand only as the last byte, which is dropped
    // before unescaping below.
    for (std::size_t i = 0; i + 1 < escaped.size(); ++i) {
        if (escaped[i] == qtil_bt_delimiter) {
            __builtin_trap();
        }
    }
    std::vector<std::uint8_t> back;
    if (!qtil_bt_unescape_frame(std::span<const std::uint8_t>(escaped).first(escaped.size() - 1), back) ||
        back != std::vector<std::uint8_t>(data, data + size)) {
        __builtin_trap();
    }
    return 0;
}
