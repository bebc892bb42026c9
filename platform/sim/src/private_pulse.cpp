/*
 * Runs a PulseAudio server of its own, with a null sink and a null source, and names it in
 * PULSE_SERVER for as long as the object lives. The constructor starts the process and polls its
 * socket until a connection succeeds; only then does it change the environment. shut_down ends the
 * server, restores the variable and deletes the folder, both for the destructor and for a failed
 * start.
 */
#include "platform/sim/private_pulse.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "spawn.h"

namespace ulvor::platform::sim {

namespace fs = std::filesystem;

namespace {

constexpr const char* pulseaudio = "/usr/bin/pulseaudio";
constexpr auto start_budget = std::chrono::seconds(60);
constexpr auto poll_pause = std::chrono::milliseconds(10);

// Tries a real connection, since the socket's file alone would not prove that somebody listens. A
// missing file or a refused connection just gives false, and the caller tries again.
bool accepts(const fs::path& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket_path.string();
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PrivatePulse::PrivatePulse() {
  folder_ = make_temporary_folder("ulvor-pulse");
  for (const char* sub : {"runtime", "home", "state"}) fs::create_directories(folder_ / sub);
  const fs::path socket_path = folder_ / "native";
  const fs::path log = folder_ / "pulseaudio.log";
  // -n: none of the machine's default.pa (no hardware, no D-Bus, no X11 modules). The
  // test modules load before the native protocol, so the socket answers only once they
  // are there. As root the server only warns, provided it is not asked to run system-wide;
  // auth-anonymous spares the clients a cookie.
  pid_ = spawn({pulseaudio, "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
                "--realtime=no", "--high-priority=no", "--disallow-module-loading=no", "--log-target=stderr",
                std::string("--load=module-null-sink sink_name=") + test_sink,
                std::string("--load=module-null-source source_name=") + test_source,
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_path.string()},
               log,
               {"HOME=" + (folder_ / "home").string(), "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
                "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(),
                "PULSE_STATE_PATH=" + (folder_ / "state").string(), "DBUS_SESSION_BUS_ADDRESS=",
                "DISPLAY="});
  const auto deadline = std::chrono::steady_clock::now() + start_budget;
  while (!accepts(socket_path)) {
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    // waitpid has reaped the process, so its id may be reused; clearing it keeps shut_down from
    // passing it to terminate.
    if (ended) pid_ = -1;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      // The log has to be read before shut_down deletes its folder. The destructor does not run
      // for a constructor that throws, hence the explicit call.
      const std::string why = tail_of(log);
      shut_down();
      throw std::runtime_error("private PulseAudio server did not start: " + why);
    }
    std::this_thread::sleep_for(poll_pause);
  }
  // A filled server_ also tells shut_down that PULSE_SERVER was changed and must be put back.
  server_ = "unix:" + socket_path.string();
  if (const char* old = ::getenv("PULSE_SERVER")) previous_ = old;
  ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

PrivatePulse::~PrivatePulse() { shut_down(); }

void PrivatePulse::shut_down() {
  terminate(pid_);
  pid_ = -1;
  if (!server_.empty()) {
    if (previous_) {
      ::setenv("PULSE_SERVER", previous_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
    server_.clear();
  }
  // With an error code a folder that cannot be deleted raises no filesystem exception, which
  // matters because the destructor comes through here.
  std::error_code e;
  if (!folder_.empty()) fs::remove_all(folder_, e);
  folder_.clear();
}

}  // namespace ulvor::platform::sim
