/*
 * Connects to the device, fetches the matching records in one search and wraps session and records
 * in a lookup object that hands them out one at a time. After the search nothing more is asked of
 * the device: next() only walks the list already in memory and converts each record into a plain
 * map. Sessions are opened and closed through the calls of sdp_session.h, because a plain
 * sdp_close would give away a low descriptor kept for reuse.
 */
#include "platform/bluetooth/sdp_client.h"

#include "platform/bluetooth/sdp_session.h"

#include <bluetooth/sdp_lib.h>
#include <endian.h>

#include <algorithm>
#include <cerrno>

namespace ulvor::platform::bluetooth {

namespace {

// libbluetooth keeps a 128-bit integer in host byte order.
std::uint64_t low_64_bits(const uint128_t& v) {
    // On a little-endian host data[0] is the least significant byte, so the loop goes from data[7]
    // down: with data[1] = 1, data[0] = 2 and the rest zero the result is 0x0102.
    std::uint64_t out = 0;
    for (int i = 7; i >= 0; --i) {
#if __BYTE_ORDER == __LITTLE_ENDIAN
        out = (out << 8) | v.data[i];
#else
        out = (out << 8) | v.data[15 - (7 - i)];
#endif
    }
    return out;
}

// The descriptor selects which member of the union is valid, so no other may be read. Texts, UUIDs
// and sequences keep value 0; only the descriptor tells them from an integer that is zero.
sdp_element_t element_of(const sdp_data_t& d) {
    sdp_element_t e;
    e.descriptor = d.dtd;
    switch (d.dtd) {
    case SDP_UINT8:
        e.value = d.val.uint8;
        break;
    case SDP_UINT16:
        e.value = d.val.uint16;
        break;
    case SDP_UINT32:
        e.value = d.val.uint32;
        break;
    case SDP_UINT64:
        e.value = d.val.uint64;
        break;
    case SDP_UINT128:
        e.value = low_64_bits(d.val.uint128);
        break;
    case SDP_INT8:
        // Widened as signed first, so the sign fills the upper bits: -2 becomes
        // 0xFFFFFFFFFFFFFFFE, not 0xFE.
        e.value = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.val.int8));
        break;
    case SDP_INT16:
        e.value = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.val.int16));
        break;
    case SDP_INT32:
        e.value = static_cast<std::uint64_t>(static_cast<std::int64_t>(d.val.int32));
        break;
    case SDP_INT64:
        e.value = static_cast<std::uint64_t>(d.val.int64);
        break;
    case SDP_INT128:
        e.value = low_64_bits(d.val.int128);
        break;
    default:
        break;
    }
    return e;
}

// Owns the session and the record list; the cursor only points into that list and must be cleared
// along with it.
class LibbluetoothLookup final : public SdpLookup {
public:
    LibbluetoothLookup(sdp_session_t* session, sdp_list_t* records)
        : session_(session), records_(records), cursor_(records) {}
    ~LibbluetoothLookup() override { end(); }
    LibbluetoothLookup(const LibbluetoothLookup&) = delete;
    LibbluetoothLookup& operator=(const LibbluetoothLookup&) = delete;

    // The attributes are copied out, so they stay usable after end(). Once ended, the cursor is
    // null and this gives ENODATA.
    int next(sdp_attributes_t& attributes) override {
        if (cursor_ == nullptr) {
            return ENODATA;
        }
        attributes = sdp_attributes_of(*static_cast<const sdp_record_t*>(cursor_->data));
        cursor_ = cursor_->next;
        return 0;
    }

    // May be called more than once: what has been released is set to null, so a second call, such
    // as the destructor's, does nothing and returns 0.
    int end() override {
        if (records_ != nullptr) {
            sdp_list_free(records_, reinterpret_cast<sdp_free_func_t>(sdp_record_free));
            records_ = nullptr;
            cursor_ = nullptr;
        }
        if (session_ == nullptr) {
            return 0;
        }
        const int closed = close_sdp_session(session_);
        session_ = nullptr;
        // EIO stands in when errno is 0, so that a failed close cannot be taken for success.
        return closed < 0 ? (errno != 0 ? errno : EIO) : 0;
    }

private:
    sdp_session_t* session_;
    sdp_list_t* records_;
    sdp_list_t* cursor_;
};

}  // namespace

// Takes the top-level attributes only and does not descend into sequences. If an id occurs twice,
// the later one replaces the earlier.
sdp_attributes_t sdp_attributes_of(const sdp_record_t& record) {
    sdp_attributes_t attributes;
    for (const sdp_list_t* a = record.attrlist; a != nullptr; a = a->next) {
        const auto* d = static_cast<const sdp_data_t*>(a->data);
        if (d != nullptr) {
            attributes[d->attrId] = element_of(*d);
        }
    }
    return attributes;
}

int begin_sdp_lookup(const std::array<std::uint8_t, 6>& address, std::uint16_t service_class,
                     std::unique_ptr<SdpLookup>& lookup) {
    // The zero address as source leaves the choice of the local adapter to the system.
    bdaddr_t any{};
    bdaddr_t target{};
    // bdaddr_t holds the least significant byte first.
    std::reverse_copy(address.begin(), address.end(), target.b);
    errno = 0;
    sdp_session_t* session = connect_sdp_session(any, target, SDP_RETRY_IF_BUSY);
    if (session == nullptr) {
        return errno != 0 ? errno : EHOSTDOWN;
    }
    uuid_t uuid;
    sdp_uuid16_create(&uuid, service_class);
    // The upper 16 bits are the first attribute id and the lower 16 the last, so this asks for
    // 0x0000 to 0xFFFF, which is all of them.
    std::uint32_t range = 0x0000FFFF;
    sdp_list_t* search = sdp_list_append(nullptr, &uuid);
    sdp_list_t* attributes = sdp_list_append(nullptr, &range);
    sdp_list_t* records = nullptr;
    errno = 0;
    const int searched = sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes, &records);
    // Saved before the cleanup below, which may change errno.
    const int search_error = errno != 0 ? errno : EIO;
    // The lists point at `uuid` and `range` on the stack, so only the list nodes are freed.
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    if (searched < 0) {
        // No lookup exists yet to own the records and the session, so both are released here.
        sdp_list_free(records, reinterpret_cast<sdp_free_func_t>(sdp_record_free));
        close_sdp_session(session);
        return search_error;
    }
    // From here on the lookup owns both. A search without matches is a success too, and the first
    // next() then gives ENODATA.
    lookup = std::make_unique<LibbluetoothLookup>(session, records);
    return 0;
}

}  // namespace ulvor::platform::bluetooth
