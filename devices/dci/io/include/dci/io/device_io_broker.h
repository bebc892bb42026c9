#pragma once
// The owner of one device's I/O pipe: one receive thread reads it and hands every packet
// to the subscribers whose filters accept it; senders go through the broker one at a
// time, with a time budget and attempts, and can wait for the response a filter picks out
// of the incoming stream. Protocol layers see only IDeviceIOBroker.
// Threads: the receive thread ("rcv_" and the broker's name) and any number of callers.
// send_mutex serialises sends, request/response exchanges and attaching or detaching the
// I/O; io_mutex guards the I/O holder, the subscriber list and the stopping flag, and is
// never held across a blocking read or write. Lock order: send_mutex, then io_mutex.
// Filters run on the receive thread under io_mutex and must not call into the broker.
// The broker keeps only weak links to subscriber queues.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "dci/common/result.h"
#include "dci/common/worker_thread.h"
#include "dci/io/concurrent_queue.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

using packet_t = std::vector<std::uint8_t>;
// A packet or the error that ended the receive thread.
using broker_item_t = std::variant<packet_t, result_e>;
using broker_queue_t = ConcurrentQueue<broker_item_t>;

enum class multi_packet_filter_error_e : std::int32_t {
    NeedMoreData = 0,  // keep the packets collected so far and wait for more
    Discard = 1,       // not for this subscriber: drop the collection
};

using packet_filter_t = std::function<bool(const packet_t&)>;
// From the packets collected so far to a complete message or a verdict.
using multi_packet_filter_t =
    std::function<std::variant<packet_t, multi_packet_filter_error_e>(const std::vector<packet_t>&)>;

struct send_options_t {
    std::chrono::milliseconds timeout{0};  // the budget of one attempt
    std::uint32_t attempts = 0;
};

class IDeviceIOBroker {
public:
    virtual ~IDeviceIOBroker() = default;
    virtual result_e send_and_wait_for_response(const std::vector<packet_t>& packets, multi_packet_filter_t filter,
                                                const send_options_t& options, packet_t& response) = 0;
    virtual result_e send_and_wait_for_response(const std::vector<packet_t>& packets, packet_filter_t filter,
                                                const send_options_t& options, packet_t& response) = 0;
    virtual result_e send_and_wait_for_response(const packet_t& packet, packet_filter_t filter,
                                                const send_options_t& options, packet_t& response) {
        return send_and_wait_for_response(std::vector<packet_t>{packet}, std::move(filter), options, response);
    }
    virtual result_e send(const packet_t& packet, const send_options_t& options) = 0;
    virtual result_e send(const std::vector<packet_t>& packets, const send_options_t& options) = 0;
    virtual std::shared_ptr<broker_queue_t> subscribe(multi_packet_filter_t filter) = 0;
    virtual std::shared_ptr<broker_queue_t> subscribe(packet_filter_t filter) = 0;
    virtual void unsubscribe(const std::shared_ptr<broker_queue_t>& queue) = 0;
    // Attaching nothing detaches.
    virtual void add_io(std::unique_ptr<RawDeviceIO> io) = 0;
    virtual void remove_io() = 0;
    virtual bool has_io() = 0;
    // Throw dci_exception (DeviceIsInaccessible, DeviceRemoved) without an I/O.
    virtual std::uint32_t get_output_report_length() = 0;
    virtual std::uint32_t get_input_report_length() = 0;
};

// The broker's I/O: never attached, attached, removed, attached again.
class ManagedDeviceIO {
public:
    explicit ManagedDeviceIO(std::string name) : name_(std::move(name)) {}
    // Throws dci_exception DeviceIsInaccessible ("[{}] device io has not been
    // initialized") before the first attach, DeviceRemoved ("[{}] device has been
    // removed") after a removal.
    RawDeviceIO& get();
    // The result get() would throw, Success when an I/O is there.
    result_e state() const;
    bool has_io() const { return io_ != nullptr; }
    void attach(std::unique_ptr<RawDeviceIO> io);
    void reset() { io_.reset(); }

private:
    std::unique_ptr<RawDeviceIO> io_;
    std::string name_;
    bool attached_ = false;
};

class DeviceIOBroker : public IDeviceIOBroker {
public:
    // Starts nothing; the receive thread starts with the first add_io.
    explicit DeviceIOBroker(std::string name);
    ~DeviceIOBroker() override;
    DeviceIOBroker(const DeviceIOBroker&) = delete;
    DeviceIOBroker& operator=(const DeviceIOBroker&) = delete;

    using IDeviceIOBroker::send_and_wait_for_response;
    result_e send_and_wait_for_response(const std::vector<packet_t>& packets, multi_packet_filter_t filter,
                                        const send_options_t& options, packet_t& response) override;
    result_e send_and_wait_for_response(const std::vector<packet_t>& packets, packet_filter_t filter,
                                        const send_options_t& options, packet_t& response) override;
    result_e send(const packet_t& packet, const send_options_t& options) override;
    result_e send(const std::vector<packet_t>& packets, const send_options_t& options) override;
    std::shared_ptr<broker_queue_t> subscribe(multi_packet_filter_t filter) override;
    std::shared_ptr<broker_queue_t> subscribe(packet_filter_t filter) override;
    void unsubscribe(const std::shared_ptr<broker_queue_t>& queue) override;
    void add_io(std::unique_ptr<RawDeviceIO> io) override;
    void remove_io() override;
    bool has_io() override;
    std::uint32_t get_output_report_length() override;
    std::uint32_t get_input_report_length() override;
    // For a device that is going away for good: the exchange in progress ends at once with
    // DeviceRemoved instead of waiting out its budget for an answer, every exchange and
    // send after it fails likewise, and an I/O attached after it is closed at once.
    void abort_exchanges();

    const std::string& name() const { return name_; }

private:
    struct subscriber_t {
        packet_filter_t single;
        multi_packet_filter_t multi;
        std::vector<packet_t> collected;
        std::weak_ptr<broker_queue_t> queue;
    };

    void close();
    void receive_loop();
    result_e receive();
    void on_packet_received(const packet_t& packet);
    void on_error_received(result_e result);
    void stop_receive_thread(std::unique_lock<std::mutex>& io_lock);
    result_e send_packet_unlocked(const packet_t& packet, std::chrono::milliseconds timeout);
    result_e send_packets_with_deadline(const std::vector<packet_t>& packets, std::chrono::milliseconds timeout);
    result_e send_packets_unlocked(const std::vector<packet_t>& packets, const send_options_t& options);
    result_e exchange(const std::vector<packet_t>& packets, subscriber_t subscriber, const send_options_t& options,
                      packet_t& response);
    result_e wait_for_response(broker_queue_t& queue, packet_t& response, std::chrono::milliseconds timeout);

    const std::string name_;
    std::mutex io_mutex_;
    std::mutex send_mutex_;
    ManagedDeviceIO io_;
    std::vector<subscriber_t> subscribers_;
    WorkerThread receive_thread_;
    bool stopping_ = false;
    // Set by abort_exchanges; the queue of the exchange in progress, if one is.
    bool removed_ = false;
    std::weak_ptr<broker_queue_t> exchange_queue_;
    // Whether the receive loop still runs; lets a stop repeat its cancel until it ended.
    std::mutex running_mutex_;
    std::condition_variable running_changed_;
    bool receive_running_ = false;
};

}  // namespace ulvor::dci
