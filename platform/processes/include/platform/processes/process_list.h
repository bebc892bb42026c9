#pragma once
// The executable file names of the running processes, read from a proc file system.
// The Linux form reads /proc; a test points the layer at a folder of its own laid out
// the same way (<pid>/exe, <pid>/cmdline, <pid>/comm). Safe from any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace ulvor::platform::processes {

// The proc folder in use: the one setProcRoot() gave, else the one the environment
// variable ULVOR_PROC_ROOT names (a program run by a test), else "/proc".
std::filesystem::path procRoot();
// An empty path returns to "/proc".
void setProcRoot(std::filesystem::path root);

// One name per numeric entry of the proc folder: the file name of the <pid>/exe link
// target, else of the first word of <pid>/cmdline, else the contents of <pid>/comm.
// Processes that vanish while the list is read are left out.
std::vector<std::string> runningExecutableNames();
// The name of the process of that proc folder entry, by the same rule; "" when gone.
std::string executableNameIn(const std::filesystem::path& processFolder);

}  // namespace ulvor::platform::processes
