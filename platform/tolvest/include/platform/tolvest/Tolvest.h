#pragma once
// The Skype for Business bridge library as the adapter loads it: a shared library of
// that file name in the SDK's installation folder, with four procedures of C linkage
// that the adapter looks up by name. Texts are NUL-terminated byte strings. The bridge
// calls both callbacks on threads of its own; what they are given lives only for the
// call.

namespace ulvor::platform::tolvest {

inline constexpr char kLibraryFileName[] = "libTolvest.so";

// The procedures' names, as looked up in the library.
inline constexpr char kInit[] = "init";
inline constexpr char kStartUpLync[] = "StartUpLync";
inline constexpr char kGetClientCurrentState[] = "GetClientCurrentState";
inline constexpr char kPublishStatusChangeRequest[] = "publishStatusChangerequest";

extern "C" {
// Status reports: the client's state text, the name of the audio device it uses.
typedef void (*StatusCallback)(const char* state, const char* device);
// Sign-in reports: "SignedIn", "SignedOut" or "Invalid".
typedef void (*StartCallback)(const char* message);

// Attaches to the client and keeps the status callback; nonzero when attached.
typedef unsigned char (*InitProcedure)(StatusCallback callback);
// Starts the client's sign-in watch and keeps the start callback.
typedef void (*StartUpLyncProcedure)(StartCallback callback);
// The client's current state text; never null, valid until the same thread calls again.
typedef const char* (*GetClientCurrentStateProcedure)(void);
// Asks the client to publish that state as the user's presence.
typedef void (*PublishStatusChangeRequestProcedure)(const char* state);
}

}  // namespace ulvor::platform::tolvest
