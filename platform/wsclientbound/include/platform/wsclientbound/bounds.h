#pragma once
// The bounds the local websocket servers keep on each client (client_bound.h), apart from
// websocketpp, so that code of any C++ standard may name them.
#include <cstddef>

namespace ulvor::platform::wsclientbound {

// While more than this waits unsent for a client, it is read no further: its requests wait in
// the kernel's socket buffers at no cost to the server. A few of the largest answers that come
// in a row (device lists, settings lists: tens of KiB) fit below it.
inline constexpr std::size_t kReadingUnsentBytes = 256 * 1024;
// A frame that would wait beside more than this unsent (what is pushed to every client piles
// up for one that never reads) closes the client instead. The frame's own size is not counted,
// nor that of the one frame larger than kReadingUnsentBytes that goes out first: one answer of
// any size the server sends reaches a client that reads. A second such frame counts whole.
inline constexpr std::size_t kMaxUnsentBytes = 4 * 1024 * 1024;
// What the server reads of one client at a time, the size of its connections' read buffer:
// about one of the usual requests (a few hundred bytes). The event loop reads its clients in
// turns, each turn handing on what the read took, so that a crowd that pipelines thousands of
// requests at once costs another client's request about one request of each, and the rest
// waits in the kernel's socket buffers. A larger request comes over several turns.
inline constexpr std::size_t kReadTurnBytes = 512;
// A client's requests taken and not yet handled: at this the server reads no more of it until
// one is (what the read had already taken is handled too). A UI waits for each answer; one
// that pipelines is served in turns of this many.
inline constexpr std::size_t kMaxWaitingRequests = 32;
// How often a client read no further for its unsent frames is looked at again (websocketpp
// says nothing when a write ends): soon after the pause, then less often while nothing leaves,
// so that a hung client costs a few wake-ups a second.
inline constexpr long kUnsentPollMs = 10;
inline constexpr long kUnsentPollMaxMs = 250;
// A client closed for its unread frames has this long to take them and the close; then its
// TCP connection ends, as a close frame that cannot be sent would hold it for ever. As long as
// websocketpp's own time-out for a closing handshake.
inline constexpr long kUnreadCloseWaitMs = 5000;
// The reason of the 1008 close.
inline constexpr const char* kUnreadCloseReason = "answers left unread";

}  // namespace ulvor::platform::wsclientbound
