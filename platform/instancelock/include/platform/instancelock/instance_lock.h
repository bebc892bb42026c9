#pragma once
// The machine-wide single-instance mark of the product's programs: in place of a named
// global mutex, a lock file held with flock(2) in a folder that only its owner can write,
// so another user can't create the file first and keep a copy of the program from
// running. Any thread may call it.
#include <filesystem>
#include <string>
#include <string_view>

namespace ulvor::platform::instancelock {

// The fixed GUID of the product's programs; every single-instance mark is named after it.
inline constexpr const char* kProgramGuid = "16abedfe-2fbf-414e-8a4b-31d3962352de";

// The machine's folder of marks, root's: /run/ulvorlink, the agent unit's runtime folder,
// which the unit keeps when the service stops (RuntimeDirectoryPreserve=yes), so that a
// failed start's stop never takes away the mark of a copy started by hand. Mode 0755:
// every user may look at the marks there (to see that the machine's copy runs), none may
// make or open one (the files are root's, mode 0600), so no user can hold the mark first.
inline constexpr const char* kMachineFolder = "/run/ulvorlink";

// Where a program takes its mark, and which other mark also counts as held.
struct MarkPlace {
  // The folder of this copy's own mark.
  std::filesystem::path folder;
  // Where the mark is taken instead when `folder` or its parents cannot be made (a user
  // whose home is missing or read-only); none when empty.
  std::filesystem::path fallback;
  // The machine's folder, for a copy that is not root's: while a mark of the same word is
  // held there, this copy's is held too, whoever holds its own; none when empty.
  std::filesystem::path machine;
};

// The place of the calling user's marks. Root's own is always the machine's folder,
// whatever runtime folder a login session or su hands it: every root copy, the service's
// and one started by hand, then meets the same mark. Another user's is
// $XDG_RUNTIME_DIR/ulvorlink when the session has a runtime folder, else <per-user data
// base>/Locks (${XDG_DATA_HOME:-$HOME/.local/share}/ulvorlink/Locks, the home from the user
// database when HOME is unset): folders no other user can make first, as one could in the
// shared /tmp. Its fallback is <ALLUSERSPROFILE>/Ulvor/Locks, under the data root the
// program must be able to write anyway; the machine's folder counts for it. An XDG
// variable with a relative value counts as unset.
MarkPlace defaultMarkPlace();

// "Global_" + kProgramGuid + "_" + word + ".lock".
std::string lockFileName(std::string_view word);

// What an attempt to take a mark came to: taken (and held until the process ends), held
// already (by this or another process), or not taken for another reason, which `reason`
// then says (the folder or its parents cannot be made, it is not a folder of this user
// that only it can write, or the file cannot be opened or locked). `machines` says that
// the mark held is the machine's (root's), not this user's own.
enum class MarkOutcome { Taken, Held, Failed };
struct MarkAttempt {
  MarkOutcome outcome = MarkOutcome::Failed;
  std::string reason;
  bool machines = false;
};
// In one folder, made with mode 0700 when missing (its missing parents with the default
// mode); the machine's folder is kept at 0755. A folder there that another user made, or
// that others may write, is refused.
MarkAttempt take_instance_mark(std::string_view word, const std::filesystem::path& folder);
// In the place: its folder, or its fallback when the folder cannot be made (a folder that
// is there but not safe is refused, not passed over); then held when the machine's mark
// of the word is held, the own mark let go again.
MarkAttempt take_instance_mark(std::string_view word, const MarkPlace& place);

// Whether some process holds the mark of the word in the folder, seen from the kernel's
// table of locks (/proc/locks): for a user who may look at the file but not open it.
bool mark_held(std::string_view word, const std::filesystem::path& folder);

// True when the mark of this word is held already (by this or another process); false
// when this call took it, and false when it could not be taken for another reason, the
// reason then dropped. With keep the mark taken stays held until the process ends;
// without it, it is let go before the call returns. Without a folder, in defaultMarkPlace().
bool is_application_running(std::string_view word, bool keep);
bool is_application_running(std::string_view word, bool keep, const std::filesystem::path& folder);

}  // namespace ulvor::platform::instancelock
