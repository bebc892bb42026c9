#pragma once
// Downloads one firmware image into a device that speaks USB DFU 1.1, as a step machine:
// the family's updater calls run() again and again; each call reads the device's DFU
// state and status, performs one step of the current stage and says how to go on.
// Requests go through a DfuTransport that the family implements (over USB control
// requests or HID feature reports). Retries are counted in a record the family owns,
// which also carries the outcome. A device that answers 'download busy' is asked again
// after the poll timeout it gives (at most kDfuLongestPollWait), for as long as a bound
// in time allows, not a count of polls. All waits and that bound go through the clock
// handed in at construction. Single-threaded: the family's update thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dci/common/result.h"
#include "dci/update/update_progress.h"

namespace ulvor::dci {

class DfuTransport {
public:
    virtual result_e get_state_and_status(std::uint8_t& state, std::uint8_t& status) = 0;
    virtual result_e clear_device_status() = 0;
    // Leave application mode for DFU mode.
    virtual result_e detach() = 0;
    // A length of 0 ends the download.
    virtual result_e send_fw_data(const std::uint8_t* data, std::uint32_t length, std::uint16_t block_number) = 0;
    virtual result_e reset_device() = 0;
    // The largest block the device accepts (wTransferSize).
    virtual std::uint32_t get_transfer_size() = 0;
    virtual bool is_manifestation_tolerant() = 0;
    virtual ~DfuTransport() = default;
    // bwPollTimeout of the last status read: the least time the host lets pass before its
    // next request. A transport that does not read it has none to give.
    virtual std::chrono::milliseconds poll_timeout() { return std::chrono::milliseconds{0}; }
};

// Consecutive failures allowed per outcome state before the update gives up.
inline constexpr int kDfuRetryLimit = 30;
// How long past the longest wait its poll timeouts earned a device may go on answering
// 'download busy' before the update gives up on it.
inline constexpr std::chrono::seconds kDfuBusyGrace{5};
// The least wait before asking a busy device again when it gives no poll timeout.
inline constexpr std::chrono::milliseconds kDfuBusyRepoll{1};
// The longest the updater waits on one poll timeout. A flash part programs a block in
// milliseconds and erases a sector or manifests a whole image in seconds, so no working
// device asks for half a minute between two status requests; bwPollTimeout is 24 bits of
// milliseconds (up to 4.6 hours), and a value past this is a garbled answer. Waiting at
// most this long, the updater asks such a device again after half a minute instead of
// hours; one that stays busy is given up on by the busy bound above, at most
// kDfuBusyGrace and two such waits after its first busy answer.
inline constexpr std::chrono::milliseconds kDfuLongestPollWait{30000};

// The time of an update: the clock that bounds how long a device may stay busy, and the
// waits (the device's poll timeouts, the pause after the download). The product uses the
// steady clock and real sleeps; tests hand in a clock that moves as it is slept on.
struct dfu_clock_t {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    static dfu_clock_t steady();
};

struct retry_counters_t {
    fwu_state_e state = fwu_state_e::NotStarted;
    int not_started_retries = 0;
    int in_progress_retries = 0;

    // The counter of a state: NotStarted and InProgress have one, other states none.
    int* state_tracker(fwu_state_e s);
    // One more failure of the current state: true while the count stays below the limit.
    bool next();
    void reset(fwu_state_e s);
};

// USB DFU 1.1 states and status codes the updater acts on.
namespace dfu {
inline constexpr std::uint8_t appIDLE = 0;
inline constexpr std::uint8_t dfuIDLE = 2;
inline constexpr std::uint8_t dfuDNBUSY = 4;
inline constexpr std::uint8_t dfuDNLOAD_IDLE = 5;
inline constexpr std::uint8_t dfuERROR = 10;
inline constexpr std::uint8_t statusOK = 0;
inline constexpr std::uint8_t errTARGET = 1;
inline constexpr std::uint8_t errFILE = 2;
inline constexpr std::uint8_t errFIRMWARE = 10;
// The DFU file suffix at the end of every image; it is checked, never sent.
inline constexpr std::size_t kSuffixLength = 16;
// A vendor or product id of 0xFFFF in the suffix fits any device.
inline constexpr std::uint16_t kAnyId = 0xFFFF;
}  // namespace dfu

// The device an image must be meant for, as its DFU suffix names it.
struct dfu_device_ids_t {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

class DfuUpdater {
public:
    enum class stage_e : std::int32_t { Init = 0, Download = 1, FinishUpgrade = 2, Manifest = 3, Reboot = 4, Stopped = 5 };
    // What run() tells the caller.
    enum : int {
        kCallAgain = 0,
        kBusyCallAgain = 1,
        kWaitForReenumeration = 2,  // install a new transport, then call again
        kFinished = 3,              // the counters' state holds the outcome
    };
    // The time a device is given to process the end of the download.
    static constexpr std::chrono::seconds kFinishWait{6};

    // `image` is the whole file as the bundle gives it, suffix included; it must outlive
    // the updater. With `device`, the suffix must name that device. An empty member of
    // `clock` is the steady clock's.
    DfuUpdater(retry_counters_t& counters, UpdateProgress& progress, const std::vector<std::uint8_t>& image,
               std::optional<dfu_device_ids_t> device = std::nullopt, dfu_clock_t clock = dfu_clock_t::steady());

    void set_transport(std::unique_ptr<DfuTransport> transport) { transport_ = std::move(transport); }
    // Told true just before a request after which the device leaves the bus and comes back
    // (the detach into DFU mode, a reset), false when that request failed; the caller
    // expects the restart from then on, so that a device that leaves at once is kept.
    void on_restart(std::function<void(bool expected)> f) { on_restart_ = std::move(f); }
    int run();
    stage_e stage() const { return stage_; }

private:
    int check_state();
    // The wait a poll timeout the device gave earns: at most kDfuLongestPollWait.
    std::chrono::milliseconds poll_wait(std::chrono::milliseconds asked) const;
    int download_busy();
    bool image_is_valid();
    int init();
    int download();
    int finish_upgrade();
    int manifest();
    int reboot();
    // A request after which the device restarts, with the caller told before and on failure.
    result_e restarting(const std::function<result_e()>& request);

    const dfu_clock_t clock_;
    retry_counters_t& counters_;
    UpdateProgress& progress_;
    const std::vector<std::uint8_t>& image_;
    std::optional<dfu_device_ids_t> device_;
    std::unique_ptr<DfuTransport> transport_;
    std::function<void(bool)> on_restart_;
    std::uint8_t dfu_state_ = 0;
    std::uint8_t dfu_status_ = 0;
    std::uint16_t block_number_ = 0;
    std::uint64_t bytes_sent_ = 0;
    std::uint64_t bytes_left_ = 0;
    stage_e stage_ = stage_e::Init;
    bool image_checked_ = false;
    std::chrono::steady_clock::time_point start_time_{};
    // While the device answers 'download busy': since when, and the longest wait its poll
    // timeouts earned meanwhile.
    std::optional<std::chrono::steady_clock::time_point> busy_since_;
    std::chrono::milliseconds busy_longest_poll_{0};
};

}  // namespace ulvor::dci
