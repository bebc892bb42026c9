#pragma once
// SDP service records of a remote Bluetooth device, read directly from it with
// libbluetooth: one search for a service class connects to the device, fetches every
// matching record with all its attributes and hands them out one by one until ended.
// A lookup belongs to one thread at a time; begin_sdp_lookup may be called from any.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>

namespace ulvor::platform::bluetooth {

// One attribute value: its data element descriptor (SDP_UINT8, SDP_UINT16, ... as SDP
// writes them) and, for integers, the value (the low 64 bits of a 128-bit one; signed
// values as their two's complement bits). Other elements carry 0.
struct sdp_element_t {
    std::uint8_t descriptor = 0;
    std::uint64_t value = 0;
};

using sdp_attributes_t = std::map<std::uint16_t, sdp_element_t>;

class SdpLookup {
public:
    virtual ~SdpLookup() = default;
    // 0 and the next record's attributes; ENODATA after the last record.
    virtual int next(sdp_attributes_t& attributes) = 0;
    // Closes the connection: 0 or an errno value. Also done, unlogged, on destruction.
    virtual int end() = 0;
};

// Searches the records of a 16-bit service class on the device at `address` (most
// significant byte first): 0 and a lookup, or an errno value (EMFILE as connect_sdp_session
// gives it). Blocks while connecting.
int begin_sdp_lookup(const std::array<std::uint8_t, 6>& address, std::uint16_t service_class,
                     std::unique_ptr<SdpLookup>& lookup);

// The attributes of a record as libbluetooth holds it.
sdp_attributes_t sdp_attributes_of(const sdp_record_t& record);

}  // namespace ulvor::platform::bluetooth
