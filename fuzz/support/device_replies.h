#pragma once
// What a fuzzed device says, read front to back from the fuzzer's input: each item is a
// tag byte, then for a report its bytes. Tags below 0xF8 are a report of that many bytes;
// 0xF8 is a report whose length follows as two bytes (low first); 0xF9 to 0xFC are the
// I/O failures a device link gives (time-out, aborted, failure, device gone). At the end
// of the input every read times out, as a silent device does.
// DeviceReplyIO hands the items to a family's protocol through the device I/O
// interfaces; ReplyBroker hands them to the broker's filters exactly as the device I/O
// broker's receive thread does, on the caller's thread. Both accept whatever is sent.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::fuzz {

using dci::result_e;

class DeviceReplies {
public:
    DeviceReplies(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}

    // The next report (Success) or failure; IoTimedOut once the input is spent.
    result_e next(std::vector<std::uint8_t>& report) {
        report.clear();
        if (at_ == end_) {
            return result_e::IoTimedOut;
        }
        const std::uint8_t tag = *at_++;
        std::size_t length = tag;
        switch (tag) {
        case 0xF8: {
            const std::size_t low = take();
            length = low | (take() << 8);
            break;
        }
        case 0xF9:
            return result_e::IoTimedOut;
        case 0xFA:
            return result_e::IoAborted;
        case 0xFB:
            return result_e::GenericFailure;
        case 0xFC:
            return result_e::DeviceRemoved;
        default:
            if (tag > 0xF8) {
                return result_e::IoTimedOut;
            }
        }
        length = std::min<std::size_t>(length, static_cast<std::size_t>(end_ - at_));
        report.assign(at_, at_ + length);
        at_ += length;
        return result_e::Success;
    }

    bool spent() const { return at_ == end_; }

private:
    std::size_t take() {
        if (at_ == end_) {
            return 0;
        }
        return *at_++;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// A device's HID interface whose input reports, feature reports and strings are the
// replies; every report sent is taken whole.
class DeviceReplyIO : public dci::DeviceIO {
public:
    DeviceReplyIO(std::shared_ptr<DeviceReplies> replies, std::uint32_t report_length,
                  std::uint32_t feature_length = 64)
        : replies_(std::move(replies)), report_length_(report_length), feature_length_(feature_length) {}

    result_e send_data(const std::uint8_t*, std::uint32_t length, std::uint32_t& transferred,
                       dci::io_timeout_t) override {
        transferred = length;
        return result_e::Success;
    }
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                       dci::io_timeout_t) override {
        std::memset(buffer, 0, length);
        transferred = 0;
        return fill(buffer, length, transferred);
    }
    result_e cancel_io() override { return result_e::Success; }
    result_e set_feature(const std::uint8_t*, std::uint32_t) override { return result_e::Success; }
    result_e get_feature(std::uint8_t* report, std::uint32_t length) override {
        std::uint32_t transferred = 0;
        return fill(report, length, transferred);
    }
    result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) override {
        descriptor.clear();
        return result_e::Success;
    }
    std::uint32_t get_feature_report_length() override { return feature_length_; }
    std::uint32_t get_output_report_length() override { return report_length_; }
    std::uint32_t get_input_report_length() override { return report_length_; }
    result_e get_report_id_for_usage(dci::hid_report_type_e, std::uint16_t, std::uint16_t, std::uint8_t&) override {
        return result_e::Success;
    }
    result_e get_indexed_string(std::string& text, std::uint32_t) override {
        std::vector<std::uint8_t> bytes;
        const result_e r = replies_->next(bytes);
        text.assign(bytes.begin(), bytes.end());
        return r;
    }

private:
    result_e fill(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred) {
        std::vector<std::uint8_t> report;
        const result_e r = replies_->next(report);
        if (r == result_e::Success) {
            transferred = static_cast<std::uint32_t>(std::min<std::size_t>(report.size(), length));
            std::copy_n(report.begin(), transferred, buffer);
        }
        return r;
    }

    std::shared_ptr<DeviceReplies> replies_;
    std::uint32_t report_length_;
    std::uint32_t feature_length_;
};

// The device I/O broker's delivery without its thread: each reply goes to every
// subscriber's filter, a multi-report filter collecting reports until it takes a message
// or discards them. An exchange subscribes for its answer and reads replies until the
// answer is there or the replies fail or run out (a time-out).
class ReplyBroker : public dci::IDeviceIOBroker {
public:
    ReplyBroker(std::shared_ptr<DeviceReplies> replies, std::uint32_t report_length = 64)
        : replies_(std::move(replies)), report_length_(report_length) {}

    using dci::IDeviceIOBroker::send_and_wait_for_response;
    result_e send_and_wait_for_response(const std::vector<dci::packet_t>&, dci::multi_packet_filter_t filter,
                                        const dci::send_options_t&, dci::packet_t& response) override {
        return exchange({{}, std::move(filter), {}, {}}, response);
    }
    result_e send_and_wait_for_response(const std::vector<dci::packet_t>&, dci::packet_filter_t filter,
                                        const dci::send_options_t&, dci::packet_t& response) override {
        return exchange({std::move(filter), {}, {}, {}}, response);
    }
    result_e send(const dci::packet_t&, const dci::send_options_t&) override { return result_e::Success; }
    result_e send(const std::vector<dci::packet_t>&, const dci::send_options_t&) override { return result_e::Success; }
    std::shared_ptr<dci::broker_queue_t> subscribe(dci::multi_packet_filter_t filter) override {
        return add({{}, std::move(filter), {}, {}});
    }
    std::shared_ptr<dci::broker_queue_t> subscribe(dci::packet_filter_t filter) override {
        return add({std::move(filter), {}, {}, {}});
    }
    void unsubscribe(const std::shared_ptr<dci::broker_queue_t>& queue) override {
        std::erase_if(subscribers_, [&](const subscriber_t& s) { return s.queue.lock() == queue; });
    }
    void add_io(std::unique_ptr<dci::RawDeviceIO>) override {}
    void remove_io() override {}
    bool has_io() override { return true; }
    std::uint32_t get_output_report_length() override { return report_length_; }
    std::uint32_t get_input_report_length() override { return report_length_; }

    // Delivers replies to the subscribers until they fail or run out.
    void deliver_all() {
        dci::packet_t report;
        while (replies_->next(report) == result_e::Success) {
            deliver(report);
        }
    }

private:
    struct subscriber_t {
        dci::packet_filter_t single;
        dci::multi_packet_filter_t multi;
        std::vector<dci::packet_t> collected;
        std::weak_ptr<dci::broker_queue_t> queue;
    };

    std::shared_ptr<dci::broker_queue_t> add(subscriber_t s) {
        auto queue = std::make_shared<dci::broker_queue_t>();
        s.queue = queue;
        subscribers_.push_back(std::move(s));
        return queue;
    }

    result_e exchange(subscriber_t s, dci::packet_t& response) {
        auto queue = add(std::move(s));
        dci::packet_t report;
        result_e r = result_e::IoTimedOut;
        for (;;) {
            if (auto item = queue->pop(std::chrono::milliseconds(0))) {
                response = std::get<dci::packet_t>(*item);
                r = result_e::Success;
                break;
            }
            r = replies_->next(report);
            if (r != result_e::Success) {
                break;
            }
            deliver(report);
        }
        unsubscribe(queue);
        return r;
    }

    void deliver(const dci::packet_t& packet) {
        std::erase_if(subscribers_, [](const subscriber_t& s) { return s.queue.expired(); });
        for (auto& s : subscribers_) {
            auto q = s.queue.lock();
            if (s.single) {
                if (s.single(packet)) {
                    q->push(packet);
                }
                continue;
            }
            s.collected.push_back(packet);
            auto verdict = s.multi(s.collected);
            if (auto* message = std::get_if<dci::packet_t>(&verdict)) {
                q->push(std::move(*message));
                s.collected.clear();
            } else if (std::get<dci::multi_packet_filter_error_e>(verdict) == dci::multi_packet_filter_error_e::Discard) {
                s.collected.clear();
            }
        }
    }

    std::shared_ptr<DeviceReplies> replies_;
    std::uint32_t report_length_;
    std::vector<subscriber_t> subscribers_;
};

}  // namespace ulvor::fuzz
