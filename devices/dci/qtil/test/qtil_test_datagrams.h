#pragma once
// Datagram builders and a scripted broker for the Qtil transport's tests.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "dci/common/checksum.h"
#include "dci/io/device_io_broker.h"
#include "dci/qtil/qtil_datagram_io.h"

namespace ulvor::dci::test {

inline std::vector<std::uint8_t> words_bytes(std::initializer_list<std::uint16_t> words) {
    std::vector<std::uint8_t> bytes;
    for (const auto w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

// A received datagram: header byte 6 `type_status`, the endpoint bytes, the payload,
// zero padding up to `report_length` (0: none).
inline std::vector<std::uint8_t> qtil_datagram(std::uint8_t type_status, const std::vector<std::uint8_t>& payload,
                                               std::uint8_t path = 0x01, std::size_t report_length = 0,
                                               std::uint8_t subaddress = 0x00) {
    std::vector<std::uint8_t> d{0x01, 0xEB, 0xFE, 0x01, 0x00, 0x00, type_status, path, subaddress,
                                static_cast<std::uint8_t>(payload.size() & 0xFF),
                                static_cast<std::uint8_t>(payload.size() >> 8),
                                crc8(payload.data(), payload.size()), 0x00};
    d.resize(std::max(d.size() + payload.size(), report_length), 0);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        d[13 + i] = payload[i];
    }
    return d;
}

// A broker whose answers are scripted: each exchange takes the next step; a step with
// Success offers its datagrams to the filter and returns the first accepted one.
class ScriptedBroker : public IDeviceIOBroker {
public:
    struct step_t {
        result_e result = result_e::Success;
        std::vector<std::vector<std::uint8_t>> offered;
    };

    std::uint32_t input_length = 64;
    std::uint32_t output_length = 64;
    std::deque<step_t> steps;
    std::vector<packet_t> sent;
    std::vector<send_options_t> options;
    std::vector<packet_filter_t> subscriptions;

    using IDeviceIOBroker::send_and_wait_for_response;
    result_e send_and_wait_for_response(const std::vector<packet_t>&, multi_packet_filter_t, const send_options_t&,
                                        packet_t&) override {
        return result_e::NotImplemented;
    }
    result_e send_and_wait_for_response(const std::vector<packet_t>& packets, packet_filter_t filter,
                                        const send_options_t& o, packet_t& response) override {
        sent.push_back(packets.front());
        options.push_back(o);
        if (steps.empty()) {
            return result_e::IoTimedOut;
        }
        step_t step = steps.front();
        steps.pop_front();
        if (step.result != result_e::Success) {
            return step.result;
        }
        for (const auto& d : step.offered) {
            if (filter(d)) {
                response = d;
                return result_e::Success;
            }
        }
        return result_e::IoTimedOut;
    }
    result_e send(const packet_t&, const send_options_t&) override { return result_e::NotImplemented; }
    result_e send(const std::vector<packet_t>&, const send_options_t&) override { return result_e::NotImplemented; }
    std::shared_ptr<broker_queue_t> subscribe(multi_packet_filter_t) override { return nullptr; }
    std::shared_ptr<broker_queue_t> subscribe(packet_filter_t filter) override {
        subscriptions.push_back(std::move(filter));
        return std::make_shared<broker_queue_t>();
    }
    void unsubscribe(const std::shared_ptr<broker_queue_t>&) override {}
    void add_io(std::unique_ptr<RawDeviceIO>) override {}
    void remove_io() override {}
    bool has_io() override { return true; }
    std::uint32_t get_output_report_length() override { return output_length; }
    std::uint32_t get_input_report_length() override { return input_length; }
};

// An endpoint that keeps each request and gives scripted answer payloads.
class ScriptedEndpoint : public IQtilDatagramIO {
public:
    struct state_t {
        std::vector<std::vector<std::uint8_t>> requests;
        std::vector<std::size_t> answer_sizes;
        std::vector<bool> removal_expected;
        std::deque<std::pair<result_e, std::vector<std::uint8_t>>> answers;
    };
    explicit ScriptedEndpoint(std::shared_ptr<state_t> s) : s_(std::move(s)) {}

    result_e send_command(const OutByteStream& request, InByteStream& answer, bool removal_expected) override {
        s_->requests.emplace_back(request.data().begin(), request.data().begin() + request.size());
        s_->answer_sizes.push_back(answer.size());
        s_->removal_expected.push_back(removal_expected);
        if (s_->answers.empty()) {
            return result_e::IoTimedOut;
        }
        auto [r, payload] = s_->answers.front();
        s_->answers.pop_front();
        if (r == result_e::Success) {
            answer.assign(payload.data(), payload.size());
        }
        return r;
    }
    std::shared_ptr<broker_queue_t> subscribe_events() override { return nullptr; }

private:
    std::shared_ptr<state_t> s_;
};

}  // namespace ulvor::dci::test
