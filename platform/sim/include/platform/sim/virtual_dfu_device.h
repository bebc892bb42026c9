#pragma once
// A simulated USB device in DFU mode (USB DFU 1.1) behind the UsbDevice interface: a
// configuration descriptor with one DFU interface and its functional descriptor, the
// DFU requests on the default pipe (DETACH, DNLOAD, GETSTATUS, CLRSTATUS, GETSTATE,
// ABORT) with the DFU state machine, and a bus reset that re-enumerates it. It keeps
// the image it received and the sequence of states it went through, and can misbehave
// on purpose: stall blocks, report busy, reject the file or the target, vanish.
// A block takes `block_time` to program: GETSTATUS reports dfuDNBUSY until it has
// passed, which gives the device a byte budget of transfer_size per block_time.
// Thread-safe; the test owns it, handles from open() may outlive it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/usb/usb_device.h"

namespace ulvor::platform::sim {

class VirtualDfuDevice : public std::enable_shared_from_this<VirtualDfuDevice> {
 public:
  // DFU 1.1 §6.1.2 states and status codes.
  enum state_e : uint8_t {
    appIDLE = 0, appDETACH = 1, dfuIDLE = 2, dfuDNLOAD_SYNC = 3, dfuDNBUSY = 4, dfuDNLOAD_IDLE = 5,
    dfuMANIFEST_SYNC = 6, dfuMANIFEST = 7, dfuMANIFEST_WAIT_RESET = 8, dfuUPLOAD_IDLE = 9, dfuERROR = 10,
  };
  enum status_e : uint8_t { OK = 0, errTARGET = 1, errFILE = 2, errWRITE = 3, errFIRMWARE = 10, errSTALLEDPKT = 15 };
  enum request_e : uint8_t { DETACH = 0, DNLOAD = 1, UPLOAD = 2, GETSTATUS = 3, CLRSTATUS = 4, GETSTATE = 5, ABORT = 6 };

  struct config_t {
    uint16_t transfer_size = 256;
    bool manifestation_tolerant = false;
    bool start_in_app_mode = false;
    uint8_t interface_protocol = 2;
    std::chrono::nanoseconds block_time{0};
    // GETSTATUS waits until the block is programmed instead of answering dfuDNBUSY, as
    // devices do that hold the status request; the host then never polls in vain.
    bool status_waits_for_block = false;
    // Bus pacing: each control transfer takes one `frame` per `packet_size` bytes of its
    // data stage (at least one), as a full-speed device's 64-byte packets, one per 1 ms
    // frame; 0: no pacing. The time passes asleep, as a real transfer's does.
    uint16_t packet_size = 0;
    std::chrono::nanoseconds frame{std::chrono::milliseconds(1)};
    // A device's own poll timeouts (bwPollTimeout), as real devices state them: the status
    // request after a block answers dfuDNBUSY with `poll_timeout`, the one after the end of
    // the download dfuMANIFEST with `manifest_poll_timeout`, and the device is that long
    // programming or manifesting. A request that comes sooner is stalled, as the device
    // cannot answer meanwhile; a reset that comes sooner interrupts the manifestation and
    // leaves the device in dfuERROR with errFIRMWARE. 0: `block_time` above, and an
    // immediate manifestation.
    std::chrono::milliseconds poll_timeout{0};
    std::chrono::milliseconds manifest_poll_timeout{0};
    // The bwPollTimeout of every dfuDNBUSY and dfuMANIFEST answer, when it is not the time
    // the device takes: firmware that answers garbage there (24 bits; more is cut).
    std::optional<std::chrono::milliseconds> stated_poll_timeout{};
    // The device's clock, by which it programs and manifests; empty: the steady clock. Bus
    // pacing and a status request that waits for its block sleep in real time, so a device
    // on its own clock has neither (create() refuses them).
    std::function<std::chrono::steady_clock::time_point()> clock{};
  };

  static std::shared_ptr<VirtualDfuDevice> create(config_t config);

  std::unique_ptr<usb::UsbDevice> open();

  // Faults.
  void stall_next_blocks(int count);
  void report_busy_polls(int count);
  void reject_with(status_e status);  // at the next block: dfuERROR with this status
  void unplug();

  // What happened.
  std::vector<uint8_t> image() const;
  std::vector<uint16_t> block_numbers() const;
  std::vector<uint8_t> states_seen() const;
  int resets() const;
  bool manifested() const;
  state_e state() const;
  std::vector<uint8_t> configuration_descriptor() const;
  // The non-zero poll timeouts the device gave, in order.
  std::vector<std::chrono::milliseconds> poll_timeouts_given() const;
  // Requests and resets that came before a poll timeout given had passed.
  int early_requests() const;

 private:
  class Handle;
  explicit VirtualDfuDevice(config_t c) : config_(c) {}
  std::error_code control(const usb::control_setup_t& setup, std::span<uint8_t> data, size_t& transferred);
  std::error_code reset();
  void enter(state_e s);
  void settle(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point now() const;
  std::vector<uint8_t> configuration_descriptor_unlocked() const;

  const config_t config_;
  mutable std::mutex mutex_;
  state_e state_ = dfuIDLE;
  status_e status_ = OK;
  std::vector<uint8_t> image_;
  std::vector<uint16_t> blocks_;
  std::vector<uint8_t> states_;
  int stall_ = 0;
  int busy_polls_ = 0;
  status_e reject_ = OK;
  bool unplugged_ = false;
  bool manifested_ = false;
  int resets_ = 0;
  std::chrono::steady_clock::time_point busy_until_{};
  bool programming_ = false;
  bool manifesting_ = false;
  std::chrono::steady_clock::time_point manifest_until_{};
  std::vector<std::chrono::milliseconds> polls_given_;
  int early_ = 0;
};

}  // namespace ulvor::platform::sim
