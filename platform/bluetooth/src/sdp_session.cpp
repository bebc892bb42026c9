#include "platform/bluetooth/sdp_session.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <type_traits>

namespace ulvor::platform::bluetooth {

namespace {

// Descriptors below FD_SETSIZE taken while the program is loaded, before any client or file
// can take them, each a copy of /dev/null until a session's socket is put in its place.
// Nothing is undone on destruction: a session may still be closing on another thread while
// the program exits.
class KeptLowDescriptors {
public:
    KeptLowDescriptors() {
        // A standard descriptor the program was started without is left free: its main puts
        // /dev/null there, for writing, and no session's socket may ever stand in its place.
        const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened < 0) {
            return;
        }
        filler_ = ::fcntl(opened, F_DUPFD_CLOEXEC, kFirstKept);
        ::close(opened);
        if (filler_ < 0) {
            return;
        }
        for (slot_t& slot : slots_) {
            const int low = ::fcntl(filler_, F_DUPFD_CLOEXEC, kFirstKept);
            if (low < 0) {
                break;
            }
            if (low >= FD_SETSIZE) {
                ::close(low);
                break;
            }
            slot.descriptor = low;
        }
    }

    // The kept descriptor that now holds `socket`, whose own descriptor is closed; -1, and
    // `socket` left as it was, when none is free.
    int take(int socket) {
        const std::lock_guard lock(mutex_);
        for (slot_t& slot : slots_) {
            if (slot.descriptor >= 0 && !slot.taken && ::dup3(socket, slot.descriptor, O_CLOEXEC) >= 0) {
                slot.taken = true;
                ::close(socket);
                return slot.descriptor;
            }
        }
        return -1;
    }

    // Closes the socket a kept descriptor holds, keeping the descriptor itself: it is never
    // free for a moment another thread could take it in. False when `descriptor` is not one
    // of the kept ones in use.
    bool give_back(int descriptor) {
        const std::lock_guard lock(mutex_);
        for (slot_t& slot : slots_) {
            if (slot.taken && slot.descriptor == descriptor) {
                if (::dup3(filler_, descriptor, O_CLOEXEC) < 0) {
                    ::close(descriptor);
                    slot.descriptor = -1;
                }
                slot.taken = false;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int kFirstKept = 3;  // past standard input, output and error
    struct slot_t {
        int descriptor = -1;
        bool taken = false;
    };
    std::mutex mutex_;
    int filler_ = -1;
    std::array<slot_t, kSdpKeptLowDescriptors> slots_{};
};

static_assert(std::is_trivially_destructible_v<KeptLowDescriptors>);

// Made as the program is loaded, so the lowest descriptors are still free.
KeptLowDescriptors kept_low_descriptors;

}  // namespace

sdp_session_t* connect_sdp_session(const bdaddr_t& source, const bdaddr_t& target, std::uint32_t flags) {
    errno = 0;
    sdp_session_t* session = sdp_connect(&source, &target, flags);
    if (session == nullptr || session->sock < FD_SETSIZE) {
        return session;
    }
    const int low = kept_low_descriptors.take(session->sock);
    if (low < 0) {
        sdp_close(session);
        errno = EMFILE;
        return nullptr;
    }
    session->sock = low;
    return session;
}

int close_sdp_session(sdp_session_t* session) {
    if (session != nullptr && kept_low_descriptors.give_back(session->sock)) {
        // sdp_close then only frees the session.
        session->sock = -1;
        sdp_close(session);
        return 0;
    }
    return sdp_close(session);
}

}  // namespace ulvor::platform::bluetooth
