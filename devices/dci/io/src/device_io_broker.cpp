/*
 * Runs the traffic of one device over a RawDeviceIO: a receive thread reads reports and offers
 * each to the subscribers' filters, while callers send packets or exchange them for an answer.
 * Accepted packets and errors reach a caller through its broker_queue_t, and the broker keeps only
 * a weak reference to that queue. send_mutex_ serializes senders and changes of the I/O, io_mutex_
 * guards the I/O pointer, the subscribers and the flags, and running_mutex_ guards only
 * receive_running_. They are taken in that order. Blocking reads and writes run without io_mutex_,
 * so deliveries and cancels can proceed meanwhile.
 */
#include "dci/io/device_io_broker.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/hex_string.h"

namespace ulvor::dci {

using std::chrono::milliseconds;
using clock_t_ = std::chrono::steady_clock;

namespace {
// How often a stop repeats its cancel while the receive loop has not ended.
constexpr milliseconds kCancelRepeat{10};
}  // namespace

// Throws instead of returning null, and the code tells two empty states apart:
// DeviceIsInaccessible before the first attach, DeviceRemoved once an I/O was attached and is
// gone.
RawDeviceIO& ManagedDeviceIO::get() {
    if (io_) {
        return *io_;
    }
    if (!attached_) {
        throw dci_exception(result_e::DeviceIsInaccessible, fmt::format("[{}] device io has not been initialized", name_));
    }
    throw dci_exception(result_e::DeviceRemoved, fmt::format("[{}] device has been removed", name_));
}

// Same distinction as get() but as a result, so the send path can report a missing I/O without an
// exception.
result_e ManagedDeviceIO::state() const {
    if (io_) {
        return result_e::Success;
    }
    return attached_ ? result_e::DeviceRemoved : result_e::DeviceIsInaccessible;
}

void ManagedDeviceIO::attach(std::unique_ptr<RawDeviceIO> io) {
    if (io_) {
        GlobalLogger::error("ManagedDeviceIO::attach_io: [{}] device io has already been attached. Overwrite and "
                            "delete existing managed device io. ",
                            name_);
    }
    io_ = std::move(io);
    // Stays meaningful after the I/O is gone: it is what turns the answer for an empty holder from
    // DeviceIsInaccessible into DeviceRemoved.
    attached_ = true;
}

// io_ and receive_thread_ copy their name from the member name_, because the parameter has already
// been moved from; name_ must therefore be initialized before both.
DeviceIOBroker::DeviceIOBroker(std::string name) : name_(std::move(name)), io_(name_), receive_thread_(name_) {}

// close() has to come before send_mutex_ is taken: an exchange in progress holds that mutex while
// it waits for its answer, and the IoAborted that close() pushes into its queue is what lets it
// finish early.
DeviceIOBroker::~DeviceIOBroker() {
    close();
    std::lock_guard send_lock(send_mutex_);
    std::unique_lock io_lock(io_mutex_);
    if (io_.has_io()) {
        stop_receive_thread(io_lock);
    }
}

// Ends the subscriptions only; the I/O and the receive thread keep running, and packets read
// afterwards find no subscriber until someone subscribes again.
void DeviceIOBroker::close() {
    std::lock_guard lock(io_mutex_);
    for (auto& s : subscribers_) {
        if (auto q = s.queue.lock()) {
            GlobalLogger::debug("DeviceIOBroker::close [{}]: Closing queue {}", name_, fmt::ptr(q.get()));
            // Pushed before the queue is closed, so that a waiting reader gets a reason and not
            // just an end.
            q->push(result_e::IoAborted);
            q->close();
        }
    }
    subscribers_.clear();
}

// The caller holds the only owning pointer to the queue. Dropping it ends the subscription even
// without unsubscribe(), since the broker sweeps out expired entries when the next packet arrives.
std::shared_ptr<broker_queue_t> DeviceIOBroker::subscribe(packet_filter_t filter) {
    std::lock_guard lock(io_mutex_);
    auto q = std::make_shared<broker_queue_t>();
    GlobalLogger::debug("DeviceIOBroker::subscribe [{}]: Adding single subscriber {}", name_, fmt::ptr(q.get()));
    subscribers_.push_back({std::move(filter), {}, {}, q});
    return q;
}

std::shared_ptr<broker_queue_t> DeviceIOBroker::subscribe(multi_packet_filter_t filter) {
    std::lock_guard lock(io_mutex_);
    auto q = std::make_shared<broker_queue_t>();
    GlobalLogger::debug("DeviceIOBroker::subscribe [{}]: Adding multi subscriber {}", name_, fmt::ptr(q.get()));
    // The single filter is left empty; on_packet_received() takes that as the sign to collect
    // packets and ask the multi filter.
    subscribers_.push_back({{}, std::move(filter), {}, q});
    return q;
}

void DeviceIOBroker::unsubscribe(const std::shared_ptr<broker_queue_t>& queue) {
    std::lock_guard lock(io_mutex_);
    bool found = false;
    // Entries whose queue has already expired are swept out in the same pass, but they do not
    // count as found.
    std::erase_if(subscribers_, [&](const subscriber_t& s) {
        auto q = s.queue.lock();
        if (!q) {
            return true;
        }
        if (q == queue) {
            GlobalLogger::debug("DeviceIOBroker::unsubscribe [{}]: Removing subscriber {}", name_, fmt::ptr(q.get()));
            found = true;
            return true;
        }
        return false;
    });
    if (!found) {
        GlobalLogger::info("DeviceIOBroker::unsubscribe [{}]: Subscriber {} was not found", name_, fmt::ptr(queue.get()));
    }
}

// Replaces the I/O: the old one is stopped and deleted before the new one is attached, so two
// receive threads never overlap. A null `io` therefore acts like remove_io(). Taking send_mutex_
// first makes the call wait for a send or exchange in progress.
void DeviceIOBroker::add_io(std::unique_ptr<RawDeviceIO> io) {
    std::lock_guard send_lock(send_mutex_);
    std::unique_lock io_lock(io_mutex_);
    if (io_.has_io()) {
        stop_receive_thread(io_lock);
    }
    if (!io) {
        return;
    }
    if (removed_) {
        // The device's own thread may still be starting: it must not hold its node again.
        GlobalLogger::debug("DeviceIOBroker::add_io [{}]: the device has been removed, its I/O is closed", name_);
        return;
    }
    io_.attach(std::move(io));
    {
        std::lock_guard running(running_mutex_);
        // Set before the thread starts, not by the thread itself. Otherwise a stop arriving before
        // the loop's first step would see false, skip the repeated cancels and could block in
        // join().
        receive_running_ = true;
    }
    const std::string thread_name = fmt::format("rcv_{}", name_);
    if (!receive_thread_.start(thread_name, [this] { receive_loop(); })) {
        GlobalLogger::critical("{} receive task is already running", thread_name);
        std::lock_guard running(running_mutex_);
        // No loop will clear the flag after a failed start, and stop_receive_thread() would wait
        // for it forever.
        receive_running_ = false;
    }
}

void DeviceIOBroker::remove_io() {
    std::lock_guard send_lock(send_mutex_);
    std::unique_lock io_lock(io_mutex_);
    if (io_.has_io()) {
        stop_receive_thread(io_lock);
    }
}

// Takes only io_mutex_, because send_mutex_ is held by the very exchange it has to end. An
// exchange waiting for its answer wakes with DeviceRemoved; one still sending fails at its next
// packet, where send_packet_unlocked() checks removed_.
void DeviceIOBroker::abort_exchanges() {
    std::lock_guard lock(io_mutex_);
    removed_ = true;
    if (auto q = exchange_queue_.lock()) {
        GlobalLogger::debug("DeviceIOBroker::abort_exchanges [{}]: Ending the exchange in progress", name_);
        q->push(result_e::DeviceRemoved);
    }
}

bool DeviceIOBroker::has_io() {
    std::lock_guard lock(io_mutex_);
    return io_.has_io();
}

// Throws dci_exception through ManagedDeviceIO::get() when no I/O is attached, unlike the send
// functions, which return the state as a result.
std::uint32_t DeviceIOBroker::get_output_report_length() {
    std::lock_guard lock(io_mutex_);
    return io_.get().get_output_report_length();
}

std::uint32_t DeviceIOBroker::get_input_report_length() {
    std::lock_guard lock(io_mutex_);
    return io_.get().get_input_report_length();
}

// Stops the loop and then deletes the I/O. The caller must hold send_mutex_ as well as `io_lock`,
// and an I/O must be attached: io_mutex_ is released in the middle, and only send_mutex_ then
// keeps others from replacing or using the I/O behind `io`. The lock is held again on return.
void DeviceIOBroker::stop_receive_thread(std::unique_lock<std::mutex>& io_lock) {
    // Must be set before the cancel, since receive() reads it to tell a requested IoAborted from
    // one that means the device has gone.
    stopping_ = true;
    receive_thread_.request_stop();
    RawDeviceIO& io = io_.get();
    io.cancel_io();
    // The ending thread takes io_mutex to deliver its last error.
    io_lock.unlock();
    {
        // A cancel that comes just before the thread starts its next read is lost on an I/O
        // that stays usable after a cancel (RFCOMM): repeat it until the loop has ended.
        std::unique_lock running(running_mutex_);
        while (!running_changed_.wait_for(running, kCancelRepeat, [this] { return !receive_running_; })) {
            io.cancel_io();
        }
    }
    // The I/O may be deleted only after the join, because receive() uses its pointer without a
    // lock.
    receive_thread_.join();
    io_lock.lock();
    io_.reset();
    stopping_ = false;
    // Drops half-collected messages, so that packets of the old connection are not joined with
    // those of the next one. The subscriptions themselves survive the change.
    for (auto& s : subscribers_) {
        s.collected.clear();
    }
}

void DeviceIOBroker::receive_loop() {
    // However the loop ends (an exception from a filter included), a stop waiting for it
    // hears of it.
    struct ended_t {
        // Declared first in the loop's scope, so it is destroyed last: a stop goes on waiting
        // until the final error has been delivered to the subscribers.
        DeviceIOBroker& broker;
        ~ended_t() {
            std::lock_guard running(broker.running_mutex_);
            broker.receive_running_ = false;
            broker.running_changed_.notify_all();
        }
    } ended{*this};
    const std::string thread_name = receive_thread_.name();
    GlobalLogger::debug("{} task is starting", thread_name);
    result_e result = result_e::Success;
    try {
        // The empty body is intended: receive() does the delivery, and any result but Success ends
        // the thread.
        while ((result = receive()) == result_e::Success) {
        }
        GlobalLogger::info("{} task has stopped, result: {}", thread_name, result);
    } catch (const dci_exception& e) {
        if (e.code() == result_e::DeviceRemoved) {
            GlobalLogger::info("{} task terminated due to device removed", thread_name);
        } else {
            GlobalLogger::critical("{} task terminated abnormally due to DCI exception: error {}, message: {}",
                                   thread_name, e.code(), e.message());
        }
        result = e.code();
    }
    {
        std::lock_guard lock(io_mutex_);
        if (stopping_) {
            // After a requested stop the subscribers hear DeviceRemoved in place of the IoAborted
            // that the cancel produced, since this I/O is about to be deleted.
            result = result_e::DeviceRemoved;
        }
    }
    on_error_received(result);
}

result_e DeviceIOBroker::receive() {
    // A fresh buffer per read, sized to one input report. The length is fetched before io_mutex_
    // is taken below, because get_input_report_length() locks it too and the mutex is not
    // recursive.
    packet_t buffer(get_input_report_length(), 0);
    if (receive_thread_.stop_requested()) {
        GlobalLogger::info("DeviceIOBroker::receive [{}]: Receive thread requested to stop", name_);
        return result_e::IoAborted;
    }
    RawDeviceIO* io;
    {
        std::lock_guard lock(io_mutex_);
        io = &io_.get();
    }
    // No lock while reading: the I/O is only deleted after this thread was joined.
    std::uint32_t received = 0;
    const result_e r = io->recv_data(buffer.data(), static_cast<std::uint32_t>(buffer.size()), received);
    switch (r) {
        case result_e::Success:
            // Cuts the buffer to what arrived and never grows it: with a 64-byte buffer, 10
            // received bytes give a 10-byte packet, and a reported count of 70 still gives 64.
            buffer.resize(std::min<std::size_t>(received, buffer.size()));
            if (GlobalLogger::has_logger()) {
                GlobalLogger::trace("{} received: {}", name_, to_hex_string(buffer, " "));
            }
            on_packet_received(buffer);
            return result_e::Success;
        case result_e::DeviceRemoved:
            throw dci_exception(result_e::DeviceRemoved,
                                fmt::format("Device [{}] was removed while retrieving response", name_));
        case result_e::IoTimedOut:
            GlobalLogger::critical("DeviceIOBroker::receive [{}]: unexpected timeout", name_);
            // Reads are issued without a time limit, so a timeout is only logged; Success here
            // means that the loop goes on, not that a packet was delivered.
            return result_e::Success;
        case result_e::IoAborted: {
            bool stopping;
            {
                std::lock_guard lock(io_mutex_);
                stopping = stopping_;
            }
            if (stopping) {
                GlobalLogger::info("DeviceIOBroker::receive [{}]: I/O canceled", name_);
                return result_e::IoAborted;
            }
            GlobalLogger::error("DeviceIOBroker::receive [{}]: I/O aborted by OS, assuming device removed", name_);
            // Treated like a real removal: receive_loop() catches this and passes the code on to
            // the subscribers.
            throw dci_exception(result_e::DeviceRemoved,
                                fmt::format("Device [{}] was removed while retrieving response", name_));
        }
        default:
            GlobalLogger::error("DeviceIOBroker::receive [{}]: Failed to read {} bytes of data, result: {}", name_,
                                buffer.size(), r);
            return r;
    }
}

// Offers the packet to every live subscriber, not just to the first that accepts it. Filters run
// with io_mutex_ held, so they must not call broker methods that lock it, such as subscribe() or
// has_io(), and a slow filter delays senders too.
void DeviceIOBroker::on_packet_received(const packet_t& packet) {
    std::lock_guard lock(io_mutex_);
    bool taken = false;
    std::erase_if(subscribers_, [](const subscriber_t& s) { return s.queue.expired(); });
    for (auto& s : subscribers_) {
        auto q = s.queue.lock();
        if (!q) {
            continue;
        }
        bool delivered = false;
        bool needs_more = false;
        if (s.single) {
            if (s.single(packet)) {
                q->push(packet);
                delivered = true;
            }
        } else {
            s.collected.push_back(packet);
            // The filter sees everything collected so far. For a message in two packets it is
            // called with one, answers NeedMoreData and the packet is kept; the next call gets
            // both, and the finished message it returns is pushed and the collection cleared.
            auto verdict = s.multi(s.collected);
            if (auto* message = std::get_if<packet_t>(&verdict)) {
                q->push(std::move(*message));
                s.collected.clear();
                delivered = true;
            } else {
                const auto e = std::get<multi_packet_filter_error_e>(verdict);
                if (e == multi_packet_filter_error_e::NeedMoreData) {
                    needs_more = true;
                } else if (e == multi_packet_filter_error_e::Discard) {
                    s.collected.clear();
                }
            }
        }
        // A packet kept for a later message counts as taken, so it does not appear in the log as
        // unwanted.
        if (!delivered && !needs_more) {
            continue;
        }
        if (taken) {
            if (delivered) {
                GlobalLogger::warning(
                    "DeviceIOBroker::on_packet_received [{}]: Message was delivered to more than one subscriber. Was "
                    "this intentional?",
                    name_);
            } else {
                GlobalLogger::debug(
                    "DeviceIOBroker::on_packet_received [{}]: Packet passes more than one filter that needs more data.",
                    name_);
            }
        }
        taken = true;
    }
    if (!taken) {
        GlobalLogger::debug(
            "DeviceIOBroker::on_packet_received [{}]: Message was not delivered because no-one was interested. "
            "Subscription count: {}",
            name_, subscribers_.size());
    }
}

// Subscribers stay registered after the error, so they go on receiving once add_io() attaches a
// new I/O.
void DeviceIOBroker::on_error_received(result_e result) {
    std::lock_guard lock(io_mutex_);
    for (auto& s : subscribers_) {
        if (auto q = s.queue.lock()) {
            q->push(result);
            GlobalLogger::trace("DeviceIOBroker::on_error_received [{}]: Error {} was delivered to queue {}", name_,
                                result, fmt::ptr(q.get()));
        }
    }
}

// The caller must hold send_mutex_. removed_ and the I/O's state are checked anew for each packet,
// so a series stops midway once the device is reported removed.
result_e DeviceIOBroker::send_packet_unlocked(const packet_t& packet, milliseconds timeout) {
    RawDeviceIO* io = nullptr;
    {
        std::lock_guard lock(io_mutex_);
        if (removed_) {
            return result_e::DeviceRemoved;
        }
        if (const result_e state = io_.state(); state != result_e::Success) {
            return state;
        }
        io = &io_.get();
    }
    // The write runs without io_mutex, so that the receive thread can go on delivering
    // while a slow device takes its time; the caller's send_mutex keeps the I/O alive.
    std::uint32_t sent = 0;
    const result_e r = io->send_data(packet.data(), static_cast<std::uint32_t>(packet.size()), sent, timeout);
    if (r != result_e::Success) {
        GlobalLogger::error("DeviceIOBroker::send_packet_unlocked [{}]: Attempt to send packet failed, result: {}",
                            name_, r);
        return r;
    }
    if (sent >= packet.size()) {
        if (GlobalLogger::has_logger()) {
            GlobalLogger::trace("{} sent: {}", name_, to_hex_string(packet, " "));
        }
    } else {
        GlobalLogger::warning("DeviceIOBroker::send_packet_unlocked: sent [{}] (only sent {}): {}", name_, sent,
                              to_hex_string(packet, " "));
    }
    return result_e::Success;
}

// Sends the series under one shared deadline. With 900 ms and three packets, the first may take
// 600 ms; if it uses them all, the second gets 200 of the remaining 300, and the last all of the
// 100 then left. An empty series succeeds at once.
result_e DeviceIOBroker::send_packets_with_deadline(const std::vector<packet_t>& packets, milliseconds timeout) {
    const auto deadline = clock_t_::now() + timeout;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const bool last = i + 1 == packets.size();
        for (;;) {
            // Clamped at zero, so a packet whose turn comes after the deadline is still tried
            // once, with a limit of 0 ms. Zero is a real limit here; only an empty timeout would
            // wait without end.
            const auto remaining = std::max(clock_t_::duration::zero(), deadline - clock_t_::now());
            // Earlier packets leave a third of the time to the ones after them.
            const auto budget = last ? remaining : remaining * 2 / 3;
            const result_e r = send_packet_unlocked(packets[i], std::chrono::duration_cast<milliseconds>(budget));
            if (r == result_e::IoTimedOut) {
                if (deadline - clock_t_::now() > clock_t_::duration::zero()) {
                    // The packet used up its share, not the whole deadline, so the same packet is
                    // tried again with a share of what is left.
                    continue;
                }
                return r;
            }
            if (r != result_e::Success) {
                return r;
            }
            break;
        }
    }
    return result_e::Success;
}

// Only a timeout is retried. Each attempt restarts the series at its first packet with a full new
// timeout, so 3 attempts of 1000 ms can take about 3 s. With zero attempts nothing is sent and the
// result is IoTimedOut.
result_e DeviceIOBroker::send_packets_unlocked(const std::vector<packet_t>& packets, const send_options_t& options) {
    for (std::uint32_t attempt = 0; attempt < options.attempts; ++attempt) {
        const result_e r = send_packets_with_deadline(packets, options.timeout);
        if (r != result_e::IoTimedOut) {
            return r;
        }
    }
    GlobalLogger::error("DeviceIOBroker::send_packets_unlocked: Unable to send packet after {} attempts, each with "
                        "timeout {}",
                        options.attempts, options.timeout);
    return result_e::IoTimedOut;
}

result_e DeviceIOBroker::send(const packet_t& packet, const send_options_t& options) {
    return send(std::vector<packet_t>{packet}, options);
}

result_e DeviceIOBroker::send(const std::vector<packet_t>& packets, const send_options_t& options) {
    // Held for the whole series, retries included, so packets of different callers do not mix.
    std::lock_guard send_lock(send_mutex_);
    return send_packets_unlocked(packets, options);
}

result_e DeviceIOBroker::send_and_wait_for_response(const std::vector<packet_t>& packets, multi_packet_filter_t filter,
                                                    const send_options_t& options, packet_t& response) {
    return exchange(packets, {{}, std::move(filter), {}, {}}, options, response);
}

result_e DeviceIOBroker::send_and_wait_for_response(const std::vector<packet_t>& packets, packet_filter_t filter,
                                                    const send_options_t& options, packet_t& response) {
    return exchange(packets, {std::move(filter), {}, {}, {}}, options, response);
}

// Holds send_mutex_ until the answer arrives or the attempts run out, so there is one exchange at
// a time and a single exchange_queue_ is enough. The local `queue` owns the subscription: on
// return it expires, and the entry is swept out later.
result_e DeviceIOBroker::exchange(const std::vector<packet_t>& packets, subscriber_t subscriber,
                                  const send_options_t& options, packet_t& response) {
    std::lock_guard send_lock(send_mutex_);
    auto queue = std::make_shared<broker_queue_t>();
    {
        std::lock_guard lock(io_mutex_);
        // Checked under the same lock that registers the queue. Either abort_exchanges() ran first
        // and is noticed here, or it runs later and finds the queue in exchange_queue_.
        if (removed_) {
            return result_e::DeviceRemoved;
        }
        subscriber.queue = queue;
        // Registered before anything is sent, so that an answer arriving right after the write is
        // not missed.
        subscribers_.push_back(std::move(subscriber));
        exchange_queue_ = queue;
    }
    // One queue serves every attempt, so a late answer to an earlier attempt counts.
    result_e result = result_e::IoTimedOut;
    for (std::uint32_t attempt = 0; attempt < options.attempts; ++attempt) {
        const auto deadline = clock_t_::now() + options.timeout;
        result = send_packets_with_deadline(packets, options.timeout);
        if (result == result_e::Success) {
            // Sending and waiting share one timeout: of 1000 ms, a send that took 300 leaves about
            // 700 for the answer.
            const auto left = std::max(clock_t_::duration::zero(), deadline - clock_t_::now());
            result = wait_for_response(*queue, response, std::chrono::duration_cast<milliseconds>(left));
        }
        // An error taken from the queue, such as DeviceRemoved or IoAborted, ends the exchange at
        // once; only a timeout leads to another attempt.
        if (result != result_e::IoTimedOut) {
            break;
        }
    }
    return result;
}

// Takes one item, a packet or an error pushed by the receive loop, close() or abort_exchanges().
// `response` is written only on Success.
result_e DeviceIOBroker::wait_for_response(broker_queue_t& queue, packet_t& response, milliseconds timeout) {
    auto item = queue.pop(timeout);
    if (!item) {
        GlobalLogger::error("DeviceIOBroker::wait_for_response [{}]: Timeout waiting for data", name_);
        return result_e::IoTimedOut;
    }
    if (auto* error = std::get_if<result_e>(&*item)) {
        GlobalLogger::error("DeviceIOBroker::wait_for_response [{}]: Received error from queue: {}", name_, *error);
        return *error;
    }
    response = std::move(std::get<packet_t>(*item));
    return result_e::Success;
}

}  // namespace ulvor::dci
