#pragma once
// A simulated HID device behind the same HidDevice interface as a hidraw node: a
// scripted report descriptor, handlers that answer feature and output reports, input
// reports pushed at any time (unsolicited, or as the answer to an output report), and
// unplugging. Every open() gives a new handle; each handle receives its own copy of
// every input report pushed while it is open, as hidraw does.
// Handlers run on the thread of the request, without the device's lock held, so they
// may push input reports. The test owns the device; handles may outlive it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/hid/hid_device.h"

namespace ulvor::platform::sim {

class VirtualHidDevice : public std::enable_shared_from_this<VirtualHidDevice> {
 public:
  using report_t = std::vector<uint8_t>;
  // Answers GET_REPORT for the report id in report[0]; nullopt stalls (broken_pipe).
  using get_handler_t = std::function<std::optional<report_t>(uint8_t report_id)>;
  // Takes a report sent to the device; a non-empty error fails the request.
  using set_handler_t = std::function<std::error_code(std::span<const uint8_t> report)>;

  static std::shared_ptr<VirtualHidDevice> create(report_t report_descriptor);

  void on_get_feature(get_handler_t handler);
  void on_set_feature(set_handler_t handler);
  // Output reports from both the interrupt and the control pipe.
  void on_output(set_handler_t handler);
  void on_get_input_report(get_handler_t handler);
  void set_indexed_string(uint32_t index, std::string text);

  // Paced mode, for benchmarks: at most one host-to-device report (output or feature) is
  // taken per interval, the sender waiting for the next slot, as a device polled at that
  // interval does; the handler's answer is ready within the same slot. Empty: unpaced.
  void set_pace(std::optional<std::chrono::microseconds> interval);

  // Delivers one input report (report id first) to every open handle.
  void push_input(report_t report);
  // Every request in progress and every later one fails with no_such_device.
  void unplug();
  // The device leaves the bus as one that restarts does and is back at once: every handle
  // open now has lost it (its requests fail with no_such_device, its reads give what the
  // device sent before and then fail), while a handle opened from now on reaches it again,
  // as the new node of its return does.
  void restart();
  bool unplugged() const;
  // Reads waiting on any handle right now; lets a test cancel a read that is surely pending.
  int pending_reads() const { return pending_reads_.load(); }

  // A new handle; no_such_device after unplug().
  std::unique_ptr<hid::HidDevice> open(std::error_code& error);

  // What the host sent, in order.
  std::vector<report_t> outputs() const;
  std::vector<report_t> features_set() const;

 private:
  class Handle;
  explicit VirtualHidDevice(report_t descriptor) : descriptor_(std::move(descriptor)) {}
  void detach(Handle* h);
  // Blocks until the next paced slot; returns at once when unpaced.
  void wait_for_slot();

  const report_t descriptor_;
  mutable std::mutex mutex_;
  get_handler_t get_feature_, get_input_;
  set_handler_t set_feature_, output_;
  std::vector<std::pair<uint32_t, std::string>> strings_;
  std::vector<Handle*> handles_;
  std::vector<report_t> outputs_, features_;
  bool unplugged_ = false;
  std::atomic<int> pending_reads_{0};
  std::mutex pace_mutex_;
  std::optional<std::chrono::microseconds> pace_;
  std::chrono::steady_clock::time_point next_slot_{};
};

}  // namespace ulvor::platform::sim
