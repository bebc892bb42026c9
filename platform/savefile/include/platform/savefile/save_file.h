#pragma once
// Saving a file whole so that neither a reader nor a power cut ever sees half of it: the
// content goes to a temporary file beside the target, which is fsync'd, renamed over the
// target, and the folder is fsync'd so that the rename itself is on disk. Files and
// folders that hold a user's details or a peer's raw input are kept to their owner
// (0600 files, 0700 folders) whatever the umask. Any thread may call these; two saves of
// one file from two threads or processes each leave one whole content.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/savefile/file_ops.h"

namespace ulvor::platform::savefile {

// Modes of the files and folders only their owner may read.
inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;
// The mode of a saved file that every local user may read (settings with nothing private).
inline constexpr mode_t kSharedFileMode = 0644;

// Writes content to path through "<name>.tmp.<pid>.<n>" beside it and gives the file
// mode, exactly (no umask). The folder must exist. Raises std::system_error with the
// failing call's error; the temporary file is then removed and path left as it was.
void saveAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode,
                    FileOps& ops = systemFileOps());

// For a writer that streams into a file of its own and renames it: fsync's the file, and
// fsync's a folder after a rename into it. Raise std::system_error.
void syncFile(const std::filesystem::path& file);
void syncFolder(const std::filesystem::path& folder);

// Removes the temporary files an interrupted save of path left beside it: those whose
// process has ended (a live process's save in progress is left alone), and the
// "<name>.tmp" of earlier versions. Errors are dropped.
void removeStaleTemporaries(const std::filesystem::path& path);
// The same for every file's temporaries in folder.
void removeStaleTemporariesIn(const std::filesystem::path& folder);

// Creates folder with mode 0700 (its missing parents as create_directories does: they
// may hold what others read), and takes every bit beyond 0700 from folder when it exists
// with wider modes. Errors are dropped; a following save reports what it cannot do.
void makePrivateFolder(const std::filesystem::path& folder);

// Takes every bit beyond 0600 from an existing regular file; a missing file is left missing,
// and anything else in its place (a folder, a FIFO, a link) as it is.
void tightenPrivateFile(const std::filesystem::path& file);

// Creates file empty with mode 0600 when missing (for a writer that opens it itself,
// such as a log sink), and tightens it when it exists (a link's target keeps its mode).
// Returns why the writer cannot have it, empty when it can: what stands there when it is
// no regular file ("a FIFO, not a regular file"; never waited on nor written into) or the
// open's cause ("Permission denied").
std::string preparePrivateFile(const std::filesystem::path& file);

}  // namespace ulvor::platform::savefile
