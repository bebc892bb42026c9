/*
 * Starts a dbus-daemon of its own in a temporary folder and points the process's bus address
 * variable at it, so that programs started here meet on a private bus. The constructor goes in a
 * fixed order: configuration file, daemon, address read from a pipe, environment variable, then an
 * sd-bus connection used to ask who owns a name. Mock services started later inherit the variable,
 * so it has to be set before them. shut_down undoes these steps and serves both the destructor and
 * the constructor's later failure paths.
 */
#include "platform/sim/private_dbus.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace ulvor::platform::sim {

namespace fs = std::filesystem;

namespace {

// Debian's own interpreter: python3-dbusmock is installed for it, not for one found first
// on PATH.
constexpr const char* python = "/usr/bin/python3";
constexpr const char* dbus_daemon = "/usr/bin/dbus-daemon";
// A loaded machine (two sanitizer suites side by side) can take seconds to start Python.
constexpr auto start_budget = std::chrono::seconds(60);
constexpr auto poll_pause = std::chrono::milliseconds(10);

// Pairs a dbusmock template with the bus name it claims. start_template takes the mock for ready
// once that name has an owner, so a template without a row here is refused.
struct template_name_t {
  const char* name;
  const char* bus_name;
};
constexpr template_name_t template_names[] = {
    {"bluez5", "org.bluez"},
    {"logind", "org.freedesktop.login1"},
    {"systemd", "org.freedesktop.systemd1"},
};

const char* variable_of(bus_kind_e kind) {
  return kind == bus_kind_e::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

// Keeps an error message short: of a 2500-byte log the last 2000 bytes are returned, and a log
// that cannot be opened gives an empty string.
std::string tail_of(const fs::path& log) {
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
}

// Runs `argv` with stdout and stderr appended to `log`, `keep_fd` (if any) inherited as
// descriptor 3. The child dies with this process, so a crashed test leaves no daemon behind.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& log, int keep_fd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string log_path = log.string();
  // Taken before the fork, so that the child can tell whether its parent is still the one that
  // made it.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("private D-Bus: fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the death signal was set, and then no signal would come; a
    // changed parent id shows that.
    if (::getppid() != parent) ::_exit(127);
    const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (keep_fd >= 0) ::dup2(keep_fd, 3);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // A program that cannot be run is not reported here: the child exits with 127, and the callers
  // notice through the closed pipe or waitpid.
  return pid;
}

}  // namespace

PrivateDbus::PrivateDbus(bus_kind_e kind) : kind_(kind) {
  // mkdtemp replaces the X's in place, so the string is writable and holds the real folder name
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "ulvor-dbus-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("private D-Bus: no temporary folder");
  folder_ = pattern;
  const fs::path config = folder_ / "bus.conf";
  {
    // The inner scope closes the file, and so flushes it, before the daemon reads it.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" << (kind == bus_kind_e::system ? "system" : "session") << "</type>\n"
           "  <listen>unix:path=" << (folder_ / "bus").string() << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("private D-Bus: no pipe");
  const fs::path log = folder_ / "dbus-daemon.log";
  try {
    // With --nofork the spawned process stays the daemon itself, so daemon_ is the process that
    // stop can signal and wait for.
    daemon_ = spawn({dbus_daemon, "--config-file=" + config.string(), "--nofork", "--nosyslog", "--print-address=3"},
                    log, pipe_fds[1]);
  } catch (...) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw;
  }
  ::close(pipe_fds[1]);
  // The address ends at the newline. This process has closed its own writing end by now, so a
  // daemon that dies without printing gives end of file and an empty line instead of a read that
  // blocks.
  std::string line;
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipe_fds[0]);
  if (line.empty()) {
    // The log lies in the folder that shut_down deletes, so it is read first.
    const std::string why = tail_of(log);
    shut_down();
    throw std::runtime_error("private D-Bus: dbus-daemon did not start: " + why);
  }
  address_ = line;
  if (const char* old = ::getenv(variable_of(kind_))) previous_ = old;
  ::setenv(variable_of(kind_), address_.c_str(), 1);

  sd_bus* b = nullptr;
  int r = sd_bus_new(&b);
  if (r >= 0) r = sd_bus_set_address(b, address_.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(b, 1);
  if (r >= 0) r = sd_bus_start(b);
  if (r < 0) {
    // bus_ is not set yet, so shut_down would not release this connection.
    sd_bus_unref(b);
    shut_down();
    throw std::runtime_error("private D-Bus: cannot connect to the daemon at " + line);
  }
  bus_ = b;
}

PrivateDbus::~PrivateDbus() { shut_down(); }

// Mocks go before the daemon they are connected to. Each step checks or resets its own state, so a
// second call, or one from a half-finished constructor, does nothing twice; a filled address_
// marks that the environment variable was changed.
void PrivateDbus::shut_down() {
  for (auto& [name, mock] : mocks_) stop(mock.pid);
  mocks_.clear();
  if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
  if (daemon_ > 0) {
    stop(daemon_);
    daemon_ = -1;
  }
  if (!address_.empty()) {
    if (previous_) {
      ::setenv(variable_of(kind_), previous_->c_str(), 1);
    } else {
      ::unsetenv(variable_of(kind_));
    }
    address_.clear();
  }
  std::error_code e;
  if (!folder_.empty()) fs::remove_all(folder_, e);
  folder_.clear();
}

void PrivateDbus::stop(pid_t pid) {
  // kill takes zero and negative numbers as process groups or as every process it may signal.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

bool PrivateDbus::has_owner(const std::string& bus_name) const {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  const int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", &error, &reply, "s", bus_name.c_str());
  if (r >= 0 && sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return r >= 0 && owned != 0;
}

void PrivateDbus::start_template(const std::string& name, const std::string& parameters) {
  if (mocks_.count(name)) return;
  std::string bus_name;
  for (const auto& t : template_names) {
    if (name == t.name) bus_name = t.bus_name;
  }
  if (bus_name.empty()) throw std::runtime_error("private D-Bus: no known bus name for template " + name);
  std::vector<std::string> argv{python, "-m", "dbusmock", kind_ == bus_kind_e::system ? "--system" : "--session",
                                "--template", name};
  if (!parameters.empty()) {
    argv.push_back("--parameters");
    argv.push_back(parameters);
  }
  const fs::path log = folder_ / (name + ".log");
  const pid_t pid = spawn(argv, log);
  const auto deadline = std::chrono::steady_clock::now() + start_budget;
  while (!has_owner(bus_name)) {
    int status = 0;
    // A mock that has ended is reaped by this very call, so stop must not be given its process id
    // again.
    const bool ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (!ended) stop(pid);
      throw std::runtime_error("private D-Bus: python3-dbusmock's " + name + " template did not start: " +
                               tail_of(log));
    }
    std::this_thread::sleep_for(poll_pause);
  }
  // Recorded only once the name is owned; a mock that failed to start can be tried again under the
  // same name.
  mocks_[name] = {pid, bus_name};
}

void PrivateDbus::stop_template(const std::string& name) {
  const auto it = mocks_.find(name);
  if (it == mocks_.end()) return;
  stop(it->second.pid);
  // The daemon drops the name when the connection closes; wait until it has.
  const auto deadline = std::chrono::steady_clock::now() + start_budget;
  while (has_owner(it->second.bus_name) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(poll_pause);
  }
  mocks_.erase(it);
}

}  // namespace ulvor::platform::sim
