#include "qtil_upgrade_service.h"

#include <algorithm>

namespace ulvor::dci::test {
namespace {

constexpr std::uint8_t feature_id = 0x03;
constexpr std::uint8_t request_id = 0x05;
constexpr std::uint8_t response_id = 0x06;

enum : std::uint8_t {
    start_req = 0x01,
    start_cfm = 0x02,
    data_bytes_req = 0x03,
    data = 0x04,
    abort_req = 0x07,
    abort_cfm = 0x08,
    transfer_complete_ind = 0x0B,
    transfer_complete_resp = 0x0C,
    proceed_to_commit = 0x0E,
    commit_req = 0x0F,
    commit_cfg = 0x10,
    error_ind = 0x11,
    complete_ind = 0x12,
    sync_req = 0x13,
    sync_cfm = 0x14,
    start_data_req = 0x15,
    is_image_valid_req = 0x16,
    is_image_valid_cfm = 0x17,
    host_version_req = 0x19,
    host_version_cfm = 0x1A,
    error_res = 0x1F,
};

void put32(QtilUpgradeService::bytes_t& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 24));
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

QtilUpgradeService::bytes_t QtilUpgradeService::report_descriptor(std::uint8_t report_bytes) {
    return {
        0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,                                // vendor page 0xFF00, usage 1
        0x85, feature_id, 0x09, 0x02, 0x75, 0x08, 0x95, 0x03, 0xB1, 0x02,       // feature 3: 3 bytes
        0x85, request_id, 0x09, 0x03, 0x95, report_bytes, 0x91, 0x02,          // output 5
        0x85, response_id, 0x09, 0x04, 0x95, report_bytes, 0x81, 0x02,         // input 6
        0xC0,
    };
}

QtilUpgradeService::QtilUpgradeService(std::uint8_t report_bytes) : report_bytes_(report_bytes) {
    attach(platform::sim::VirtualHidDevice::create(report_descriptor(report_bytes_)));
}

QtilUpgradeService::~QtilUpgradeService() {
    std::lock_guard lock(mutex_);
    device_->on_set_feature({});
    device_->on_output({});
}

void QtilUpgradeService::attach(const std::shared_ptr<platform::sim::VirtualHidDevice>& device) {
    device_ = device;
    std::weak_ptr<platform::sim::VirtualHidDevice> weak = device;
    auto answer = [this, weak](std::vector<bytes_t> reports, bool reboot_now) {
        if (auto d = weak.lock()) {
            for (auto& r : reports) {
                d->push_input(std::move(r));
            }
        }
        if (reboot_now) {
            reboot();
        }
        return std::error_code{};
    };
    device->on_set_feature([this, answer](std::span<const std::uint8_t> report) {
        bool reboot_now = false;
        auto reports = feature(report, reboot_now);
        return answer(std::move(reports), reboot_now);
    });
    device->on_output([this, answer](std::span<const std::uint8_t> report) {
        bool reboot_now = false;
        auto reports = output(report, reboot_now);
        return answer(std::move(reports), reboot_now);
    });
}

std::shared_ptr<platform::sim::VirtualHidDevice> QtilUpgradeService::device() {
    std::lock_guard lock(mutex_);
    return device_;
}

QtilUpgradeService::bytes_t QtilUpgradeService::message(std::uint8_t opcode, const bytes_t& payload) const {
    bytes_t r(std::max<std::size_t>(std::size_t{report_bytes_} + 1, payload.size() + 5), 0);
    r[0] = response_id;
    r[1] = static_cast<std::uint8_t>(payload.size() + 3);
    r[2] = opcode;
    r[3] = static_cast<std::uint8_t>(payload.size() >> 8);
    r[4] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), r.begin() + 5);
    return r;
}

QtilUpgradeService::bytes_t QtilUpgradeService::data_request(std::uint32_t bytes, std::uint32_t offset) const {
    bytes_t p;
    put32(p, bytes);
    put32(p, offset);
    return message(data_bytes_req, p);
}

std::vector<QtilUpgradeService::bytes_t> QtilUpgradeService::feature(std::span<const std::uint8_t> report, bool&) {
    std::lock_guard lock(mutex_);
    if (report.size() != 4 || report[0] != feature_id || report[1] != 0x01) {
        return {};
    }
    if (report[2] == 0x07) {
        ++disconnects_;
        return {};
    }
    if (report[2] != 0x02) {
        return {};
    }
    ++connects_;
    std::uint8_t status = 0;
    if (!connect_statuses_.empty()) {
        status = connect_statuses_.front();
        connect_statuses_.erase(connect_statuses_.begin());
    }
    bytes_t r{response_id, 0x01, status};
    r.resize(std::size_t{report_bytes_} + 1, 0);
    return {r};
}

std::vector<QtilUpgradeService::bytes_t> QtilUpgradeService::output(std::span<const std::uint8_t> report, bool& reboot_now) {
    std::lock_guard lock(mutex_);
    if (report.size() < 5 || report[0] != request_id) {
        return {};
    }
    const std::uint8_t opcode = report[2];
    const std::size_t length = (std::size_t{report[3]} << 8) | report[4];
    const auto payload = report.subspan(5, std::min(length, report.size() - 5));
    std::vector<bytes_t> out = std::move(before_next_);
    before_next_.clear();
    if (opcode == error_res) {
        if (payload.size() >= 2) {
            error_responses_.push_back(static_cast<std::uint16_t>((payload[0] << 8) | payload[1]));
        }
        return out;
    }
    if (const auto e = errors_.find(opcode); e != errors_.end()) {
        out.push_back(message(error_ind, {static_cast<std::uint8_t>(e->second >> 8), static_cast<std::uint8_t>(e->second)}));
        errors_.erase(e);
        return out;
    }
    switch (opcode) {
    case abort_req:
        ++aborts_;
        image_.clear();
        out.push_back(message(abort_cfm, {}));
        break;
    case sync_req: {
        bytes_t p{resume_point_};
        put32(p, file_id_);
        p.push_back(0x00);
        out.push_back(message(sync_cfm, p));
        break;
    }
    case start_req:
        out.push_back(message(start_cfm, {0x00, 0x00, 0x64}));
        break;
    case start_data_req: {
        request_left_ = request_size_;
        out.push_back(data_request(request_size_, next_offset_.value_or(0)));
        next_offset_.reset();
        break;
    }
    case data: {
        data_messages_.emplace_back(payload.begin(), payload.end());
        if (payload.empty()) {
            break;
        }
        const bool last = payload[0] == 1;
        image_.insert(image_.end(), payload.begin() + 1, payload.end());
        const auto taken = static_cast<std::uint32_t>(payload.size() - 1);
        request_left_ -= std::min(request_left_, taken);
        if (!last && request_left_ == 0) {
            request_left_ = request_size_;
            out.push_back(data_request(request_size_, next_offset_.value_or(0)));
            next_offset_.reset();
        }
        break;
    }
    case is_image_valid_req:
        if (validation_polls_ > 0) {
            --validation_polls_;
            out.push_back(message(is_image_valid_cfm, {validation_wait_}));
        } else {
            out.push_back(message(transfer_complete_ind, {}));
        }
        break;
    case transfer_complete_resp:
        resume_point_ = 3;
        reboot_now = true;
        break;
    case proceed_to_commit:
        out.push_back(message(commit_req, {}));
        break;
    case commit_cfg:
        committed_ = image_;
        resume_point_ = 0;
        out.push_back(message(complete_ind, {}));
        break;
    case host_version_req:
        out.push_back(message(host_version_cfm, {0x00, 0x03, 0x00, 0x01, 0x00, 0x07}));
        break;
    default:
        break;
    }
    return out;
}

void QtilUpgradeService::reboot() {
    std::shared_ptr<platform::sim::VirtualHidDevice> old;
    {
        std::lock_guard lock(mutex_);
        old = device_;
        ++reboots_;
        retired_.push_back(old);
        attach(platform::sim::VirtualHidDevice::create(report_descriptor(report_bytes_)));
    }
    old->on_set_feature({});
    old->on_output({});
    old->unplug();
}

int QtilUpgradeService::reboots() const {
    std::lock_guard lock(mutex_);
    return reboots_;
}
void QtilUpgradeService::set_connect_statuses(std::vector<std::uint8_t> statuses) {
    std::lock_guard lock(mutex_);
    connect_statuses_ = std::move(statuses);
}
void QtilUpgradeService::set_resume_point(std::uint8_t point) {
    std::lock_guard lock(mutex_);
    resume_point_ = point;
}
void QtilUpgradeService::set_file_id(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    file_id_ = id;
}
void QtilUpgradeService::set_request_size(std::uint32_t bytes) {
    std::lock_guard lock(mutex_);
    request_size_ = bytes;
}
void QtilUpgradeService::set_next_request_offset(std::uint32_t offset) {
    std::lock_guard lock(mutex_);
    next_offset_ = offset;
}
void QtilUpgradeService::set_validation_polls(int polls, std::uint8_t wait_ms) {
    std::lock_guard lock(mutex_);
    validation_polls_ = polls;
    validation_wait_ = wait_ms;
}
void QtilUpgradeService::script_error(std::uint8_t opcode, std::uint16_t code) {
    std::lock_guard lock(mutex_);
    errors_[opcode] = code;
}
void QtilUpgradeService::push_before_next_answer(bytes_t report) {
    std::lock_guard lock(mutex_);
    report.resize(std::size_t{report_bytes_} + 1, 0);
    before_next_.push_back(std::move(report));
}
QtilUpgradeService::bytes_t QtilUpgradeService::received_image() const {
    std::lock_guard lock(mutex_);
    return image_;
}
QtilUpgradeService::bytes_t QtilUpgradeService::committed_image() const {
    std::lock_guard lock(mutex_);
    return committed_;
}
std::vector<QtilUpgradeService::bytes_t> QtilUpgradeService::data_messages() const {
    std::lock_guard lock(mutex_);
    return data_messages_;
}
std::vector<std::uint16_t> QtilUpgradeService::error_responses() const {
    std::lock_guard lock(mutex_);
    return error_responses_;
}
int QtilUpgradeService::connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
}
int QtilUpgradeService::disconnects() const {
    std::lock_guard lock(mutex_);
    return disconnects_;
}
int QtilUpgradeService::aborts() const {
    std::lock_guard lock(mutex_);
    return aborts_;
}

}  // namespace ulvor::dci::test
