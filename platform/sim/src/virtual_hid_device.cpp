/*
 * Stands in for a HID device in memory: the shared device object keeps the test's handlers and a
 * record of the reports it was sent, and each successful open() hands out a handle with an input
 * queue of its own. Input goes from push_input to the queues of the registered handles, where read
 * takes it. Output and feature reports wait for their paced slot, are recorded on the device and
 * then go to the test's handler. Where both mutexes are held, the device's is taken before the
 * handle's, so a handle must let its own go before it takes the device's.
 */
#include "platform/sim/virtual_hid_device.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>

namespace ulvor::platform::sim {

namespace {
std::error_code err(std::errc e) { return std::make_error_code(e); }
}  // namespace

class VirtualHidDevice::Handle final : public hid::HidDevice {
 public:
  explicit Handle(std::shared_ptr<VirtualHidDevice> device) : device_(std::move(device)) {}
  // detach waits for the device's mutex, so a push_input or unplug that is still walking the
  // handles finishes before this one's queue goes.
  ~Handle() override { device_->detach(this); }

  std::error_code write(std::span<const uint8_t> report, hid::timeout_t, size_t& written) override {
    written = 0;
    if (auto e = send(report, true)) return e;
    written = report.size();
    return {};
  }

  std::error_code read(std::span<uint8_t> buffer, hid::timeout_t timeout, size_t& received) override {
    received = 0;
    std::unique_lock lock(mutex_);
    auto ready = [&] { return !queue_.empty() || removed_ || cancelled_; };
    ++device_->pending_reads_;
    bool woken = true;
    if (timeout) {
      woken = cv_.wait_for(lock, *timeout, ready);
    } else {
      cv_.wait(lock, ready);
    }
    --device_->pending_reads_;
    if (!woken) return err(std::errc::timed_out);
    // The order decides what a woken read reports: a cancel wins even over queued input, while
    // reports queued before a removal are still handed out, and only an empty queue shows the
    // device as gone.
    if (cancelled_) return err(std::errc::operation_canceled);
    if (!queue_.empty()) {
      const auto& r = queue_.front();
      // A report longer than the buffer is cut and its rest lost with the pop: 64 bytes read into
      // 8 give 8, and the next read starts at the next report.
      received = std::min(r.size(), buffer.size());
      std::copy_n(r.begin(), received, buffer.begin());
      queue_.pop_front();
      return {};
    }
    if (removed_) return err(std::errc::no_such_device);
    return err(std::errc::operation_canceled);
  }

  std::error_code set_feature(std::span<const uint8_t> report) override {
    if (lost()) return err(std::errc::no_such_device);
    device_->wait_for_slot();
    set_handler_t h;
    {
      std::lock_guard lock(device_->mutex_);
      if (device_->unplugged_) return err(std::errc::no_such_device);
      device_->features_.emplace_back(report.begin(), report.end());
      // Copied here and called after the lock is gone, so a handler may itself call push_input,
      // unplug or restart, which take the same mutex.
      h = device_->set_feature_;
    }
    return h ? h(report) : std::error_code{};
  }

  std::error_code get_feature(std::span<uint8_t> report, size_t& received) override {
    return get(report, received, &VirtualHidDevice::get_feature_);
  }
  std::error_code set_output_report(std::span<const uint8_t> report) override { return send(report, false); }
  std::error_code get_input_report(std::span<uint8_t> report, size_t& received) override {
    return get(report, received, &VirtualHidDevice::get_input_);
  }

  std::error_code get_report_descriptor(std::vector<uint8_t>& descriptor) override {
    if (device_->unplugged() || lost()) return err(std::errc::no_such_device);
    descriptor = device_->descriptor_;
    return {};
  }

  std::error_code get_indexed_string(uint32_t index, std::string& text) override {
    if (lost()) return err(std::errc::no_such_device);
    std::lock_guard lock(device_->mutex_);
    if (device_->unplugged_) return err(std::errc::no_such_device);
    for (const auto& [i, s] : device_->strings_) {
      if (i == index) {
        text = s;
        return {};
      }
    }
    return err(std::errc::broken_pipe);
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    // Never cleared, so later reads on this handle end as cancelled too; writes and feature
    // requests don't look at it.
    cancelled_ = true;
    cv_.notify_all();
  }

  void deliver(const report_t& r) {
    std::lock_guard lock(mutex_);
    queue_.push_back(r);
    cv_.notify_all();
  }
  void remove() {
    std::lock_guard lock(mutex_);
    removed_ = true;
    cv_.notify_all();
  }

 private:
  // The device left the bus under this handle (unplugged, or restarted since it opened).
  bool lost() {
    std::lock_guard lock(mutex_);
    return removed_;
  }

  std::error_code send(std::span<const uint8_t> report, bool) {
    if (report.empty()) return err(std::errc::invalid_argument);
    if (lost()) return err(std::errc::no_such_device);
    device_->wait_for_slot();
    set_handler_t h;
    {
      std::lock_guard lock(device_->mutex_);
      if (device_->unplugged_) return err(std::errc::no_such_device);
      device_->outputs_.emplace_back(report.begin(), report.end());
      h = device_->output_;
    }
    return h ? h(report) : std::error_code{};
  }

  std::error_code get(std::span<uint8_t> report, size_t& received, get_handler_t VirtualHidDevice::*which) {
    received = 0;
    if (report.empty()) return err(std::errc::invalid_argument);
    if (lost()) return err(std::errc::no_such_device);
    get_handler_t h;
    {
      std::lock_guard lock(device_->mutex_);
      if (device_->unplugged_) return err(std::errc::no_such_device);
      h = device_.get()->*which;
    }
    auto answer = h ? h(report[0]) : std::nullopt;
    // A device that left while it took the request fails it as a gone one.
    if (!answer) return err(lost() ? std::errc::no_such_device : std::errc::broken_pipe);
    received = std::min(answer->size(), report.size());
    std::copy_n(answer->begin(), received, report.begin());
    return {};
  }

  // Keeps the device alive as long as a handle is; the device holds only plain pointers back, so
  // no ownership cycle arises.
  const std::shared_ptr<VirtualHidDevice> device_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<report_t> queue_;
  bool cancelled_ = false;
  bool removed_ = false;
};

// open() calls shared_from_this, which works only on an object that a shared_ptr already owns.
std::shared_ptr<VirtualHidDevice> VirtualHidDevice::create(report_t report_descriptor) {
  return std::shared_ptr<VirtualHidDevice>(new VirtualHidDevice(std::move(report_descriptor)));
}

void VirtualHidDevice::set_pace(std::optional<std::chrono::microseconds> interval) {
  std::lock_guard lock(pace_mutex_);
  pace_ = interval;
  next_slot_ = std::chrono::steady_clock::now();
}

void VirtualHidDevice::wait_for_slot() {
  std::chrono::steady_clock::time_point slot;
  {
    std::lock_guard lock(pace_mutex_);
    if (!pace_) return;
    // With a pace of 1000 microseconds, three calls at time 0 get the slots 0, 1000 and 2000. One
    // that comes after a pause, at 5000, goes at once, and the idle time earns no burst.
    slot = std::max(std::chrono::steady_clock::now(), next_slot_);
    next_slot_ = slot + *pace_;
  }
  std::this_thread::sleep_until(slot);
}

void VirtualHidDevice::on_get_feature(get_handler_t h) {
  std::lock_guard lock(mutex_);
  get_feature_ = std::move(h);
}
void VirtualHidDevice::on_set_feature(set_handler_t h) {
  std::lock_guard lock(mutex_);
  set_feature_ = std::move(h);
}
void VirtualHidDevice::on_output(set_handler_t h) {
  std::lock_guard lock(mutex_);
  output_ = std::move(h);
}
void VirtualHidDevice::on_get_input_report(get_handler_t h) {
  std::lock_guard lock(mutex_);
  get_input_ = std::move(h);
}
void VirtualHidDevice::set_indexed_string(uint32_t index, std::string text) {
  std::lock_guard lock(mutex_);
  strings_.emplace_back(index, std::move(text));
}

// A report pushed while no handle is open is kept nowhere: a handle opened later starts with an
// empty queue.
void VirtualHidDevice::push_input(report_t report) {
  std::lock_guard lock(mutex_);
  if (unplugged_) return;
  for (Handle* h : handles_) h->deliver(report);
}

void VirtualHidDevice::unplug() {
  std::lock_guard lock(mutex_);
  unplugged_ = true;
  for (Handle* h : handles_) h->remove();
}

// Unlike unplug, this leaves unplugged_ alone: handles opened before are lost for good, but a
// device still plugged in can be opened again straight away.
void VirtualHidDevice::restart() {
  std::lock_guard lock(mutex_);
  for (Handle* h : handles_) h->remove();
}

bool VirtualHidDevice::unplugged() const {
  std::lock_guard lock(mutex_);
  return unplugged_;
}

std::unique_ptr<hid::HidDevice> VirtualHidDevice::open(std::error_code& error) {
  std::lock_guard lock(mutex_);
  if (unplugged_) {
    error = err(std::errc::no_such_device);
    return nullptr;
  }
  // Registered under the lock that covered the unplugged_ check, so an unplug comes either before,
  // and refuses the open, or after, and marks this handle too.
  auto h = std::make_unique<Handle>(shared_from_this());
  handles_.push_back(h.get());
  error.clear();
  return h;
}

void VirtualHidDevice::detach(Handle* h) {
  std::lock_guard lock(mutex_);
  handles_.erase(std::remove(handles_.begin(), handles_.end(), h), handles_.end());
}

std::vector<VirtualHidDevice::report_t> VirtualHidDevice::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}
std::vector<VirtualHidDevice::report_t> VirtualHidDevice::features_set() const {
  std::lock_guard lock(mutex_);
  return features_;
}

}  // namespace ulvor::platform::sim
