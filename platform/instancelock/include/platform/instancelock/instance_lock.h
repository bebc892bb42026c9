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

// Where the lock files live. For root always the machine's /run/ulvorlink (the agent
// unit's runtime folder), whatever runtime folder a login session or su hands it: every
// root copy, the service's and one started by hand, then meets the same mark. For another
// user $XDG_RUNTIME_DIR/ulvorlink when the session has a runtime folder, else
// <per-user data base>/Locks (${XDG_DATA_HOME:-$HOME/.local/share}/ulvorlink/Locks, the
// home from the user database when HOME is unset): a folder under the user's own home
// that no other user can make first, as one could in the shared /tmp. The agent's data
// root (ALLUSERSPROFILE) plays no part, so that copies of one user on other data roots
// still meet the same mark, as they would share the same devices. Made with mode 0700
// when missing, its missing parents with the default mode; a folder there that another
// user made is refused (a user with no home at all has its base in /tmp).
std::filesystem::path defaultLockFolder();

// "Global_" + kProgramGuid + "_" + word + ".lock".
std::string lockFileName(std::string_view word);

// What an attempt to take a mark came to: taken (and held until the process ends), held
// already (by this or another process), or not taken for another reason, which `reason`
// then says (the folder or its parents cannot be made, it is not a folder of this user
// that only it can write, or the file cannot be opened or locked).
enum class MarkOutcome { Taken, Held, Failed };
struct MarkAttempt {
  MarkOutcome outcome = MarkOutcome::Failed;
  std::string reason;
};
MarkAttempt take_instance_mark(std::string_view word, const std::filesystem::path& folder);

// True when the mark of this word is held already (by this or another process); false
// when this call took it, and false when it could not be taken for another reason, the
// reason then dropped. With keep the mark taken stays held until the process ends;
// without it, it is let go before the call returns.
bool is_application_running(std::string_view word, bool keep);
bool is_application_running(std::string_view word, bool keep, const std::filesystem::path& folder);

}  // namespace ulvor::platform::instancelock
