#pragma once
// For tests that measure a program they started: what the kernel says of a running process in
// its /proc/<pid>/status and /proc/<pid>/stat, and the environment that makes such a measure
// mean what it says. Pure reads; any thread.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ulvor::platform::sim {

// A memory field of the process's status in bytes ("VmRSS", its resident size; "VmHWM", the
// most it has had resident); 0 when the process is gone or has no such field.
std::size_t statusBytes(pid_t pid, std::string_view field);
inline std::size_t residentBytes(pid_t pid) { return statusBytes(pid, "VmRSS"); }
inline std::size_t peakResidentBytes(pid_t pid) { return statusBytes(pid, "VmHWM"); }

// The processor time the process has used so far, its threads' together, in user and kernel
// mode; zero when the process is gone.
std::chrono::duration<double> cpuTime(pid_t pid);
// The same for the process's threads named `name` (as the kernel keeps a thread's name, at most
// 15 bytes), together; none when it has no such thread.
std::optional<std::chrono::duration<double>> threadCpuTime(pid_t pid, std::string_view name);

// The variables of a program whose held memory is measured: under AddressSanitizer, freed
// memory is held back in a quarantine and would count as held, so there is none (the options
// already set are kept).
std::map<std::string, std::string> heldMemoryOnly();

}  // namespace ulvor::platform::sim
