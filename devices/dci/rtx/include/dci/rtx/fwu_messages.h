#pragma once
// The firmware-update messages between the host and the update service of a DECT module
// (0x4F00 to 0x4F14, service byte 1, little endian), in both dialects of the protocol
// (`P`: protocol::Rtx or protocol::Trennic, which differ only in the width of the device
// number): the requests and responses the host sends, the records of what the module
// sends, their parsers, and the dispatcher that hands each received message from the
// update queue to a listener. Device number 0 is the base itself, headsets count from 1.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dci/common/buffer_view.h"
#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_eap.h"
#include "dci/rtx/rtx_protocol_traits.h"
#include "dci/rtx/rtx_timing.h"

namespace ulvor::dci {

namespace fwu_primitive {
inline constexpr std::uint16_t enable_req = 0x4F00;
inline constexpr std::uint16_t enable_cfm = 0x4F01;
inline constexpr std::uint16_t device_notify_ind = 0x4F02;
inline constexpr std::uint16_t update_req = 0x4F03;
inline constexpr std::uint16_t update_cfm = 0x4F04;
inline constexpr std::uint16_t update_ind = 0x4F05;
inline constexpr std::uint16_t update_res = 0x4F06;
inline constexpr std::uint16_t get_block_ind = 0x4F07;
inline constexpr std::uint16_t get_block_res = 0x4F08;
inline constexpr std::uint16_t get_crc_ind = 0x4F09;
inline constexpr std::uint16_t get_crc_res = 0x4F0A;
inline constexpr std::uint16_t complete_ind = 0x4F0B;
inline constexpr std::uint16_t status_ind = 0x4F0C;
inline constexpr std::uint16_t multi_crc_ind = 0x4F0D;
inline constexpr std::uint16_t multi_crc_res = 0x4F0E;
inline constexpr std::uint16_t set_features_req = 0x4F10;
inline constexpr std::uint16_t set_features_cfm = 0x4F11;
inline constexpr std::uint16_t crc32_ind = 0x4F14;
}  // namespace fwu_primitive

// The module's status byte, 0 to 51; the named values are those the update engine acts on.
enum class RsStatusType : std::uint8_t {
    Success = 0,
    ConfigurationError = 2,
    NoDevice = 9,
    NoResponse = 12,
    UpdatePending = 17,
    UpdateInProgress = 18,
    NoCapability = 30,
    Unknown = 36,
    Blocked = 37,
};
inline constexpr std::uint8_t rs_status_max = 51;

// Which firmware part of a device an indication concerns: 0x10 and 0x20 the aux part, 0 and
// 1 the main part (0 asks for the image whatever its date).
enum class fwu_mode_e : std::uint8_t {
    MainForced = 0x00,
    Main = 0x01,
    Aux10 = 0x10,
    Aux20 = 0x20,
    AFM_UNSPECIFIED = 0xFF,
};

// A link date: year (two digits), month, day, hour, minute, each two decimal digits shown
// as hex digits; a first byte of 0xFF gives no date.
using fwu_date_t = std::array<std::uint8_t, 5>;

struct fwu_block_t {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};
struct fwu_crc_entry_t {
    std::uint16_t size = 0;
    std::uint16_t crc = 0;
};

// Host to module.

class FwuEnableRequest : public RtxEapMessage {
public:
    FwuEnableRequest(std::uint8_t enable, std::uint8_t mode);
};

class FwuSetFeaturesRequest : public RtxEapMessage {
public:
    explicit FwuSetFeaturesRequest(std::uint8_t features);
};

template <typename P>
class FwuUpdateRequest : public RtxEapMessage {
public:
    FwuUpdateRequest(typename P::devicenr_t devicenr, std::uint8_t available);
};

template <typename P>
class FwuUpdateResponse : public RtxEapMessage {
public:
    // A `prvcontext` of 0 rejects the update.
    FwuUpdateResponse(typename P::devicenr_t devicenr, const std::uint8_t* date, std::uint32_t prvcontext,
                      const std::vector<fwu_block_t>& blocks);
};

template <typename P>
class FwuGetBlockResponse : public RtxEapMessage {
public:
    FwuGetBlockResponse(typename P::devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                        std::uint32_t size, const std::uint8_t* data);
};

template <typename P>
class FwuGetCrcResponse : public RtxEapMessage {
public:
    FwuGetCrcResponse(typename P::devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                      std::uint32_t size, std::uint16_t crc);
};

template <typename P>
class FwuMultiCrcResponse : public RtxEapMessage {
public:
    // At most 255 entries (the count is one byte); more throws dci_exception InvalidParameter.
    FwuMultiCrcResponse(typename P::devicenr_t devicenr, std::uint32_t prvcontext, std::uint32_t address,
                        const std::vector<fwu_crc_entry_t>& entries);
};

// Module to host.

struct set_features_cfm_t {
    RsStatusType status = RsStatusType::Success;
    std::uint8_t feature = 0;
};

template <typename P>
struct update_cfm_t {
    typename P::devicenr_t devicenr = 0;
    RsStatusType status = RsStatusType::Success;
};

template <typename P>
struct update_ind_t {
    typename P::devicenr_t devicenr = 0;
    std::uint32_t deviceid = 0;
    std::uint32_t targetdata = 0;
    fwu_mode_e fwumode = fwu_mode_e::AFM_UNSPECIFIED;
    fwu_date_t date{};
    std::uint32_t range_start = 0;
    std::uint32_t range_size = 0;
};

template <typename P>
struct device_notify_ind_t {
    std::uint8_t present = 0;
    typename P::devicenr_t devicenr = 0;
    std::uint32_t deviceid = 0;
    std::uint32_t targetdata = 0;
    fwu_mode_e fwumode = fwu_mode_e::AFM_UNSPECIFIED;
    fwu_date_t date{};
    std::uint32_t range_start = 0;
    std::uint32_t range_size = 0;
    std::uint16_t extra16 = 0;
    std::uint8_t extra8 = 0;
    std::array<std::uint8_t, 15> extra_bytes{};
};

template <typename P>
struct get_block_ind_t {
    typename P::devicenr_t devicenr = 0;
    std::uint32_t prvcontext = 0;
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

template <typename P>
using get_crc_ind_t = get_block_ind_t<P>;

template <typename P>
struct multi_crc_ind_t {
    typename P::devicenr_t devicenr = 0;
    std::uint32_t prvcontext = 0;
    std::uint32_t address = 0;
    std::vector<std::uint16_t> crcsizes;
};

template <typename P>
struct status_ind_t {
    typename P::devicenr_t devicenr = 0;
    std::vector<RsStatusType> alldevicesstatus;
};

struct crc32_ind_t {};

// Readers of one field; a status above 51 throws dci_exception CommandIllegal.
RsStatusType read_rs_status(BufferView& view);
fwu_mode_e to_fwu_mode(std::uint8_t value);

// Each takes the view from the primitive on and reads the fields in wire order; too few
// bytes throw dci_exception CommandInvalidPacket, bytes after the last field are ignored.
RsStatusType parse_enable_cfm(BufferView view);
set_features_cfm_t parse_set_features_cfm(BufferView view);
std::uint32_t parse_complete_ind(BufferView view);
template <typename P>
update_cfm_t<P> parse_update_cfm(BufferView view);
template <typename P>
update_ind_t<P> parse_update_ind(BufferView view);
template <typename P>
device_notify_ind_t<P> parse_device_notify_ind(BufferView view);
template <typename P>
get_block_ind_t<P> parse_get_block_ind(BufferView view);
template <typename P>
get_crc_ind_t<P> parse_get_crc_ind(BufferView view);
template <typename P>
multi_crc_ind_t<P> parse_multi_crc_ind(BufferView view);
template <typename P>
status_ind_t<P> parse_status_ind(BufferView view);

template <typename P>
class IFwuIncomingListener {
public:
    virtual ~IFwuIncomingListener() = default;
    virtual void set_features_cfm(const set_features_cfm_t& message) = 0;
    virtual void complete_ind(const std::uint32_t& prvcontext) = 0;
    virtual void status_ind(const status_ind_t<P>& message) = 0;
    virtual void get_block_ind(const get_block_ind_t<P>& message) = 0;
    virtual void crc32_ind(const crc32_ind_t& message) = 0;
    virtual void multi_crc_ind(const multi_crc_ind_t<P>& message) = 0;
    virtual void get_crc_ind(const get_crc_ind_t<P>& message) = 0;
    virtual void update_cfm(const update_cfm_t<P>& message) = 0;
    virtual void update_ind(const update_ind_t<P>& message) = 0;
    virtual void device_notify_ind(const device_notify_ind_t<P>& message) = 0;
    virtual void enable_cfm(const RsStatusType& status) = 0;
    // The queue gave an input error in place of a message.
    virtual void io_error(result_e code) = 0;
};

// Hands one item of the update queue at a time to the listener, on the caller's thread.
// Parse errors and whatever a listener throws leave dispatch.
template <typename P>
class FwuIncomingHandler {
public:
    // `timing` measures the waits (tests hand in a clock of their own).
    FwuIncomingHandler(IFwuIncomingListener<P>* listener, std::shared_ptr<broker_queue_t> queue,
                       std::shared_ptr<const RtxTiming> timing = RtxTiming::system())
        : listener_(listener), queue_(std::move(queue)), timing_(std::move(timing)) {}

    // At most one item, waiting up to `timeout` for it.
    void dispatch(std::chrono::milliseconds timeout);

private:
    IFwuIncomingListener<P>* listener_;
    std::shared_ptr<broker_queue_t> queue_;
    std::shared_ptr<const RtxTiming> timing_;
};

}  // namespace ulvor::dci
