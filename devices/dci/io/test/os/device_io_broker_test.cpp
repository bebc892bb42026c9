#include "dci/io/device_io_broker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "dci/common/errors.h"
#include "hid_fixture.h"
#include "recording_logger.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using namespace std::chrono_literals;
using Level = Logger::warning_level_e;

// Long enough never to run out on a loaded machine; the tests wait for events, not time.
constexpr auto kPatience = 5000ms;

packet_t input(std::uint8_t tag) {
    packet_t p(64, 0);
    p[0] = 1;
    p[1] = tag;
    return p;
}

packet_t output(std::uint8_t tag) {
    packet_t p(32, 0);
    p[0] = 2;
    p[1] = tag;
    return p;
}

bool has_tag(const packet_t& p, std::uint8_t tag) { return p.size() > 1 && p[1] == tag; }

packet_t expect_packet(broker_queue_t& q) {
    auto item = q.pop(kPatience);
    EXPECT_TRUE(item);
    if (!item || !std::holds_alternative<packet_t>(*item)) {
        ADD_FAILURE() << "no packet";
        return {};
    }
    return std::get<packet_t>(*item);
}

result_e expect_error(broker_queue_t& q) {
    for (;;) {
        auto item = q.pop(kPatience);
        if (!item) {
            ADD_FAILURE() << "no error item";
            return result_e::Success;
        }
        if (auto* r = std::get_if<result_e>(&*item)) return *r;
    }
}

class BrokerTest : public SimulatedHid {
protected:
    void SetUp() override {
        SimulatedHid::SetUp();
        broker_ = std::make_unique<DeviceIOBroker>("Test_0");
    }
    void attach() { broker_->add_io(open_io()); }

    RecordingLogger log_;
    std::unique_ptr<DeviceIOBroker> broker_;
};

TEST_F(BrokerTest, PacketGoesToEverySingleSubscriberThatAcceptsIt) {
    attach();
    auto a = broker_->subscribe(packet_filter_t([](const packet_t& p) { return has_tag(p, 7); }));
    auto b = broker_->subscribe(packet_filter_t([](const packet_t& p) { return has_tag(p, 7); }));
    auto c = broker_->subscribe(packet_filter_t([](const packet_t& p) { return has_tag(p, 8); }));
    device_->push_input(input(7));
    EXPECT_TRUE(has_tag(expect_packet(*a), 7));
    EXPECT_TRUE(has_tag(expect_packet(*b), 7));
    EXPECT_FALSE(c->pop(0ms));
    // The broker's thread may still be writing the line when the second packet arrives.
    const std::string line = "Message was delivered to more than one subscriber";
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (log_->count(line, Level::Warning) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(log_->count(line, Level::Warning), 1);
}

TEST_F(BrokerTest, PacketNobodyWantsIsDroppedWithDebugLine) {
    attach();
    auto done = broker_->subscribe(packet_filter_t([](const packet_t& p) { return has_tag(p, 2); }));
    done.reset();  // a dropped queue ends its subscription
    device_->push_input(input(1));
    const std::string line = "Message was not delivered because no-one was interested. Subscription count: 0";
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (log_->count(line) == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(log_->count(line), 1);
}

TEST_F(BrokerTest, MultiSubscriberAssemblesMessage) {
    attach();
    auto q = broker_->subscribe(multi_packet_filter_t(
        [](const std::vector<packet_t>& got) -> std::variant<packet_t, multi_packet_filter_error_e> {
            if (!has_tag(got.back(), 0xA0 + static_cast<std::uint8_t>(got.size() - 1))) {
                return multi_packet_filter_error_e::Discard;
            }
            if (got.size() < 3) return multi_packet_filter_error_e::NeedMoreData;
            return packet_t{got[0][1], got[1][1], got[2][1]};
        }));
    device_->push_input(input(0x55));  // discarded
    for (std::uint8_t t : {0xA0, 0xA1, 0xA2}) device_->push_input(input(t));
    EXPECT_EQ(expect_packet(*q), (packet_t{0xA0, 0xA1, 0xA2}));
    // The collection starts empty again.
    for (std::uint8_t t : {0xA0, 0xA1, 0xA2}) device_->push_input(input(t));
    EXPECT_EQ(expect_packet(*q), (packet_t{0xA0, 0xA1, 0xA2}));
}

TEST_F(BrokerTest, RequestGetsItsResponse) {
    answer_outputs();
    attach();
    packet_t response;
    const send_options_t options{kPatience, 1};
    ASSERT_EQ(broker_->send_and_wait_for_response(
                  output(0x10), [](const packet_t& p) { return has_tag(p, 0x11); }, options, response),
              result_e::Success);
    EXPECT_TRUE(has_tag(response, 0x11));
    EXPECT_EQ(device_->outputs().size(), 1u);
}

TEST_F(BrokerTest, ZeroAttemptsSendNothing) {
    attach();
    packet_t response;
    EXPECT_EQ(broker_->send_and_wait_for_response(output(1), [](const packet_t&) { return true; }, {10ms, 0}, response),
              result_e::IoTimedOut);
    EXPECT_EQ(broker_->send(output(1), {10ms, 0}), result_e::IoTimedOut);
    EXPECT_TRUE(device_->outputs().empty());
    EXPECT_EQ(log_->count("Unable to send packet after 0 attempts, each with timeout 10ms", Level::Error), 1);
}

TEST_F(BrokerTest, MissingResponseTimesOutAfterEveryAttempt) {
    attach();
    packet_t response;
    EXPECT_EQ(broker_->send_and_wait_for_response(output(1), [](const packet_t&) { return false; }, {2ms, 3}, response),
              result_e::IoTimedOut);
    EXPECT_EQ(device_->outputs().size(), 3u);
}

TEST_F(BrokerTest, UnplugDuringWaitEndsRequestWithRemoved) {
    device_->on_output([this](std::span<const std::uint8_t>) {
        device_->unplug();
        return std::error_code{};
    });
    attach();
    auto events = broker_->subscribe(packet_filter_t([](const packet_t&) { return false; }));
    packet_t response;
    EXPECT_EQ(broker_->send_and_wait_for_response(output(1), [](const packet_t&) { return false; },
                                                  {kPatience, 1}, response),
              result_e::DeviceRemoved);
    EXPECT_EQ(expect_error(*events), result_e::DeviceRemoved);
    EXPECT_EQ(log_->count("task terminated due to device removed"), 1);
}

TEST_F(BrokerTest, RemoveIoTellsSubscribersAndSendsNoLongerThrow) {
    EXPECT_FALSE(broker_->has_io());
    EXPECT_EQ(broker_->send(output(1), {10ms, 1}), result_e::DeviceIsInaccessible);
    attach();
    EXPECT_TRUE(broker_->has_io());
    auto q = broker_->subscribe(packet_filter_t([](const packet_t&) { return true; }));
    broker_->remove_io();
    EXPECT_EQ(expect_error(*q), result_e::DeviceRemoved);
    EXPECT_FALSE(broker_->has_io());
    packet_t response;
    EXPECT_EQ(broker_->send(output(1), {10ms, 1}), result_e::DeviceRemoved);
    EXPECT_EQ(broker_->send_and_wait_for_response(output(1), [](const packet_t&) { return true; }, {10ms, 1}, response),
              result_e::DeviceRemoved);
    EXPECT_THROW(broker_->get_input_report_length(), dci_exception);
}

TEST_F(BrokerTest, RemoveIoWaitsForRequestInProgress) {
    attach();
    std::atomic<result_e> request_result{result_e::Success};
    std::thread requester([&] {
        packet_t response;
        request_result = broker_->send_and_wait_for_response(output(1), [](const packet_t&) { return false; },
                                                             {20ms, 1}, response);
    });
    // Once the request is on the wire its sender holds the broker's send lock.
    while (device_->outputs().empty()) {
        std::this_thread::yield();
    }
    broker_->remove_io();
    requester.join();
    // Had the removal not waited, the request would have ended with DeviceRemoved.
    EXPECT_EQ(request_result.load(), result_e::IoTimedOut);
}

// A device going away for good: its exchange in progress ends at once, and neither the
// removal of its I/O nor an I/O its own thread, still starting, attaches after it lets an
// exchange wait for an answer again.
TEST_F(BrokerTest, AnAbortOutlastsTheRemovalAndClosesAnIoAttachedAfterIt) {
    attach();
    std::promise<result_e> ended;
    auto result = ended.get_future();
    std::thread requester([&] {
        packet_t response;
        ended.set_value(broker_->send_and_wait_for_response(output(1), [](const packet_t&) { return false; },
                                                            {std::chrono::hours(1), 1}, response));
    });
    while (device_->outputs().empty()) {
        std::this_thread::yield();
    }
    broker_->abort_exchanges();
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    requester.join();
    EXPECT_EQ(result.get(), result_e::DeviceRemoved);

    broker_->remove_io();
    broker_->add_io(open_io());
    EXPECT_FALSE(broker_->has_io());
    packet_t response;
    EXPECT_EQ(broker_->send_and_wait_for_response(output(2), [](const packet_t&) { return false; }, {kPatience, 1},
                                                  response),
              result_e::DeviceRemoved);
    EXPECT_EQ(device_->outputs().size(), 1u);
}

TEST_F(BrokerTest, SecondAddIoReplacesFirstAndKeepsThreadName) {
    attach();
    auto q = broker_->subscribe(packet_filter_t([](const packet_t&) { return true; }));
    attach();
    EXPECT_EQ(expect_error(*q), result_e::DeviceRemoved);
    device_->push_input(input(3));
    EXPECT_TRUE(has_tag(expect_packet(*q), 3));
    EXPECT_EQ(log_->count("[rcv_Test_0]: rcv_Test_0 task is starting"), 2);
}

TEST_F(BrokerTest, DestructionAbortsAndClosesQueues) {
    attach();
    auto q = broker_->subscribe(packet_filter_t([](const packet_t&) { return true; }));
    broker_.reset();
    EXPECT_EQ(expect_error(*q), result_e::IoAborted);
    EXPECT_FALSE(q->pop(std::chrono::hours(1)));  // closed: no waiting
}

// The receive thread keeps delivering while a write is still in progress.
TEST_F(BrokerTest, DeliveryGoesOnDuringSlowWrite) {
    std::promise<void> delivered;
    auto delivered_future = delivered.get_future();
    std::shared_ptr<broker_queue_t> events;
    device_->on_output([&](std::span<const std::uint8_t>) {
        device_->push_input(input(0x77));
        const bool ok = delivered_future.wait_for(kPatience) == std::future_status::ready;
        return ok ? std::error_code{} : std::make_error_code(std::errc::timed_out);
    });
    attach();
    events = broker_->subscribe(packet_filter_t([&](const packet_t& p) {
        if (has_tag(p, 0x77)) delivered.set_value();
        return has_tag(p, 0x77);
    }));
    EXPECT_EQ(broker_->send(output(1), {kPatience, 1}), result_e::Success);
    EXPECT_TRUE(has_tag(expect_packet(*events), 0x77));
}

}  // namespace
