#pragma once
// Starting and stopping the throwaway servers the test fixtures run.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ulvor::platform::sim {

// Runs `argv` (argv[0] a full path) with stdout and stderr appended to `log`, the
// environment extended by `environment` ("NAME=value", replacing a variable of that name),
// and `keep_fd` (if any) as descriptor 3. The child is sent SIGTERM when this process ends,
// so a crashed test leaves no server behind. Throws std::runtime_error when it cannot fork.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log,
            const std::vector<std::string>& environment = {}, int keep_fd = -1);

// Sends SIGTERM and reaps the child.
void terminate(pid_t pid);

// The last 2000 bytes of a log, for an error message.
std::string tail_of(const std::filesystem::path& log);

// A new folder below the temporary folder, "<prefix>-XXXXXX".
std::filesystem::path make_temporary_folder(const std::string& prefix);

}  // namespace ulvor::platform::sim
