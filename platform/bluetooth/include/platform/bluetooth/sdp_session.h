#pragma once
// A libbluetooth SDP session whose socket is below FD_SETSIZE. libbluetooth waits for each
// answer with select(), which cannot take a descriptor at or past FD_SETSIZE, while our
// servers raise their open-file limit far beyond it and their clients may hold every low
// descriptor: a session whose socket lands that high has it moved onto one of a few low
// descriptors kept aside when the program is loaded. Every SDP search of the programs goes
// through such a session. Both calls may be made from any thread.

#include <cstdint>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

namespace ulvor::platform::bluetooth {

// How many sessions at once can have their socket moved onto a low descriptor kept aside.
inline constexpr int kSdpKeptLowDescriptors = 4;

// Connects as sdp_connect does: the session, or nullptr and errno set; EMFILE when every
// descriptor below FD_SETSIZE is taken, the kept ones by sessions not yet closed.
sdp_session_t* connect_sdp_session(const bdaddr_t& source, const bdaddr_t& target, std::uint32_t flags);

// Closes a session of connect_sdp_session as sdp_close does: 0, or -1 and errno set.
int close_sdp_session(sdp_session_t* session);

}  // namespace ulvor::platform::bluetooth
