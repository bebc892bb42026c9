#pragma once
// Whether a program running as root may keep its data in a folder: only when no other user
// could change what lies there, as sshd asks of a home before it trusts a key in it. The
// folder and every folder on its way up must be root's and writable by no group and no
// other user (a root-owned sticky folder, such as /tmp, may be shared); a link on the way
// must be root's too, and is followed to its target, whose way is held to the same rule. A
// folder that is not there yet passes: the program makes it, root's. What lies inside is
// held to the same rule, every folder, file and link below it (a link of root's judged by
// the way to what it leads to and by that; write asked of folders and regular files, what
// the programs open as theirs), within a bound on entries and depth. Another user's data
// root, or a folder of theirs inside one, would let that user place links there to files of
// root's, which root would then open and write. Pure functions of the file system and the
// user database; any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvor::platform::folders {

// Why root may not keep its data in `folder` ("it belongs to u (uid 1000)", "/srv belongs to
// ...", "group or others may write it", "/srv/x is a link of u (uid 1000)", "/srv/x/Logs
// belongs to ...", ...), the folder being named "it"; none when root may.
std::optional<std::string> whyNotRootsAlone(const std::filesystem::path& folder);

// For a program running as root (effective uid 0): its line refusing the first of the known
// folders (by variable name, see known_folders.h) that root may not keep its data in,
// "<program>: will not run as root on <folder>: <why>"; none when all pass or the program
// does not run as root.
std::optional<std::string> rootDataRootRefusal(std::string_view program,
                                               const std::vector<std::string_view>& variables);

// For a program running as root: takes group and others' write from its umask, so that
// nothing it makes may be changed by another user, however it was started (a shell's umask
// 000 would leave its data root open to all, refused at its next start). Nothing for
// another user. Called once on the main thread, before other threads start.
void narrowRootsUmask();

}  // namespace ulvor::platform::folders
