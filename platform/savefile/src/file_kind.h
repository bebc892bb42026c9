#pragma once
// What stands in a file's place when it is no regular file, as a person reads it; shared by
// the opener and the reader of kept files.
#include <sys/types.h>

#include <string>

namespace ulvor::platform::savefile {

// "a folder", "a FIFO", "a character device", "a block device", "a socket".
std::string kindOfFile(mode_t mode);

// kindOfFile(mode) + ", not a regular file", a refusal's reason.
std::string notRegularReason(mode_t mode);

}  // namespace ulvor::platform::savefile
