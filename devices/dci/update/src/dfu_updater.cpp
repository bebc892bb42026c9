#include "dci/update/dfu_updater.h"

#include <fmt/chrono.h>

#include <algorithm>
#include <thread>

#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
int stage_number(DfuUpdater::stage_e s) { return static_cast<int>(s); }

dfu_clock_t whole(dfu_clock_t clock) {
    auto steady = dfu_clock_t::steady();
    if (!clock.now) {
        clock.now = std::move(steady.now);
    }
    if (!clock.sleep) {
        clock.sleep = std::move(steady.sleep);
    }
    return clock;
}

}  // namespace

int* retry_counters_t::state_tracker(fwu_state_e s) {
    switch (s) {
        case fwu_state_e::NotStarted: return &not_started_retries;
        case fwu_state_e::InProgress: return &in_progress_retries;
        default:
            GlobalLogger::error("state_tracker: invalid parameter for counter tracker [{}]", static_cast<int>(s));
            return nullptr;
    }
}

bool retry_counters_t::next() {
    int* counter = state_tracker(state);
    if (!counter) {
        return false;
    }
    return ++*counter < kDfuRetryLimit;
}

void retry_counters_t::reset(fwu_state_e s) {
    if (int* counter = state_tracker(s)) {
        *counter = 0;
    }
}

dfu_clock_t dfu_clock_t::steady() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

DfuUpdater::DfuUpdater(retry_counters_t& counters, UpdateProgress& progress, const std::vector<std::uint8_t>& image,
                       std::optional<dfu_device_ids_t> device, dfu_clock_t clock)
    : clock_(whole(std::move(clock))),
      counters_(counters),
      progress_(progress),
      image_(image),
      device_(device) {}

int DfuUpdater::run() {
    if (!image_checked_) {
        image_checked_ = true;
        if (!image_is_valid()) {
            counters_.state = fwu_state_e::InvalidImage;
            stage_ = stage_e::Stopped;
            return kFinished;
        }
    }
    if (const int r = check_state(); r != kCallAgain) {
        return r;
    }
    switch (stage_) {
        case stage_e::Init: return init();
        case stage_e::Download: return download();
        case stage_e::FinishUpgrade: return finish_upgrade();
        case stage_e::Manifest: return manifest();
        case stage_e::Reboot: return reboot();
        default:
            GlobalLogger::critical("DfuUpdater::run: invalid qtildfu state: {}, stop", stage_number(stage_));
            return kFinished;
    }
}

// The suffix must be whole and name this device: a download of anything else could only
// leave the device with a broken or foreign firmware.
bool DfuUpdater::image_is_valid() {
    const std::size_t size = image_.size();
    if (size <= dfu::kSuffixLength) {
        GlobalLogger::error("DfuUpdater::run: firmware image of {} bytes is too short for its DFU suffix", size);
        return false;
    }
    const std::uint8_t* s = image_.data() + size - dfu::kSuffixLength;
    if (s[8] != 'U' || s[9] != 'F' || s[10] != 'D' || s[11] != dfu::kSuffixLength) {
        GlobalLogger::error("DfuUpdater::run: firmware image has no valid DFU suffix");
        return false;
    }
    const std::uint32_t expected = ~crc32(image_.data(), size - 4);
    if (le32(s + 12) != expected) {
        GlobalLogger::error("DfuUpdater::run: DFU suffix CRC mismatch ({:#010x} vs {:#010x})", le32(s + 12), expected);
        return false;
    }
    const std::uint16_t product = le16(s + 2);
    const std::uint16_t vendor = le16(s + 4);
    if (device_ && ((vendor != dfu::kAnyId && vendor != device_->vendor_id) ||
                    (product != dfu::kAnyId && product != device_->product_id))) {
        GlobalLogger::error("DfuUpdater::run: firmware image is for {:#06x}:{:#06x}, not for device {:#06x}:{:#06x}",
                            vendor, product, device_->vendor_id, device_->product_id);
        return false;
    }
    return true;
}

int DfuUpdater::check_state() {
    const result_e r = transport_->get_state_and_status(dfu_state_, dfu_status_);
    if (r == result_e::DeviceRemoved) {
        throw dci_exception(r, "DfuUpdater::check_state: Device removed while checking fwu state and status");
    }
    if (r != result_e::Success) {
        if (counters_.next()) {
            GlobalLogger::info("DfuUpdater::check_state: get_state_and_status failed [{}], stage = {}, retrying...", r,
                               stage_number(stage_));
            return kBusyCallAgain;
        }
        GlobalLogger::error("DfuUpdater::check_state: could not get state/status, error = {}, stage = {}", r,
                            stage_number(stage_));
        counters_.state = fwu_state_e::Failed;
        stage_ = stage_e::Stopped;
        return kFinished;
    }
    GlobalLogger::debug("DfuUpdater::check_state: state: {:#04x}, status: {:#04x}", dfu_state_, dfu_status_);
    if (dfu_status_ == dfu::statusOK && dfu_state_ == dfu::dfuDNBUSY) {
        return download_busy();
    }
    busy_since_.reset();
    // The device asks for this time before it is spoken to again (while it manifests, say);
    // a request that comes sooner may find it unable to answer.
    if (const auto wait = poll_wait(transport_->poll_timeout()); wait.count() > 0) {
        clock_.sleep(wait);
    }
    return kCallAgain;
}

std::chrono::milliseconds DfuUpdater::poll_wait(std::chrono::milliseconds asked) const {
    if (asked <= kDfuLongestPollWait) {
        return asked;
    }
    GlobalLogger::warning("DfuUpdater::check_state: device asks for a poll timeout of {}, waiting {} before asking "
                          "again [state={}, status={}; stage: {}]",
                          asked, kDfuLongestPollWait, dfu_state_, dfu_status_, stage_number(stage_));
    return kDfuLongestPollWait;
}

// The device programs a block: it is asked again once the poll timeout it gave has passed
// (at most kDfuLongestPollWait), and given up on when it is still busy a grace time past
// the longest such wait.
int DfuUpdater::download_busy() {
    const auto poll = poll_wait(transport_->poll_timeout());
    const auto t = clock_.now();
    if (!busy_since_) {
        busy_since_ = t;
        busy_longest_poll_ = std::chrono::milliseconds{0};
    }
    busy_longest_poll_ = std::max(busy_longest_poll_, poll);
    const auto busy = std::chrono::duration_cast<std::chrono::milliseconds>(t - *busy_since_);
    if (busy > busy_longest_poll_ + kDfuBusyGrace) {
        GlobalLogger::error("DfuUpdater::check_state: device is still busy after {}, past its poll timeout of {}, give "
                            "up [state={}, status={}; stage: {}, device: {}]",
                            busy, busy_longest_poll_, dfu_state_, dfu_status_, stage_number(stage_), counters_.state);
        busy_since_.reset();
        counters_.state = fwu_state_e::Failed;
        stage_ = stage_e::Stopped;
        return kFinished;
    }
    GlobalLogger::info("DfuUpdater::check_state: device reports 'download busy' while in DFU mode, wait...");
    clock_.sleep(std::max(poll, kDfuBusyRepoll));
    return kBusyCallAgain;
}

int DfuUpdater::init() {
    if (dfu_status_ == dfu::statusOK && dfu_state_ == dfu::dfuIDLE) {
        GlobalLogger::info("DfuUpdater::init: device state is OK, start download");
        stage_ = stage_e::Download;
        counters_.reset(fwu_state_e::InProgress);
        progress_.clear_stages();
        bytes_sent_ = 0;
        block_number_ = 0;
        bytes_left_ = image_.size() - dfu::kSuffixLength;
        start_time_ = clock_.now();
        return kCallAgain;
    }
    if (dfu_status_ == dfu::statusOK && dfu_state_ == dfu::appIDLE) {
        GlobalLogger::info("DfuUpdater::init: device is in APP IDLE state [{}, status: {}], reset into DFU state",
                           dfu_state_, dfu_status_);
        if (!counters_.next()) {
            return kFinished;
        }
        restarting([this] { return transport_->detach(); });
        return kWaitForReenumeration;
    }
    GlobalLogger::error("DfuUpdater::init: device is in unexpected state [{}, status: {}], clear the state and wait for "
                        "device to recover",
                        dfu_state_, dfu_status_);
    if (counters_.next()) {
        transport_->clear_device_status();
        return kCallAgain;
    }
    GlobalLogger::info("DfuUpdater::init: device state could not be cleared, give up [state={}, status={}; stage: {}, "
                       "device: {}]",
                       dfu_state_, dfu_status_, stage_number(stage_), counters_.state);
    counters_.state = dfu_status_ == dfu::errFIRMWARE ? fwu_state_e::Failed : fwu_state_e::InvalidState;
    stage_ = stage_e::Stopped;
    return kFinished;
}

int DfuUpdater::download() {
    if (dfu_status_ == dfu::statusOK && (dfu_state_ == dfu::dfuIDLE || dfu_state_ == dfu::dfuDNLOAD_IDLE)) {
        const std::uint32_t transfer_size = transport_->get_transfer_size();
        if (transfer_size == 0) {
            // Blocks of 0 bytes would end the download at once or never move it on.
            GlobalLogger::error("DfuUpdater::download: device reports a transfer size of 0, give up");
            counters_.state = fwu_state_e::Failed;
            stage_ = stage_e::Stopped;
            return kFinished;
        }
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes_left_, transfer_size));
        const result_e r = transport_->send_fw_data(image_.data() + bytes_sent_, length, block_number_);
        if (r == result_e::DeviceRemoved) {
            throw dci_exception(r, "DfuUpdater::download: Device removed during sending firmware blocks");
        }
        if (r == result_e::Success) {
            bytes_sent_ += length;
            bytes_left_ -= length;
            ++block_number_;
            progress_.report_progress(bytes_sent_, image_.size());
            if (bytes_left_ == 0) {
                GlobalLogger::info("DfuUpdater::download: last block of data sent, upload took {}, finishing upgrade",
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       clock_.now() - start_time_));
                stage_ = stage_e::FinishUpgrade;
            }
            counters_.reset(fwu_state_e::InProgress);
            return kCallAgain;
        }
        if (counters_.next()) {
            return kCallAgain;
        }
        GlobalLogger::error("DfuUpdater::download: too many errors while sending data, give up [state={}, status={}; "
                            "stage: {}, device: {}]",
                            dfu_state_, dfu_status_, stage_number(stage_), counters_.state);
        counters_.state = fwu_state_e::Failed;
        stage_ = stage_e::Stopped;
        return kFinished;
    }
    if (dfu_state_ == dfu::dfuERROR && dfu_status_ == dfu::errTARGET) {
        GlobalLogger::error("DfuUpdater::download: device says it does not support firmware file, wrong target: "
                            "(state/status:{}/{})",
                            dfu_state_, dfu_status_);
        counters_.state = fwu_state_e::Rejected;
        stage_ = stage_e::Stopped;
        throw dci_exception(result_e::DeviceRejectedFirmware,
                            "Firmware binary was rejected by the device, target is invalid");
    }
    if (dfu_state_ == dfu::dfuERROR && dfu_status_ == dfu::errFILE) {
        GlobalLogger::error("DfuUpdater::download: device says it does not support firmware file, wrong file: "
                            "(state/status:{}/{})",
                            dfu_state_, dfu_status_);
        counters_.state = fwu_state_e::Rejected;
        stage_ = stage_e::Stopped;
        throw dci_exception(result_e::DeviceRejectedFirmware,
                            "Firmware binary was rejected by the device, file is invalid");
    }
    if (counters_.next()) {
        GlobalLogger::error("DfuUpdater::download: device is in unsupported DFU state when performing fw upgrade "
                            "(state/status: {}/{}), waiting for it to recover automatically...",
                            dfu_state_, dfu_status_);
        return kCallAgain;
    }
    GlobalLogger::error("DfuUpdater::download: device is in unsupported DFU state when performing fw upgrade "
                        "(state/status: {}/{}), stopping update",
                        dfu_state_, dfu_status_);
    counters_.state = fwu_state_e::InvalidState;
    return kFinished;
}

int DfuUpdater::finish_upgrade() {
    GlobalLogger::info("DfuUpdater::finish_upgrade: performing 'end upgrade' sequence");
    const result_e r = transport_->send_fw_data(nullptr, 0, block_number_);
    if (r == result_e::DeviceRemoved) {
        throw dci_exception(r, "DfuUpdater::finish_upgrade: Device removed while finishing upgrade");
    }
    if (r == result_e::Success) {
        GlobalLogger::info("DfuUpdater::finish_upgrade: waiting {} secs for the device to finish processing",
                           kFinishWait.count());
        clock_.sleep(kFinishWait);
        stage_ = transport_->is_manifestation_tolerant() ? stage_e::Manifest : stage_e::Reboot;
        return kCallAgain;
    }
    if (!counters_.next()) {
        GlobalLogger::error("DfuUpdater::run: device could not complete fw upgrade ({}/{})", dfu_state_, dfu_status_);
        counters_.state = fwu_state_e::InvalidState;
        return kFinished;
    }
    return kCallAgain;
}

result_e DfuUpdater::restarting(const std::function<result_e()>& request) {
    if (on_restart_) {
        on_restart_(true);
    }
    result_e r = result_e::GenericFailure;
    try {
        r = request();
    } catch (...) {
        if (on_restart_) {
            on_restart_(false);
        }
        throw;
    }
    if (r != result_e::Success && on_restart_) {
        on_restart_(false);
    }
    return r;
}

int DfuUpdater::manifest() {
    GlobalLogger::info("DfuUpdater::manifest: handle manifest stage");
    if (const result_e r = restarting([this] { return transport_->reset_device(); }); r != result_e::Success) {
        GlobalLogger::error("DfuUpdater::manifest: handle manifest stage: reset failed [{}]", r);
        counters_.state = fwu_state_e::InvalidState;
        return kFinished;
    }
    stage_ = stage_e::Reboot;
    return kWaitForReenumeration;
}

int DfuUpdater::reboot() {
    GlobalLogger::info("DfuUpdater::reboot: DFU upgrade complete, rebooting");
    counters_.state = fwu_state_e::Succeeded;
    if (const result_e r = restarting([this] { return transport_->reset_device(); }); r != result_e::Success) {
        GlobalLogger::error("DfuUpdater::reboot: device failed to reset into normal mode [{}]", r);
        counters_.state = fwu_state_e::InvalidState;
    }
    return kFinished;
}

}  // namespace ulvor::dci
