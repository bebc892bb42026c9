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

// Where the lock files live: $XDG_RUNTIME_DIR/ulvorlink when the session has a runtime
// folder, else /run/ulvorlink for root (a system service), else /tmp/ulvorlink-<uid>.
// Made with mode 0700 when missing.
std::filesystem::path defaultLockFolder();

// "Global_" + kProgramGuid + "_" + word + ".lock".
std::string lockFileName(std::string_view word);

// What an attempt to take a mark came to: taken (and held until the process ends), held
// already (by this or another process), or not taken for another reason, which `reason`
// then says (the folder cannot be made, is not a folder of this user that only it can
// write, or the file cannot be opened or locked).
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
