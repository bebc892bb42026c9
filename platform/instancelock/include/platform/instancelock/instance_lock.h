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
  // The machine's folder, for a copy that is not root's: while a mark of the same word is
  // held there, this copy's is held too, whoever holds its own; none when empty.
  std::filesystem::path machine;
};

// The place of the calling user's marks. Root's own is always the machine's folder,
// whatever runtime folder a login session or su hands it: every root copy, the service's
// and one started by hand, then meets the same mark. Another user's is beside its data
// root (<ALLUSERSPROFILE>/Ulvor/Locks), the folder it must be able to write anyway, whatever its
// session's runtime folder or its home: every copy of the user that works on one data
// root meets the same mark, however it was started; the machine's folder counts for it.
MarkPlace defaultMarkPlace();

// "Global_" + kProgramGuid + "_" + word + ".lock".
std::string lockFileName(std::string_view word);

// What an attempt to take a mark came to: taken (and held until the process ends), held
// already (by this or another process), or not taken for another reason, which `reason`
// then says (the folder or its parents cannot be made, it is not a folder of this user
// that only it can write, or the file cannot be opened or locked). `machines` says that
// the mark held is the machine's (root's), not this user's own. `unseen`, for a mark
// taken, says why whether the machine's mark is held could not be told, for the program
// to say so; empty when it could.
enum class MarkOutcome { Taken, Held, Failed };
struct MarkAttempt {
  MarkOutcome outcome = MarkOutcome::Failed;
  std::string reason;
  bool machines = false;
  std::string unseen;
};
// In one folder, made with mode 0700 when missing (its missing parents with the default
// mode); the machine's folder is kept at 0755. A folder there that another user made, or
// that others may write, is refused.
MarkAttempt take_instance_mark(std::string_view word, const std::filesystem::path& folder);
// In the place's folder; then held when the machine's mark of the word is held, the own
// mark let go again. A copy that cannot tell whether the machine's mark is held keeps its
// own: refusing would be wrong, as the machine's file outlives its holder.
MarkAttempt take_instance_mark(std::string_view word, const MarkPlace& place);

// Whether some process holds the mark of the word in the folder, seen from the kernel's
// table of locks (/proc/locks): for a user who may look at the file but not open it.
// Without a file there, nobody does. `unseen` says why it could not be told (the folder
// cannot be looked into, or the table cannot be read: /proc not mounted, or hidden, as in
// some containers), `held` then false.
struct MarkSeen {
  bool held = false;
  std::string unseen;
};
MarkSeen mark_held(std::string_view word, const std::filesystem::path& folder);

// True when the mark of this word is held already (by this or another process); false
// when this call took it, and false when it could not be taken for another reason, the
// reason then dropped. With keep the mark taken stays held until the process ends;
// without it, it is let go before the call returns. Without a folder, in defaultMarkPlace().
bool is_application_running(std::string_view word, bool keep);
bool is_application_running(std::string_view word, bool keep, const std::filesystem::path& folder);

}  // namespace ulvor::platform::instancelock
