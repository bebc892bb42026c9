/*
 * Simulates a USB device that takes firmware by the DFU protocol, as a state machine driven by
 * control requests. A handle from open() passes requests to control() and resets to reset(); both
 * first let settle() apply what has finished by the current time, then judge the request against
 * the state. Time comes from now(), which can be a test's own clock. The mutex guards the state,
 * the injected faults and the records, so a test may read them while another thread runs the
 * download.
 */
#include "platform/sim/virtual_dfu_device.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace ulvor::platform::sim {

namespace {

std::error_code err(std::errc e) { return std::make_error_code(e); }
constexpr uint8_t kDirectionIn = 0x80;
constexpr uint8_t kTypeClass = 0x20;
constexpr uint8_t kRecipientInterface = 0x01;

}  // namespace

// Holds no state of its own, so several handles see one device; the shared pointer keeps that
// device alive while a handle exists.
class VirtualDfuDevice::Handle final : public usb::UsbDevice {
 public:
  explicit Handle(std::shared_ptr<VirtualDfuDevice> d) : d_(std::move(d)) {}
  std::error_code control_transfer(const usb::control_setup_t& setup, std::span<uint8_t> data,
                                   std::chrono::milliseconds, size_t& transferred) override {
    return d_->control(setup, data, transferred);
  }
  std::error_code get_active_configuration_descriptor(std::vector<uint8_t>& descriptor,
                                                      std::chrono::milliseconds) override {
    std::lock_guard lock(d_->mutex_);
    if (d_->unplugged_) return err(std::errc::no_such_device);
    descriptor = d_->configuration_descriptor_unlocked();
    return {};
  }
  std::error_code reset_device() override { return d_->reset(); }
  std::error_code claim_interface(uint8_t n) override { return n == 0 ? std::error_code{} : err(std::errc::invalid_argument); }

 private:
  std::shared_ptr<VirtualDfuDevice> d_;
};

std::shared_ptr<VirtualDfuDevice> VirtualDfuDevice::create(config_t config) {
  // A real sleep does not advance the configured clock, so the options that sleep are refused
  // together with it.
  if (config.clock && (config.packet_size > 0 || config.status_waits_for_block))
    throw std::invalid_argument("a DFU device on its own clock cannot sleep in real time");
  auto d = std::shared_ptr<VirtualDfuDevice>(new VirtualDfuDevice(config));
  d->state_ = config.start_in_app_mode ? appIDLE : dfuIDLE;
  d->states_.push_back(d->state_);
  return d;
}

std::unique_ptr<usb::UsbDevice> VirtualDfuDevice::open() { return std::make_unique<Handle>(shared_from_this()); }

std::chrono::steady_clock::time_point VirtualDfuDevice::now() const {
  return config_.clock ? config_.clock() : std::chrono::steady_clock::now();
}

void VirtualDfuDevice::enter(state_e s) {
  // Records changes, not polls: three polls in a row that find dfuDNBUSY add one entry.
  if (states_.empty() || states_.back() != s) states_.push_back(s);
  state_ = s;
}

// What the device has finished by `now` of its programming or manifestation.
void VirtualDfuDevice::settle(std::chrono::steady_clock::time_point now) {
  // The state stays dfuDNBUSY here; the next GETSTATUS moves it to dfuDNLOAD_IDLE.
  if (programming_ && now >= busy_until_) programming_ = false;
  if (manifesting_ && now >= manifest_until_) {
    manifesting_ = false;
    manifested_ = true;
    enter(config_.manifestation_tolerant ? dfuMANIFEST_SYNC : dfuMANIFEST_WAIT_RESET);
  }
}

std::vector<uint8_t> VirtualDfuDevice::configuration_descriptor() const {
  std::lock_guard lock(mutex_);
  return configuration_descriptor_unlocked();
}

// For callers that already hold mutex_. The three descriptors of 9 bytes make up the total length
// of 27, and the transfer size goes low byte first: 2048 becomes 0x00, 0x08.
std::vector<uint8_t> VirtualDfuDevice::configuration_descriptor_unlocked() const {
  const uint8_t attributes = 0x01 | 0x08 | (config_.manifestation_tolerant ? 0x04 : 0);  // download, will detach
  const uint16_t ts = config_.transfer_size;
  return {
      9, 2, 27, 0, 1, 1, 0, 0x80, 50,
      9, 4, 0, 0, 0, 0xFE, 0x01, config_.interface_protocol, 0,
      9, 0x21, attributes, 0xFF, 0x00, static_cast<uint8_t>(ts & 0xFF), static_cast<uint8_t>(ts >> 8), 0x10, 0x01,
  };
}

std::error_code VirtualDfuDevice::control(const usb::control_setup_t& s, std::span<uint8_t> data, size_t& transferred) {
  transferred = 0;
  std::lock_guard lock(mutex_);
  if (config_.packet_size > 0) {
    // Rounds up and counts at least one packet: with packets of 64 bytes, 130 bytes take three
    // frames and an empty transfer takes one.
    const auto packets = std::max<size_t>(1, (data.size() + config_.packet_size - 1) / config_.packet_size);
    std::this_thread::sleep_for(config_.frame * static_cast<int64_t>(packets));
  }
  if (unplugged_) return err(std::errc::no_such_device);
  settle(now());
  // A host that comes back before the announced time gets a stall and is counted; the state and
  // the deadline stay as they are.
  if (programming_ || manifesting_) {
    ++early_;
    return err(std::errc::broken_pipe);
  }
  if ((s.request_type & 0x60) != kTypeClass || (s.request_type & 0x1F) != kRecipientInterface || s.index != 0)
    return err(std::errc::broken_pipe);
  const bool in = (s.request_type & kDirectionIn) != 0;
  switch (s.request) {
    case DETACH:
      if (in || state_ != appIDLE) return err(std::errc::broken_pipe);
      enter(appDETACH);
      return {};
    case DNLOAD: {
      if (in || (state_ != dfuIDLE && state_ != dfuDNLOAD_IDLE)) {
        status_ = errSTALLEDPKT;
        enter(dfuERROR);
        return err(std::errc::broken_pipe);
      }
      // An empty block ends the download. It needs dfuDNLOAD_IDLE, so at least one block must have
      // been taken and polled to its end.
      if (data.empty()) {
        if (state_ != dfuDNLOAD_IDLE) return err(std::errc::broken_pipe);
        enter(dfuMANIFEST_SYNC);
        return {};
      }
      // The stalled block is neither stored nor does it change the state, so the host can send it
      // again.
      if (stall_ > 0) {
        --stall_;
        return err(std::errc::broken_pipe);
      }
      // The transfer itself succeeds; the host learns of the rejection from the next GETSTATUS.
      if (reject_ != OK) {
        status_ = reject_;
        enter(dfuERROR);
        return {};
      }
      if (data.size() > config_.transfer_size) return err(std::errc::broken_pipe);
      image_.insert(image_.end(), data.begin(), data.end());
      blocks_.push_back(s.value);
      transferred = data.size();
      enter(dfuDNLOAD_SYNC);
      busy_until_ = now() + config_.block_time;
      return {};
    }
    case GETSTATUS: {
      if (!in || data.size() < 6) return err(std::errc::broken_pipe);
      if (config_.status_waits_for_block) std::this_thread::sleep_until(busy_until_);
      const auto t = now();
      uint32_t poll_ms = 0;
      // Programming starts with this poll, not with the block. With a poll timeout of 50 ms, a
      // poll at 0 is told 50, a request at 30 is stalled as early, and a poll at 50 finds
      // dfuDNLOAD_IDLE.
      if (state_ == dfuDNLOAD_SYNC && busy_polls_ == 0 && config_.poll_timeout.count() > 0) {
        programming_ = true;
        busy_until_ = t + config_.poll_timeout;
        enter(dfuDNBUSY);
        poll_ms = static_cast<uint32_t>(config_.poll_timeout.count());
      } else if (state_ == dfuDNBUSY && config_.poll_timeout.count() > 0) {
        enter(dfuDNLOAD_IDLE);  // the block is programmed
      } else if (state_ == dfuDNLOAD_SYNC || state_ == dfuDNBUSY) {
        // Here programming_ stays false, so polling again at once is answered, not stalled. Two
        // forced busy polls and no block time give dfuDNBUSY twice, then dfuDNLOAD_IDLE. The
        // remaining time is rounded up, so 1.2 ms is told as 2 and a host that waits it out is not
        // too soon.
        if (busy_polls_ > 0 || t < busy_until_) {
          if (busy_polls_ > 0) --busy_polls_;
          enter(dfuDNBUSY);
          poll_ms = static_cast<uint32_t>(
              std::chrono::ceil<std::chrono::milliseconds>(std::max(busy_until_ - t, std::chrono::nanoseconds(0))).count());
        } else {
          enter(dfuDNLOAD_IDLE);
        }
      } else if (state_ == dfuMANIFEST_SYNC && manifested_) {
        enter(dfuIDLE);
      } else if (state_ == dfuMANIFEST_SYNC && config_.manifest_poll_timeout.count() > 0) {
        manifesting_ = true;
        manifest_until_ = t + config_.manifest_poll_timeout;
        enter(dfuMANIFEST);
        poll_ms = static_cast<uint32_t>(config_.manifest_poll_timeout.count());
      } else if (state_ == dfuMANIFEST_SYNC) {
        manifested_ = true;
        // Without a manifestation time both steps happen in one poll: states_ records dfuMANIFEST,
        // but the host is told the state after it.
        enter(dfuMANIFEST);
        enter(config_.manifestation_tolerant ? dfuIDLE : dfuMANIFEST_WAIT_RESET);
      }
      // Changes what the host is told, not the real deadline: told 10 ms where 50 are needed, it
      // returns early and is stalled. The cap is the largest value that fits the three bytes of
      // the reply.
      if ((state_ == dfuDNBUSY || state_ == dfuMANIFEST) && config_.stated_poll_timeout)
        poll_ms = static_cast<uint32_t>(std::min<int64_t>(config_.stated_poll_timeout->count(), 0xFFFFFF));
      if (poll_ms > 0) polls_given_.emplace_back(poll_ms);
      data[0] = status_;
      // Low byte first: 300 ms is sent as 0x2C, 0x01, 0x00.
      data[1] = static_cast<uint8_t>(poll_ms);
      data[2] = static_cast<uint8_t>(poll_ms >> 8);
      data[3] = static_cast<uint8_t>(poll_ms >> 16);
      data[4] = state_;
      data[5] = 0;
      transferred = 6;
      return {};
    }
    case CLRSTATUS:
      if (in || state_ != dfuERROR) return err(std::errc::broken_pipe);
      status_ = OK;
      // Also ends the injected rejection, so the download can be repeated from dfuIDLE.
      reject_ = OK;
      enter(dfuIDLE);
      return {};
    case GETSTATE:
      if (!in || data.empty()) return err(std::errc::broken_pipe);
      data[0] = state_;
      transferred = 1;
      return {};
    case ABORT:
      if (in) return err(std::errc::broken_pipe);
      enter(dfuIDLE);
      return {};
    default:
      return err(std::errc::broken_pipe);
  }
}

std::error_code VirtualDfuDevice::reset() {
  std::lock_guard lock(mutex_);
  if (unplugged_) return err(std::errc::no_such_device);
  ++resets_;
  // Settling first lets a reset at or after the end of manifestation count as on time.
  settle(now());
  // A reset during manifestation ruins the firmware: the call succeeds, but the device comes back
  // in dfuERROR with errFIRMWARE.
  if (manifesting_) {
    ++early_;
    manifesting_ = false;
    status_ = errFIRMWARE;
    enter(dfuERROR);
    return {};
  }
  // appDETACH re-enumerates in DFU mode; a finished download starts the new firmware.
  if (state_ == appDETACH) {
    enter(dfuIDLE);
  } else if (manifested_) {
    enter(appIDLE);
  }
  return {};
}

void VirtualDfuDevice::stall_next_blocks(int count) {
  std::lock_guard lock(mutex_);
  stall_ = count;
}
// Forced busy polls are used up one per GETSTATUS after a block, and they take precedence over the
// configured poll timeout.
void VirtualDfuDevice::report_busy_polls(int count) {
  std::lock_guard lock(mutex_);
  busy_polls_ = count;
}
void VirtualDfuDevice::reject_with(status_e status) {
  std::lock_guard lock(mutex_);
  reject_ = status;
}
// Later requests and resets fail with no_such_device, while the records stay readable.
void VirtualDfuDevice::unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
}
std::vector<uint8_t> VirtualDfuDevice::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}
std::vector<uint16_t> VirtualDfuDevice::block_numbers() const {
  std::lock_guard lock(mutex_);
  return blocks_;
}
std::vector<uint8_t> VirtualDfuDevice::states_seen() const {
  std::lock_guard lock(mutex_);
  return states_;
}
int VirtualDfuDevice::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}
bool VirtualDfuDevice::manifested() const {
  std::lock_guard lock(mutex_);
  return manifested_;
}
std::vector<std::chrono::milliseconds> VirtualDfuDevice::poll_timeouts_given() const {
  std::lock_guard lock(mutex_);
  return polls_given_;
}
// Counts stalled control requests as well as resets that cut manifestation short.
int VirtualDfuDevice::early_requests() const {
  std::lock_guard lock(mutex_);
  return early_;
}
VirtualDfuDevice::state_e VirtualDfuDevice::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace ulvor::platform::sim
