#pragma once
// A program started with one of its standard descriptors closed (`prog >&-`, a launcher
// that closed them) hands that number to the first file or socket it opens, and what it
// writes to the console then lands there: in a lock file, a log, a client's connection.
// Called first thing in main, before any other thread or descriptor exists.
#include <string>

namespace ulvor::platform::service {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed; an open one stays as
// it is. Returns what could not be done ("cannot open /dev/null for standard error: ..."),
// empty when nothing was left closed.
std::string openNullOnClosedStandardDescriptors();

}  // namespace ulvor::platform::service
