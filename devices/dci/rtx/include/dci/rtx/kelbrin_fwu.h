#pragma once
// The DECT firmware-update engine: switches a base into firmware-update mode, learns from
// the base which devices it has and what they run, offers an update where the image holds
// a build that fits, and serves the image as the device asks for blocks and CRCs, until
// the device reports the outcome, the caller cancels or the time runs out. However the run
// ends, it tries to switch the update mode off again. One engine serves one update and
// its optional final phase; the whole run executes on the caller's thread, where the
// update queue's messages are dispatched to it. `P` is the protocol dialect; the Trennic
// base station runs the same engine in its dialect.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/device_enums.h"
#include "dci/rtx/fwu_messages.h"
#include "dci/rtx/kelbrin_image.h"
#include "dci/rtx/rtx_protocol.h"
#include "dci/rtx/rtx_timing.h"
#include "dci/update/firmware_bundle.h"

namespace ulvor::dci::kelbrin {

// The engine's timers: an enable step's confirm, a base's restart after its update, the
// wait for the disable confirm, and one wait on the update queue.
inline constexpr std::chrono::milliseconds fwu_enable_confirm_wait{4000};
inline constexpr std::chrono::milliseconds fwu_base_restart_wait{16000};
inline constexpr std::chrono::milliseconds fwu_disable_confirm_wait{3000};
inline constexpr std::chrono::milliseconds fwu_dispatch_wait{1000};
// The largest size one multi-CRC entry may ask for.
inline constexpr std::uint32_t fwu_max_multi_crc_size = 0x4000;

struct fwu_target_t {
    // The base itself (device 0), else its headsets.
    bool base_station = false;
    component_t component;
};

struct fwu_result_t {
    result_e code = result_e::Success;
    fw_update_status_e status = fw_update_status_e::Unknown;
    std::string message;
};

enum class progress_state_e : std::uint32_t {
    Idle = 0,
    Checking = 1,
    Writing = 2,
    Verifying = 3,
    NotApplicable = 4,
};
const char* progress_state_text(progress_state_e state);

struct fwu_part_t {
    fwu_date_t date{};
    update_status_e status = update_status_e::Unknown;
};

template <typename P>
struct KelbFwuDeviceType {
    typename P::devicenr_t devicenr = 0;
    std::uint32_t deviceid = 0;
    std::uint32_t fwumode = 255;
    fwu_part_t main_part;
    fwu_part_t aux_part;
    progress_state_e progress = progress_state_e::Idle;
    std::uint32_t percent = 0;

    // The part the device's mode addresses.
    bool own_part_is_aux() const { return fwumode != 255 && (fwumode & 0x30) != 0; }
    fwu_part_t& own_part() { return own_part_is_aux() ? aux_part : main_part; }
};

template <typename P>
struct fwu_transfer_t {
    std::uint32_t prvcontext = 0;
    typename P::devicenr_t devicenr = 0;
    fwu_date_t date{};
    std::uint32_t deviceid = 0;
    std::uint32_t targetdata = 0;
    std::uint32_t range_start = 0;
    std::uint32_t range_size = 0;
    std::shared_ptr<firmware_context_t> context;
    std::optional<area_e> area;
    std::optional<block_list_t> blocks;
    bool complete = false;
    progress_state_e progress = progress_state_e::NotApplicable;
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    std::uint32_t last_percent = 0;
    bool percent_reported = false;
};

// The percent of a transfer's phase: checking and writing fill 0..50, verifying 50..100;
// a transfer without bytes shows 0.
std::uint32_t transfer_percent(progress_state_e phase, std::uint32_t done, std::uint32_t total);

template <typename P>
class KelbFwuType : public IFwuIncomingListener<P> {
public:
    using devicenr_t = typename P::devicenr_t;
    using device_t = KelbFwuDeviceType<P>;
    using on_device_t = std::function<void(const device_t&)>;

    KelbFwuType(FirmwareBundle& bundle, const std::atomic<bool>& cancel,
                std::shared_ptr<const RtxTiming> timing = RtxTiming::system());

    // Told true just before the exchange whose answer may be the base's last before it
    // restarts into its new firmware (the response that completes the base's transfer: the
    // base reports the end and restarts), and false when that exchange failed otherwise than
    // by the base leaving the bus. The caller expects the restart from then on, so that a
    // base that leaves the bus at once, before or after its end of the update reaches the
    // host, is kept for its return. Set before update().
    void on_base_restart(std::function<void(bool expected)> f) { base_restart = std::move(f); }

    // Runs the update; dci_exception for failed sends, rejected updates, malformed
    // messages and input errors, after the update mode was switched off again. A base that
    // has reported the end of its update may have left the bus already: switching the mode
    // off then fails, which is no failure of the update.
    fwu_result_t update(std::shared_ptr<IRtxProtocol<P>> protocol, const fwu_target_t& target, on_device_t on_device,
                        std::chrono::seconds timeout);
    // The final phase after the base restarted, for the target of the earlier update: the
    // target back with the firmware it ran before fails it (FirmwareActivationFailed).
    fwu_result_t finalize(std::shared_ptr<IRtxProtocol<P>> protocol, std::chrono::seconds timeout);

    void set_features_cfm(const set_features_cfm_t& message) override;
    void complete_ind(const std::uint32_t& prvcontext) override;
    void status_ind(const status_ind_t<P>& message) override;
    void get_block_ind(const get_block_ind_t<P>& message) override;
    void crc32_ind(const crc32_ind_t& message) override;
    void multi_crc_ind(const multi_crc_ind_t<P>& message) override;
    void get_crc_ind(const get_crc_ind_t<P>& message) override;
    void update_cfm(const update_cfm_t<P>& message) override;
    void update_ind(const update_ind_t<P>& message) override;
    void device_notify_ind(const device_notify_ind_t<P>& message) override;
    void enable_cfm(const RsStatusType& status) override;
    void io_error(result_e code) override;

    const std::vector<device_t>& get_devices() const { return devices; }

protected:
    // Runs on `p`, which is dropped again when the run ends however it ends.
    fwu_result_t run_on(std::shared_ptr<IRtxProtocol<P>> p, std::chrono::seconds timeout);
    fwu_result_t run(std::chrono::seconds timeout);
    void apply_mode();
    void load_contexts();
    void report_status(device_t& device);
    void report_progress(fwu_transfer_t<P>& transfer);
    void set_result(result_e code, fw_update_status_e status, std::string message);
    // Switches the mode off and waits for the confirm; the caller decides about failures.
    void switch_off(FwuIncomingHandler<P>& handler);
    fwu_transfer_t<P>* find_transfer(std::uint32_t prvcontext);
    // The transfer of a request for image data, with its file and blocks; nullptr (the
    // request logged as a warning under the `handler` name) without them.
    fwu_transfer_t<P>* transfer_with_image(const char* handler, std::uint32_t prvcontext);
    device_t* find_device(devicenr_t devicenr);
    void delete_transfer(std::uint32_t prvcontext);
    void delete_contexts();
    // A send that throws dci_exception with its code and `text` when it fails.
    static void checked(result_e r, const char* text);
    void reject_update(devicenr_t devicenr, const fwu_date_t& date, const char* text);
    // Sends the response that completes a transfer; a base's restart is expected before it.
    // A base that leaves the bus as it takes that response, the write failing as it goes,
    // has restarted as asked.
    void send_completing(const fwu_transfer_t<P>& t, const std::function<result_e()>& send, const char* text);
    // The base left at the restart that ends its update (`how`): its update is done, and
    // what it runs when it is back tells how it went.
    void base_left(const char* how);

    on_device_t on_device;
    std::function<void(bool)> base_restart;
    bool enabled = false;
    bool enable_pending = false;
    bool features_ok = false;
    std::uint32_t next_context = 0;
    fwu_target_t target;
    std::vector<std::shared_ptr<firmware_context_t>> contexts;
    std::vector<device_t> devices;
    std::list<fwu_transfer_t<P>> transfers;
    std::optional<RtxTiming::time_point> reenable_at;
    std::shared_ptr<IRtxProtocol<P>> protocol;
    FirmwareBundle& bundle;
    const std::atomic<bool>& cancel;
    std::optional<fwu_result_t> result;
    bool upload_done = false;
    // The response that completes the base's own transfer went out: a base that leaves the
    // bus from then on, before its end of the update reaches the host, restarts as asked.
    bool completing_sent = false;
    // The final phase runs: the target back with the firmware it ran before has failed.
    bool finalizing = false;
    bool disabled_confirmed = false;
    const std::shared_ptr<const RtxTiming> timing;
};

extern template class KelbFwuType<protocol::Rtx>;
extern template class KelbFwuType<protocol::Trennic>;

}  // namespace ulvor::dci::kelbrin
