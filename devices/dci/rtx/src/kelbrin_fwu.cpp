#include "dci/rtx/kelbrin_fwu.h"

#include <algorithm>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"

namespace ulvor::dci::kelbrin {

namespace {

constexpr std::uint8_t update_available = 1;
constexpr std::uint8_t update_not_available = 0xFF;

std::string date_text(const fwu_date_t& d) {
    return fmt::format("20{:02X}{:02X}{:02X}-{:02X}:{:02X}", d[0], d[1], d[2], d[3], d[4]);
}

std::string statuses_text(const std::vector<RsStatusType>& statuses) {
    std::string text;
    for (const auto s : statuses) {
        if (!text.empty()) {
            text += ',';
        }
        text += fmt::format("0x{:x}", static_cast<unsigned>(s));
    }
    return text;
}

std::optional<update_status_e> map_rs_status(RsStatusType s) {
    switch (s) {
    case RsStatusType::ConfigurationError: return update_status_e::ConfigurationError;
    case RsStatusType::NoDevice: return update_status_e::NoDevice;
    case RsStatusType::NoResponse: return update_status_e::NoResponse;
    case RsStatusType::UpdatePending: return update_status_e::UpdatePending;
    case RsStatusType::UpdateInProgress: return update_status_e::UpdateInProgress;
    case RsStatusType::NoCapability: return update_status_e::NoCapability;
    case RsStatusType::Unknown: return update_status_e::Unknown;
    case RsStatusType::Blocked: return update_status_e::Blocked;
    default: return std::nullopt;
    }
}

}  // namespace

const char* progress_state_text(progress_state_e state) {
    switch (state) {
    case progress_state_e::Idle: return "Idle";
    case progress_state_e::Checking: return "Checking";
    case progress_state_e::Writing: return "Writing";
    case progress_state_e::Verifying: return "Verifying";
    case progress_state_e::NotApplicable: return "N/A";
    }
    return "<unknown>";
}

std::uint32_t transfer_percent(progress_state_e phase, std::uint32_t done, std::uint32_t total) {
    if (total == 0) {
        return 0;
    }
    switch (phase) {
    case progress_state_e::Checking: {
        const std::uint32_t half = done * 100 / (2 * total);
        return half >= 50 ? done * 100 / total : half;
    }
    case progress_state_e::Writing:
        return done * 100 / (2 * total);
    case progress_state_e::Verifying:
        return (total + done) * 100 / (2 * total);
    default:
        return 0;
    }
}

template <typename P>
KelbFwuType<P>::KelbFwuType(FirmwareBundle& bundle, const std::atomic<bool>& cancel,
                            std::shared_ptr<const RtxTiming> timing)
    : bundle(bundle), cancel(cancel), timing(timing ? std::move(timing) : RtxTiming::system()) {}

template <typename P>
fwu_result_t KelbFwuType<P>::update(std::shared_ptr<IRtxProtocol<P>> p, const fwu_target_t& t, on_device_t callback,
                                    std::chrono::seconds timeout) {
    target = t;
    on_device = std::move(callback);
    return run_on(std::move(p), timeout);
}

template <typename P>
fwu_result_t KelbFwuType<P>::finalize(std::shared_ptr<IRtxProtocol<P>> p, std::chrono::seconds timeout) {
    result.reset();
    completing_sent = false;
    finalizing = true;
    return run_on(std::move(p), timeout);
}

template <typename P>
fwu_result_t KelbFwuType<P>::run_on(std::shared_ptr<IRtxProtocol<P>> p, std::chrono::seconds timeout) {
    protocol = std::move(p);
    struct drop_t {
        std::shared_ptr<IRtxProtocol<P>>& protocol;
        ~drop_t() { protocol.reset(); }
    } drop{protocol};
    return run(timeout);
}

template <typename P>
void KelbFwuType<P>::checked(result_e r, const char* text) {
    if (r != result_e::Success) {
        throw dci_exception(r, text);
    }
}

template <typename P>
fwu_result_t KelbFwuType<P>::run(std::chrono::seconds timeout) {
    const auto queue = protocol->open_fwu_queue();
    struct unsubscribe_t {
        IRtxProtocol<P>& protocol;
        std::shared_ptr<broker_queue_t> queue;
        ~unsubscribe_t() { protocol.close_fwu_queue(queue); }
    } unsubscribe{*protocol, queue};
    FwuIncomingHandler<P> handler(this, queue, timing);

    try {
        features_ok = false;
        enabled = true;
        apply_mode();
        const auto deadline = timing->now() + timeout;
        while (!result) {
            if (cancel.load()) {
                set_result(result_e::UpdateCancelled, fw_update_status_e::Unknown, "Firmware update cancelled");
            } else if (timing->now() >= deadline) {
                set_result(result_e::FirmwareUpdateFailedDueTimeout, fw_update_status_e::Unknown,
                           "Firmware update timed out");
            } else {
                handler.dispatch(fwu_dispatch_wait);
                if (reenable_at && timing->now() >= *reenable_at) {
                    GlobalLogger::info("RTXFWU: Reapplying firmware update mode due to timeout");
                    apply_mode();
                    reenable_at.reset();
                }
            }
        }
    } catch (...) {
        // However the run failed, the base is not left in update mode if it can be helped;
        // a failure to switch it off is only logged and the run's own failure goes on.
        try {
            switch_off(handler);
        } catch (const std::exception& e) {
            GlobalLogger::error("RTXFWU: failed to switch firmware update mode off after a failed update: {}",
                                e.what());
        }
        throw;
    }
    try {
        switch_off(handler);
    } catch (const dci_exception& e) {
        if (result->status != fw_update_status_e::DeviceRebooted) {
            throw;
        }
        GlobalLogger::info("RTXFWU: the base station restarts after its update, its update mode ends with it ({})",
                           e.message());
    }
    return *result;
}

template <typename P>
void KelbFwuType<P>::switch_off(FwuIncomingHandler<P>& handler) {
    enabled = false;
    apply_mode();
    if (disabled_confirmed) {
        return;
    }
    const auto start = timing->now();
    while (!disabled_confirmed && timing->now() - start < fwu_disable_confirm_wait) {
        handler.dispatch(fwu_dispatch_wait);
    }
    if (!disabled_confirmed) {
        GlobalLogger::critical("RTXFWU: didn't receive updater disabled confirmation from the device");
    }
}

template <typename P>
void KelbFwuType<P>::apply_mode() {
    transfers.clear();
    if (enabled) {
        if constexpr (P::fwu_feature_handshake) {
            if (!features_ok) {
                checked(protocol->fwu_set_features(1), "RTXFWU failed to set FP feature");
            }
        } else {
            features_ok = true;
        }
        enable_pending = true;
        checked(protocol->fwu_enable(0, 0), "RTXFWU failed to change FP firmware update mode");
        reenable_at = timing->now() + fwu_enable_confirm_wait;
    } else {
        enable_pending = false;
        checked(protocol->fwu_enable(0, 0), "RTXFWU failed to change FP firmware update mode");
        reenable_at.reset();
        delete_contexts();
    }
}

template <typename P>
void KelbFwuType<P>::set_result(result_e code, fw_update_status_e status, std::string message) {
    result = fwu_result_t{code, status, std::move(message)};
}

template <typename P>
fwu_transfer_t<P>* KelbFwuType<P>::find_transfer(std::uint32_t prvcontext) {
    for (auto& t : transfers) {
        if (t.prvcontext == prvcontext) {
            return &t;
        }
    }
    return nullptr;
}

template <typename P>
fwu_transfer_t<P>* KelbFwuType<P>::transfer_with_image(const char* handler, std::uint32_t prvcontext) {
    fwu_transfer_t<P>* t = find_transfer(prvcontext);
    if (t == nullptr) {
        GlobalLogger::warning("RTXFWU: {} handler got unexpected context {:#x}", handler, prvcontext);
        return nullptr;
    }
    if (!t->context) {
        GlobalLogger::warning("RTXFWU: {} handler has no firmware file for context {:#x}", handler, prvcontext);
        return nullptr;
    }
    if (!t->blocks) {
        GlobalLogger::warning("RTXFWU: {} handler has no data blocks for context {:#x}", handler, prvcontext);
        return nullptr;
    }
    return t;
}

template <typename P>
typename KelbFwuType<P>::device_t* KelbFwuType<P>::find_device(devicenr_t devicenr) {
    for (auto& d : devices) {
        if (d.devicenr == devicenr) {
            return &d;
        }
    }
    return nullptr;
}

template <typename P>
void KelbFwuType<P>::delete_transfer(std::uint32_t prvcontext) {
    transfers.remove_if([prvcontext](const fwu_transfer_t<P>& t) { return t.prvcontext == prvcontext; });
}

template <typename P>
void KelbFwuType<P>::delete_contexts() {
    contexts.clear();
    transfers.remove_if([](const fwu_transfer_t<P>& t) { return t.context != nullptr; });
}

template <typename P>
void KelbFwuType<P>::set_features_cfm(const set_features_cfm_t& message) {
    GlobalLogger::debug("RTXFWU: set_features_cfm handler [status:{}, feature:{}]", static_cast<int>(message.status),
                        message.feature);
    if (message.status == RsStatusType::Success) {
        features_ok = true;
    }
}

template <typename P>
void KelbFwuType<P>::enable_cfm(const RsStatusType& status) {
    GlobalLogger::debug("RTXFWU: enable_cfm handler [status:{}]", static_cast<int>(status));
    if (enable_pending) {
        if constexpr (P::fwu_feature_handshake) {
            if (!features_ok) {
                reenable_at.reset();
                throw dci_exception(result_e::InvalidFirmwareUpdateMethod,
                                    "RTXFWU: API mismatch error, this application was built for 16-bit terminal IDs");
            }
        }
        enable_pending = false;
        checked(protocol->fwu_enable(1, 3), "RTXFWU failed to change FP firmware update mode");
        reenable_at = timing->now() + fwu_enable_confirm_wait;
        return;
    }
    if (!enabled) {
        disabled_confirmed = true;
    }
    reenable_at.reset();
}

template <typename P>
void KelbFwuType<P>::load_contexts() {
    std::size_t usable = 0;
    for (auto& c : contexts) {
        c->usable = c->component.type == target.component.type &&
                    (c->component.type == component_type_e::FirmwareLegacy ||
                     c->component.name == target.component.name);
        usable += c->usable ? 1 : 0;
    }
    if (usable == 0) {
        auto c = std::make_shared<firmware_context_t>();
        c->component = target.component;
        c->image = bundle.get_component(target.component);
        c->usable = c->image != nullptr;
        if (!c->image) {
            GlobalLogger::warning("RTXFWU: No firmware image supplied for component type {}", target.component.type);
        }
        contexts.push_back(std::move(c));
    }
    for (auto& c : contexts) {
        if (!c->usable) {
            continue;
        }
        if (const auto h = c->validated_header()) {
            GlobalLogger::debug("RTXFWU: Component type: {}", c->component.type);
            for (const area_e which : {area_e::lo, area_e::hi}) {
                const area_t a = read_area(*h, which);
                GlobalLogger::debug("RTXFWU: {}: DeviceId={:#x} LD=20{:#04x}{:#04x}{:#04x}-{:#04x}:{:#04x} Offset={:#x} "
                                    "Start={:#x} Size={:#x}",
                                    which == area_e::lo ? "lo" : "hi", a.device_id, a.date[0], a.date[1], a.date[2],
                                    a.date[3], a.date[4], a.offset, a.start, a.size);
            }
        }
    }
    std::vector<std::shared_ptr<firmware_context_t>> kept;
    for (auto& c : contexts) {
        if (c->usable && c->validated_header()) {
            kept.push_back(c);
        } else {
            const auto gone = c;
            transfers.remove_if([&gone](const fwu_transfer_t<P>& t) { return t.context == gone; });
        }
    }
    contexts = std::move(kept);
}

template <typename P>
void KelbFwuType<P>::device_notify_ind(const device_notify_ind_t<P>& m) {
    GlobalLogger::debug("RTXFWU: device_notify_ind handler [present:{}, devicenr:{}, deviceid:{:#x}, targetdata:{}, "
                        "fwumode:{}, date:{}, range:{:#x};{:#x}]",
                        m.present, m.devicenr, m.deviceid, m.targetdata, static_cast<unsigned>(m.fwumode),
                        date_text(m.date), m.range_start, m.range_size);
    if (!enabled) {
        GlobalLogger::warning("RTXFWU: device_notify_ind handler is disabled");
        return;
    }
    if (device_t* existing = find_device(m.devicenr); existing && (m.present == 0 || existing->deviceid != m.deviceid)) {
        existing->fwumode = 255;
        existing->main_part.status = update_status_e::NoDevice;
        existing->aux_part.status = update_status_e::Unknown;
        report_status(*existing);
        const devicenr_t gone = m.devicenr;
        devices.erase(std::remove_if(devices.begin(), devices.end(), [gone](const device_t& d) { return d.devicenr == gone; }),
                      devices.end());
    }
    if (m.present == 0) {
        return;
    }
    device_t* device = find_device(m.devicenr);
    if (device == nullptr) {
        device_t fresh;
        fresh.devicenr = m.devicenr;
        fresh.deviceid = m.deviceid;
        devices.push_back(fresh);
        device = &devices.back();
    }
    device->fwumode = static_cast<std::uint32_t>(m.fwumode);
    if (!device->own_part_is_aux()) {
        device->aux_part.status = update_status_e::Unknown;
    }
    fwu_part_t& own = device->own_part();
    if (m.date[0] != 0xFF) {
        own.date = m.date;
    }
    own.status = update_status_e::Unknown;
    device->progress = progress_state_e::Idle;
    report_status(*device);

    if (transfers.empty()) {
        load_contexts();
    }
    device = find_device(m.devicenr);
    if (device == nullptr) {
        return;
    }
    if (contexts.empty()) {
        device->own_part().status = update_status_e::NoFilesFound;
    } else {
        ++next_context;
        fwu_transfer_t<P> tentative;
        tentative.prvcontext = next_context;
        tentative.devicenr = m.devicenr;
        tentative.date = m.date;
        tentative.deviceid = m.deviceid;
        tentative.targetdata = m.targetdata;
        tentative.range_start = m.range_start;
        tentative.range_size = m.range_size;
        transfers.push_back(tentative);
        const auto s = select_area({m.deviceid, m.range_start, m.range_size, m.date},
                                   m.fwumode == fwu_mode_e::MainForced, contexts);
        transfers.back().context = s.context;
        transfers.back().area = s.area;
        device->own_part().status = s.status;
    }
    bool pending = device->own_part().status == update_status_e::UpdatePending;
    const bool counts = target.base_station ? m.devicenr == 0 : m.devicenr != 0;
    if (pending && finalizing && counts) {
        // Back from its restart with the firmware it ran before: the image it took did not
        // start, and is not offered again behind the caller's back.
        pending = false;
        GlobalLogger::error("RTXFWU: device {:#x} came back from its restart with its old firmware", m.devicenr);
        set_result(result_e::FirmwareActivationFailed, fw_update_status_e::Unknown,
                   "Device came back with its old firmware");
    }
    checked(protocol->fwu_update_request(m.devicenr, pending ? update_available : update_not_available),
            "RTXFWU failed to inform FP about update available");
    report_status(*device);
    if (!contexts.empty()) {
        delete_transfer(next_context);
    }
}

template <typename P>
void KelbFwuType<P>::reject_update(devicenr_t devicenr, const fwu_date_t& date, const char* text) {
    checked(protocol->fwu_update_response(devicenr, date.data(), 0, {}), "RTXFWU failed to send update response to FP");
    throw dci_exception(result_e::FirmwareBundleInvalid, text);
}

template <typename P>
void KelbFwuType<P>::send_completing(const fwu_transfer_t<P>& t, const std::function<result_e()>& send,
                                     const char* text) {
    // The base answers this response with the end of its update and restarts at once.
    const bool restarts = t.devicenr == 0 && target.base_station && enabled;
    if (restarts && base_restart) {
        base_restart(true);
    }
    result_e r = result_e::GenericFailure;
    try {
        r = send();
    } catch (const dci_exception& e) {
        if (!restarts || e.code() != result_e::DeviceRemoved) {
            if (restarts && base_restart) {
                base_restart(false);
            }
            throw;
        }
        r = e.code();
    }
    if (restarts && r == result_e::DeviceRemoved) {
        // It asked for this response with its image taken whole, and often restarts as it
        // takes it, before the write is done for the host.
        base_left("the base station left as it took the response that completes its transfer");
        return;
    }
    if (r != result_e::Success && restarts && base_restart) {
        base_restart(false);
    }
    checked(r, text);
    completing_sent = restarts;
}

template <typename P>
void KelbFwuType<P>::base_left(const char* how) {
    GlobalLogger::info("RTXFWU: {}: it restarts into its new firmware, waiting for its return", how);
    upload_done = true;
    set_result(result_e::Success, fw_update_status_e::DeviceRebooted, "Base station update succeeded");
}

template <typename P>
void KelbFwuType<P>::update_ind(const update_ind_t<P>& m) {
    GlobalLogger::debug("RTXFWU: update_ind handler [devicenr:{}, deviceid:{:#x}, targetdata:{}, fwumode:{}, date:{}, "
                        "range:{:#x};{:#x}]",
                        m.devicenr, m.deviceid, m.targetdata, static_cast<unsigned>(m.fwumode), date_text(m.date),
                        m.range_start, m.range_size);
    if (enabled && m.devicenr == 0) {
        reenable_at.reset();
    }
    ++next_context;
    fwu_transfer_t<P> t;
    t.prvcontext = next_context;
    t.devicenr = m.devicenr;
    t.date = m.date;
    t.deviceid = m.deviceid;
    t.targetdata = m.targetdata;
    t.range_start = m.range_start;
    t.range_size = m.range_size;
    t.progress = progress_state_e::NotApplicable;
    transfers.push_back(t);
    fwu_transfer_t<P>& transfer = transfers.back();
    const std::uint32_t context_number = transfer.prvcontext;

    const auto s = select_area({m.deviceid, m.range_start, m.range_size, m.date}, true, contexts);
    transfer.context = s.context;
    transfer.area = s.area;
    if (!s.area || !s.context) {
        delete_transfer(context_number);
        reject_update(m.devicenr, m.date, "RTXFWU unable to find any matching area");
    }
    if (!transfer.context->parse_blocks()) {
        delete_transfer(context_number);
        reject_update(m.devicenr, m.date, "RTXFWU firmware image validation failed");
    }
    const auto h = transfer.context->validated_header();
    if (!h) {
        delete_transfer(context_number);
        reject_update(m.devicenr, m.date, "RTXFWU firmware image has no matching blocks");
    }
    transfer.blocks = transfer.context->blocks(*transfer.area);
    transfer.total = 0;
    std::vector<fwu_block_t> blocks;
    blocks.reserve(transfer.blocks->size());
    for (const auto& b : *transfer.blocks) {
        transfer.total += b.length;
        blocks.push_back({b.address, b.length});
    }
    const fwu_date_t area_date = read_area(*h, *transfer.area).date;
    checked(protocol->fwu_update_response(m.devicenr, area_date.data(), context_number, blocks),
            "RTXFWU failed to send update response to FP");
}

template <typename P>
void KelbFwuType<P>::update_cfm(const update_cfm_t<P>& m) {
    GlobalLogger::debug("RTXFWU: update_cfm handler [devicenr:{}, status:{}]", m.devicenr, static_cast<int>(m.status));
    if constexpr (P::fwu_guards_base_update) {
        if (target.base_station && m.devicenr == 0 && enabled) {
            reenable_at = timing->now() + fwu_base_restart_wait;
            GlobalLogger::info("RTXFWU: re-enable timer started to prevent a base station update stall");
        }
    }
}

template <typename P>
void KelbFwuType<P>::get_block_ind(const get_block_ind_t<P>& m) {
    GlobalLogger::debug("RTXFWU: get_block_ind handler [devicenr:{}, prvcontext:{:#x}, address:{:#x}, size:{:#x}]",
                        m.devicenr, m.prvcontext, m.address, m.size);
    fwu_transfer_t<P>* t = transfer_with_image("get_block_ind", m.prvcontext);
    if (t == nullptr) {
        return;
    }
    const auto mapped = map_address(*t->context, *t->blocks, m.address, m.size);
    checked(protocol->fwu_get_block_response(t->devicenr, t->prvcontext, mapped.address, mapped.length, mapped.data),
            "RTXFWU failed to send data block response to FP");
    if (t->progress != progress_state_e::Writing) {
        t->progress = progress_state_e::Writing;
        t->done = mapped.position;
    }
    t->done += mapped.length;
    report_progress(*t);
}

template <typename P>
void KelbFwuType<P>::get_crc_ind(const get_crc_ind_t<P>& m) {
    GlobalLogger::debug("RTXFWU: get_crc_ind handler [devicenr:{}, prvcontext:{:#x}, address:{:#x}, size:{:#05x}]",
                        m.devicenr, m.prvcontext, m.address, m.size);
    fwu_transfer_t<P>* t = transfer_with_image("get_crc_ind", m.prvcontext);
    if (t == nullptr) {
        return;
    }
    const auto mapped = map_address(*t->context, *t->blocks, m.address, m.size);
    const std::uint16_t crc = image_crc16(mapped.data, mapped.length, image_crc_initial);
    if (m.address == 0 || (t->progress != progress_state_e::Checking && t->progress != progress_state_e::Verifying)) {
        if (t->progress == progress_state_e::Writing) {
            t->progress = progress_state_e::Verifying;
        } else {
            t->progress = progress_state_e::Checking;
            t->percent_reported = false;
        }
        t->done = mapped.position;
    }
    const bool completes = mapped.address == 0 && mapped.length == 0;
    const auto send = [&] {
        return protocol->fwu_get_crc_response(t->devicenr, t->prvcontext, mapped.address, mapped.length, crc);
    };
    if (completes) {
        send_completing(*t, send, "RTXFWU failed to send block crc response to FP");
    } else {
        checked(send(), "RTXFWU failed to send block crc response to FP");
    }
    t->done += mapped.length;
    if (completes) {
        t->complete = true;
    }
    report_progress(*t);
}

template <typename P>
void KelbFwuType<P>::multi_crc_ind(const multi_crc_ind_t<P>& m) {
    GlobalLogger::debug("RTXFWU: multi_crc_ind handler [devicenr:{}, prvcontext:{:#x}, address:{:#x}, #crcsizes:{}]",
                        m.devicenr, m.prvcontext, m.address, m.crcsizes.size());
    fwu_transfer_t<P>* t = transfer_with_image("multi_crc_ind", m.prvcontext);
    if (t == nullptr) {
        return;
    }
    const std::uint16_t largest =
        m.crcsizes.empty() ? 0 : *std::max_element(m.crcsizes.begin(), m.crcsizes.end());
    if (largest > fwu_max_multi_crc_size) {
        GlobalLogger::error("RTXFWU: multi_crc_ind handler data size {:#x} exceeds max {:#x}", largest,
                            fwu_max_multi_crc_size);
        return;
    }
    std::vector<fwu_crc_entry_t> entries;
    entries.reserve(m.crcsizes.size());
    std::uint32_t cursor = m.address;
    std::uint32_t start = 0;
    std::uint32_t position = 0;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < m.crcsizes.size(); ++i) {
        const auto mapped = map_address(*t->context, *t->blocks, cursor, m.crcsizes[i]);
        if (i == 0) {
            start = mapped.address;
            position = mapped.position;
        } else if (mapped.address != cursor) {
            break;
        }
        entries.push_back({static_cast<std::uint16_t>(mapped.length),
                           image_crc16(mapped.data, mapped.length, image_crc_initial)});
        cursor = mapped.address + mapped.length;
        sum += mapped.length;
    }
    if (m.address == 0 || (t->progress != progress_state_e::Checking && t->progress != progress_state_e::Verifying)) {
        t->progress = t->progress == progress_state_e::Writing ? progress_state_e::Verifying : progress_state_e::Checking;
        t->done = position;
    }
    const bool completes = start == 0 && entries.size() == 1;
    const auto send = [&] { return protocol->fwu_multi_crc_response(t->devicenr, t->prvcontext, start, entries); };
    if (completes) {
        send_completing(*t, send, "RTXFWU failed to send block multi crc response to FP");
    } else {
        checked(send(), "RTXFWU failed to send block multi crc response to FP");
    }
    t->done += sum;
    if (completes) {
        t->complete = true;
    }
    report_progress(*t);
}

template <typename P>
void KelbFwuType<P>::complete_ind(const std::uint32_t& prvcontext) {
    GlobalLogger::debug("RTXFWU: complete_ind handler [prvcontext:{:#x}]", prvcontext);
    fwu_transfer_t<P>* t = find_transfer(prvcontext);
    if (t == nullptr) {
        return;
    }
    if (enabled) {
        if (t->devicenr == 0) {
            reenable_at = timing->now() + fwu_base_restart_wait;
        }
        if (t->complete) {
            GlobalLogger::info("RTXFWU: firmware uploaded, waiting for {} to reboot",
                               t->devicenr == 0 ? "base station" : "headset");
            if (t->devicenr == 0) {
                set_result(result_e::Success, fw_update_status_e::DeviceRebooted, "Base station update succeeded");
            }
            upload_done = true;
        }
    }
    delete_transfer(prvcontext);
}

template <typename P>
void KelbFwuType<P>::status_ind(const status_ind_t<P>& m) {
    GlobalLogger::debug("RTXFWU: status_ind handler [devicenr:{}, alldevicesstatus:{}]", m.devicenr,
                        statuses_text(m.alldevicesstatus));
    for (std::size_t i = 0; i < m.alldevicesstatus.size(); ++i) {
        const auto mapped = map_rs_status(m.alldevicesstatus[i]);
        if (!mapped) {
            continue;
        }
        const auto number = static_cast<devicenr_t>(i);
        device_t* device = find_device(number);
        if (device == nullptr) {
            device_t fresh;
            fresh.devicenr = number;
            devices.push_back(fresh);
            device = &devices.back();
        }
        device->own_part().status = *mapped;
        report_status(*device);
    }
}

template <typename P>
void KelbFwuType<P>::crc32_ind(const crc32_ind_t&) {
    throw dci_exception(result_e::NotImplemented, "RTXFWU: crc32_ind handler not implemented");
}

template <typename P>
void KelbFwuType<P>::io_error(result_e code) {
    GlobalLogger::debug("RTXFWU: io error handler received input error notification: {}", code);
    reenable_at.reset();
    if (result && result->status == fw_update_status_e::DeviceRebooted) {
        return;  // the base restarts after its update; the broken link is expected
    }
    if (completing_sent && code == result_e::DeviceRemoved) {
        // Its end of the update was lost as it went: the restart that end would announce.
        base_left("the base station left after the response that completes its transfer, before its end of the "
                  "update reached the host");
        return;
    }
    throw dci_exception(code, "RTXFWU firmware update operation failed");
}

template <typename P>
void KelbFwuType<P>::report_status(device_t& device) {
    if (device.own_part_is_aux()) {
        GlobalLogger::debug("RTXFWU: EvtStatus {:#x} Aux {:#x}={}", device.devicenr,
                            static_cast<std::uint32_t>(device.aux_part.status), update_status_text(device.aux_part.status));
    } else {
        GlobalLogger::debug("RTXFWU: EvtStatus {:#x} Main {:#x}={}", device.devicenr,
                            static_cast<std::uint32_t>(device.main_part.status),
                            update_status_text(device.main_part.status));
    }
    const bool counts = target.base_station ? device.devicenr == 0 : device.devicenr != 0;
    if (!counts) {
        return;
    }
    switch (device.main_part.status) {
    case update_status_e::UpToDate:
        if (upload_done) {
            set_result(result_e::Success, fw_update_status_e::UpdatedWithoutReboot, "Device update succeeded");
        } else {
            set_result(result_e::Success, fw_update_status_e::RunningSameFirmware, "Device is running same firmware");
        }
        break;
    case update_status_e::NoFilesFound:
    case update_status_e::NoFilesMatching:
    case update_status_e::NoCapability:
    case update_status_e::ConfigurationError:
        set_result(result_e::DeviceRejectedFirmware, fw_update_status_e::Unknown, "Device failed to update");
        break;
    default:
        break;
    }
}

template <typename P>
void KelbFwuType<P>::report_progress(fwu_transfer_t<P>& t) {
    const std::uint32_t percent = transfer_percent(t.progress, t.done, t.total);
    if (t.percent_reported && t.last_percent == percent) {
        return;
    }
    t.last_percent = percent;
    t.percent_reported = true;
    device_t* device = find_device(t.devicenr);
    if (device == nullptr) {
        return;
    }
    device->progress = t.progress;
    device->percent = percent;
    GlobalLogger::trace("RTXFWU: EvtProgress {:#x} {} {:#x}={} {}%", device->devicenr,
                        device->own_part_is_aux() ? "Aux" : "Main", static_cast<std::uint32_t>(t.progress),
                        progress_state_text(t.progress), percent);
    if (on_device) {
        on_device(*device);
    }
}

template class KelbFwuType<protocol::Rtx>;
template class KelbFwuType<protocol::Trennic>;

}  // namespace ulvor::dci::kelbrin
