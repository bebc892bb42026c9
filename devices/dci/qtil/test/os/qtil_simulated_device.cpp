/*
 * Puts one shared device model behind a virtual HID device or a virtual RFCOMM peer. A request
 * arrives in the transport's receive callback and goes to the model's handle; the answers return
 * as zero-padded input reports or as escaped frames in one byte stream. complete_exchange follows
 * once the answers are sent or dropped. Both classes also hook the model's removal and
 * unsolicited-event callbacks, which can reach into the object, so their destructors clear the
 * hooks.
 */
#include "qtil_simulated_device.h"

#include <chrono>
#include <span>
#include <thread>

namespace ulvor::dci::test {

std::vector<std::uint8_t> qtil_report_descriptor(std::uint16_t report_bytes) {
    // The report count in one byte while it fits, else in two.
    std::vector<std::uint8_t> count{0x95, static_cast<std::uint8_t>(report_bytes)};
    if (report_bytes > 0xFF) {
        // For example 254 gives 0x95 0xFE, while 300 (0x012C) gives 0x96 0x2C 0x01, low byte
        // first.
        count = {0x96, static_cast<std::uint8_t>(report_bytes & 0xFF), static_cast<std::uint8_t>(report_bytes >> 8)};
    }
    std::vector<std::uint8_t> d{0x06, 0xFF, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page 0xFFFF, usage 1
                                0x85, 0x01, 0x09, 0x02, 0x75, 0x08};       // input 1
    d.insert(d.end(), count.begin(), count.end());
    d.insert(d.end(), {0x81, 0x02, 0x09, 0x03});  // output 1
    d.insert(d.end(), count.begin(), count.end());
    d.insert(d.end(), {0x91, 0x02, 0xC0});
    return d;
}

SimulatedQtilHid::SimulatedQtilHid(std::shared_ptr<QtilDeviceModel> model, std::uint16_t bytes)
    : model_(std::move(model)), bytes_(bytes), device_(platform::sim::VirtualHidDevice::create(qtil_report_descriptor(bytes))) {
    // The hook holds the device weakly, so a model that outlives this object does not keep the
    // device alive.
    std::weak_ptr<platform::sim::VirtualHidDevice> weak = device_;
    model_->on_removal([weak, leaving = at_leaving_] {
        if (*leaving) {
            (*leaving)();
        }
        if (auto d = weak.lock()) {
            d->unplug();
        }
    });
    model_->on_unsolicited([this](const std::vector<std::uint8_t>& d) { push_event(d); });
    device_->on_output([this](std::span<const std::uint8_t> report) {
        // Taken once, when the request it picks comes.
        std::function<void()> leaving;
        if (leave_at_->at && leave_at_->at(QtilDeviceModel::request_words(report))) {
            // Clearing the predicate makes the departure one-shot; later requests take the normal
            // path.
            leave_at_->at = nullptr;
            leaving = std::move(leave_at_->at_leaving);
        }
        // The model handles the request even when its answer is then dropped, so a lost answer can
        // still leave a changed setting.
        const auto answers = model_->handle(report);
        if (leaving) {
            if (leave_at_->answered) {
                // Gone once it has answered: the answer is read, the next request fails.
                for (const auto& d : answers) {
                    push_event(d);
                }
                device_->restart();
                leaving();
            } else {
                leaving();
                device_->restart();
            }
            model_->complete_exchange();
            return std::error_code{};
        }
        if (*before_answering_ && model_->leaves_after_exchange()) {
            model_->complete_exchange();
            return std::make_error_code(std::errc::no_such_device);
        }
        for (const auto& d : answers) {
            push_event(d);
        }
        // After the pushes, so that the answers are queued before the model learns that the
        // exchange is over.
        model_->complete_exchange();
        return std::error_code{};
    });
}

SimulatedQtilHid::~SimulatedQtilHid() {
    model_->on_removal({});
    model_->on_unsolicited({});
}

void SimulatedQtilHid::push_event(const std::vector<std::uint8_t>& datagram) {
    auto report = datagram;
    // One byte more than the report, for its id: 254 gives 255 bytes. A longer datagram would be
    // cut here.
    report.resize(std::size_t{bytes_} + 1, 0);
    device_->push_input(std::move(report));
}

SimulatedQtilRfcomm::SimulatedQtilRfcomm(std::shared_ptr<QtilDeviceModel> model) : model_(std::move(model)) {}

SimulatedQtilRfcomm::~SimulatedQtilRfcomm() {
    model_->on_removal({});
    model_->on_unsolicited({});
}

void SimulatedQtilRfcomm::serve() {
    model_->on_removal([this] { peer_.device().hang_up(); });
    model_->on_unsolicited([this](const std::vector<std::uint8_t>& d) { push_event(d); });
    peer_.device().on_receive([this](const std::vector<std::uint8_t>& chunk) {
        std::vector<std::vector<std::uint8_t>> requests;
        {
            std::lock_guard lock(mutex_);
            for (const auto b : chunk) {
                if (b != qtil_bt_delimiter) {
                    pending_.push_back(b);
                    continue;
                }
                // An opening delimiter, or two in a row, leaves nothing pending and makes no
                // request.
                if (pending_.empty()) {
                    continue;
                }
                // The frame carries no report id, so it is put back for the model, which takes
                // requests in the HID form.
                std::vector<std::uint8_t> request{0x01};
                if (qtil_bt_unescape_frame(pending_, request)) {
                    requests.push_back(std::move(request));
                }
                // Cleared even when unescaping fails, so a bad frame cannot spill into the next
                // one.
                pending_.clear();
            }
        }
        std::vector<std::uint8_t> stream;
        for (const auto& r : requests) {
            // handle runs without mutex_: push_event takes it too, and an event raised on this
            // thread while handling would deadlock.
            for (const auto& d : model_->handle(r)) {
                std::lock_guard lock(mutex_);
                qtil_bt_escape_frame(std::span<const std::uint8_t>(d).subspan(1), first_frame_, stream);
                first_frame_ = false;
            }
        }
        if (!stream.empty()) {
            write(stream);
        }
        model_->complete_exchange();
        return std::vector<std::uint8_t>{};
    });
}

void SimulatedQtilRfcomm::cut_answers_at(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    cut_ = bytes;
}

void SimulatedQtilRfcomm::push_event(const std::vector<std::uint8_t>& datagram) {
    std::vector<std::uint8_t> stream;
    {
        std::lock_guard lock(mutex_);
        qtil_bt_escape_frame(std::span<const std::uint8_t>(datagram).subspan(1), first_frame_, stream);
        first_frame_ = false;
    }
    write(stream);
}

void SimulatedQtilRfcomm::write(const std::vector<std::uint8_t>& stream) {
    std::size_t cut;
    {
        std::lock_guard lock(mutex_);
        cut = cut_;
    }
    // A 28-byte stream with a cut of 10 goes out as 10 and then 18 bytes.
    if (cut == 0 || cut >= stream.size()) {
        peer_.device().send(stream);
        return;
    }
    peer_.device().send(std::vector<std::uint8_t>(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    // Lets the host read the first piece on its own, as a slow link would deliver it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    peer_.device().send(std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end()));
}

}  // namespace ulvor::dci::test
