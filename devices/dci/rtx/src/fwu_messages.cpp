#include "dci/rtx/fwu_messages.h"

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/hex_string.h"
#include "dci/rtx/rtx_byte_buffer.h"

namespace ulvor::dci {

namespace {

constexpr std::size_t max_multi_crc_entries = 255;

void skip_primitive(BufferView& view) { consume_bytes(view, 2); }

template <std::size_t N>
void read_array(BufferView& view, std::array<std::uint8_t, N>& out) {
    const BufferView bytes = consume_bytes(view, N);
    std::copy(bytes.data(), bytes.data() + N, out.begin());
}

std::uint32_t read_u32(BufferView& view) {
    std::uint32_t v = 0;
    read_u32_le(view, v);
    return v;
}

void start_fwu_message(std::vector<std::uint8_t>& payload, std::uint16_t primitive) {
    write_u16_le(payload, primitive);
}

// The head the answers about a part of the image share: device, context and address.
template <typename P>
void start_block_message(std::vector<std::uint8_t>& payload, std::uint16_t primitive,
                         typename P::devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address) {
    start_fwu_message(payload, primitive);
    P::write_devicenr(payload, devicenr);
    write_u32_le(payload, prvcontext);
    write_u32_le(payload, address);
}

}  // namespace

FwuEnableRequest::FwuEnableRequest(std::uint8_t enable, std::uint8_t mode) {
    start_fwu_message(payload, fwu_primitive::enable_req);
    write_u8(payload, enable);
    write_u8(payload, mode);
    confirm_primitive = fwu_primitive::enable_cfm;
    service = rtx_service_fwu;
}

FwuSetFeaturesRequest::FwuSetFeaturesRequest(std::uint8_t features) {
    start_fwu_message(payload, fwu_primitive::set_features_req);
    write_u8(payload, features);
    confirm_primitive = fwu_primitive::set_features_cfm;
    service = rtx_service_fwu;
}

template <typename P>
FwuUpdateRequest<P>::FwuUpdateRequest(typename P::devicenr_t devicenr, std::uint8_t available) {
    start_fwu_message(payload, fwu_primitive::update_req);
    P::write_devicenr(payload, devicenr);
    write_u8(payload, available);
    confirm_primitive = fwu_primitive::update_cfm;
    service = rtx_service_fwu;
}

template <typename P>
FwuUpdateResponse<P>::FwuUpdateResponse(typename P::devicenr_t devicenr, const std::uint8_t* date,
                                        std::uint32_t prvcontext, const std::vector<fwu_block_t>& blocks) {
    payload.reserve(2 + sizeof(devicenr) + 5 + 8 + 8 * blocks.size());
    start_fwu_message(payload, fwu_primitive::update_res);
    P::write_devicenr(payload, devicenr);
    write_bytes(payload, date, 5);
    write_u32_le(payload, prvcontext);
    write_u32_le(payload, static_cast<std::uint32_t>(blocks.size()));
    for (const auto& b : blocks) {
        write_u32_le(payload, b.address);
        write_u32_le(payload, b.length);
    }
    service = rtx_service_fwu;
}

template <typename P>
FwuGetBlockResponse<P>::FwuGetBlockResponse(typename P::devicenr_t devicenr, std::uint32_t prvcontext,
                                            std::uint32_t address, std::uint32_t size, const std::uint8_t* data) {
    payload.reserve(2 + sizeof(devicenr) + 12 + size);
    start_block_message<P>(payload, fwu_primitive::get_block_res, devicenr, prvcontext, address);
    write_u32_le(payload, size);
    write_bytes(payload, data, size);
    service = rtx_service_fwu;
}

template <typename P>
FwuGetCrcResponse<P>::FwuGetCrcResponse(typename P::devicenr_t devicenr, std::uint32_t prvcontext,
                                        std::uint32_t address, std::uint32_t size, std::uint16_t crc) {
    start_block_message<P>(payload, fwu_primitive::get_crc_res, devicenr, prvcontext, address);
    write_u32_le(payload, size);
    write_u16_le(payload, crc);
    service = rtx_service_fwu;
}

template <typename P>
FwuMultiCrcResponse<P>::FwuMultiCrcResponse(typename P::devicenr_t devicenr, std::uint32_t prvcontext,
                                            std::uint32_t address, const std::vector<fwu_crc_entry_t>& entries) {
    if (entries.size() > max_multi_crc_entries) {
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("FwuMultiCrcResponse: {} entries do not fit the one-byte count", entries.size()));
    }
    start_block_message<P>(payload, fwu_primitive::multi_crc_res, devicenr, prvcontext, address);
    write_u8(payload, static_cast<std::uint8_t>(entries.size()));
    for (const auto& e : entries) {
        write_u16_le(payload, e.size);
        write_u16_le(payload, e.crc);
    }
    service = rtx_service_fwu;
}

RsStatusType read_rs_status(BufferView& view) {
    std::uint8_t b = 0;
    read_u8(view, b);
    if (b > rs_status_max) {
        throw dci_exception(result_e::CommandIllegal, fmt::format("Invalid RsStatusType {:#x}", b));
    }
    return static_cast<RsStatusType>(b);
}

fwu_mode_e to_fwu_mode(std::uint8_t value) {
    switch (value) {
    case 0x00:
    case 0x01:
    case 0x10:
    case 0x20:
        return static_cast<fwu_mode_e>(value);
    case 77:
    case 0xFF:
        return fwu_mode_e::AFM_UNSPECIFIED;
    default:
        GlobalLogger::error("Failed to convert {:#x} to fwu_mode_e, returning AFM_UNSPECIFIED", value);
        return fwu_mode_e::AFM_UNSPECIFIED;
    }
}

namespace {

fwu_mode_e read_fwu_mode(BufferView& view) {
    std::uint8_t b = 0;
    read_u8(view, b);
    return to_fwu_mode(b);
}

// The device and image fields an update indication and a device notification share, in
// wire order.
template <typename P, typename M>
void read_device_image(BufferView& view, M& m) {
    P::read_devicenr(view, m.devicenr);
    m.deviceid = read_u32(view);
    m.targetdata = read_u32(view);
    m.fwumode = read_fwu_mode(view);
    read_array(view, m.date);
    m.range_start = read_u32(view);
    m.range_size = read_u32(view);
}

// The head the requests for a part of the image share: device, context and address.
template <typename P, typename M>
void read_block_head(BufferView& view, M& m) {
    P::read_devicenr(view, m.devicenr);
    m.prvcontext = read_u32(view);
    m.address = read_u32(view);
}

}  // namespace

RsStatusType parse_enable_cfm(BufferView view) {
    skip_primitive(view);
    return read_rs_status(view);
}

set_features_cfm_t parse_set_features_cfm(BufferView view) {
    skip_primitive(view);
    set_features_cfm_t m;
    m.status = read_rs_status(view);
    read_u8(view, m.feature);
    return m;
}

std::uint32_t parse_complete_ind(BufferView view) {
    skip_primitive(view);
    return read_u32(view);
}

template <typename P>
update_cfm_t<P> parse_update_cfm(BufferView view) {
    skip_primitive(view);
    update_cfm_t<P> m;
    P::read_devicenr(view, m.devicenr);
    m.status = read_rs_status(view);
    return m;
}

template <typename P>
update_ind_t<P> parse_update_ind(BufferView view) {
    skip_primitive(view);
    update_ind_t<P> m;
    read_device_image<P>(view, m);
    return m;
}

template <typename P>
device_notify_ind_t<P> parse_device_notify_ind(BufferView view) {
    skip_primitive(view);
    device_notify_ind_t<P> m;
    read_u8(view, m.present);
    read_device_image<P>(view, m);
    read_u16_le(view, m.extra16);
    read_u8(view, m.extra8);
    read_array(view, m.extra_bytes);
    return m;
}

template <typename P>
get_block_ind_t<P> parse_get_block_ind(BufferView view) {
    skip_primitive(view);
    get_block_ind_t<P> m;
    read_block_head<P>(view, m);
    m.size = read_u32(view);
    return m;
}

template <typename P>
get_crc_ind_t<P> parse_get_crc_ind(BufferView view) {
    return parse_get_block_ind<P>(view);
}

template <typename P>
multi_crc_ind_t<P> parse_multi_crc_ind(BufferView view) {
    skip_primitive(view);
    multi_crc_ind_t<P> m;
    read_block_head<P>(view, m);
    std::uint8_t count = 0;
    read_u8(view, count);
    m.crcsizes.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        std::uint16_t size = 0;
        read_u16_le(view, size);
        m.crcsizes.push_back(size);
    }
    return m;
}

template <typename P>
status_ind_t<P> parse_status_ind(BufferView view) {
    skip_primitive(view);
    status_ind_t<P> m;
    P::read_devicenr(view, m.devicenr);
    std::uint8_t count = 0;
    read_u8(view, count);
    m.alldevicesstatus.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i) {
        m.alldevicesstatus.push_back(read_rs_status(view));
    }
    return m;
}

template <typename P>
void FwuIncomingHandler<P>::dispatch(std::chrono::milliseconds timeout) {
    auto item = timing_->pop(*queue_, timeout);
    if (!item) {
        return;
    }
    if (const auto* code = std::get_if<result_e>(&*item)) {
        listener_->io_error(*code);
        return;
    }
    const RtxCfm message(std::move(std::get<packet_t>(*item)));
    const std::uint16_t opcode = message.opcode();
    GlobalLogger::trace("FwuIncomingHandler::dispatch: opcode: {:#x}", opcode);
    const BufferView body = message.body();
    switch (opcode) {
    case fwu_primitive::enable_cfm:
        listener_->enable_cfm(parse_enable_cfm(body));
        break;
    case fwu_primitive::device_notify_ind:
        listener_->device_notify_ind(parse_device_notify_ind<P>(body));
        break;
    case fwu_primitive::update_cfm:
        listener_->update_cfm(parse_update_cfm<P>(body));
        break;
    case fwu_primitive::update_ind:
        listener_->update_ind(parse_update_ind<P>(body));
        break;
    case fwu_primitive::get_block_ind:
        listener_->get_block_ind(parse_get_block_ind<P>(body));
        break;
    case fwu_primitive::get_crc_ind:
        listener_->get_crc_ind(parse_get_crc_ind<P>(body));
        break;
    case fwu_primitive::complete_ind:
        listener_->complete_ind(parse_complete_ind(body));
        break;
    case fwu_primitive::status_ind:
        listener_->status_ind(parse_status_ind<P>(body));
        break;
    case fwu_primitive::multi_crc_ind:
        listener_->multi_crc_ind(parse_multi_crc_ind<P>(body));
        break;
    case fwu_primitive::set_features_cfm:
        listener_->set_features_cfm(parse_set_features_cfm(body));
        break;
    case fwu_primitive::crc32_ind:
        listener_->crc32_ind(crc32_ind_t{});
        break;
    default:
        GlobalLogger::error("FwuIncomingHandler::dispatch: received unsupported package on queue: {}",
                            to_hex_string(message.bytes(), " "));
        break;
    }
}

#define ULVOR_FWU_INSTANTIATE(P)                                                \
    template class FwuUpdateRequest<P>;                                         \
    template class FwuUpdateResponse<P>;                                        \
    template class FwuGetBlockResponse<P>;                                      \
    template class FwuGetCrcResponse<P>;                                        \
    template class FwuMultiCrcResponse<P>;                                      \
    template class FwuIncomingHandler<P>;                                       \
    template update_cfm_t<P> parse_update_cfm<P>(BufferView);                   \
    template update_ind_t<P> parse_update_ind<P>(BufferView);                   \
    template device_notify_ind_t<P> parse_device_notify_ind<P>(BufferView);     \
    template get_block_ind_t<P> parse_get_block_ind<P>(BufferView);             \
    template get_crc_ind_t<P> parse_get_crc_ind<P>(BufferView);                 \
    template multi_crc_ind_t<P> parse_multi_crc_ind<P>(BufferView);             \
    template status_ind_t<P> parse_status_ind<P>(BufferView);

ULVOR_FWU_INSTANTIATE(protocol::Rtx)
ULVOR_FWU_INSTANTIATE(protocol::Trennic)

#undef ULVOR_FWU_INSTANTIATE

}  // namespace ulvor::dci
