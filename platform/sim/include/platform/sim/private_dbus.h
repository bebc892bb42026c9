#pragma once
// A D-Bus daemon of the test's own: Debian's dbus-daemon on a socket in a temporary folder,
// with a configuration that lets every local client own and call anything. While the object
// lives, DBUS_SYSTEM_BUS_ADDRESS (or DBUS_SESSION_BUS_ADDRESS) names it, so code that opens
// the system or session bus reaches it; the old value comes back afterwards. It serves
// python3-dbusmock's bluez5, logind and systemd templates as the system's services.
// One owner thread; the constructor and start_template() throw std::runtime_error when the
// daemon or a mock cannot be started, so a test that needs them fails rather than skips.
#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace ulvor::platform::sim {

enum class bus_kind_e { system, session };

class PrivateDbus {
 public:
  explicit PrivateDbus(bus_kind_e kind = bus_kind_e::system);
  ~PrivateDbus();
  PrivateDbus(const PrivateDbus&) = delete;
  PrivateDbus& operator=(const PrivateDbus&) = delete;

  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The fixture's own connection to the bus, for driving the mocks.
  sd_bus* bus() const { return bus_; }

  // Starts python3-dbusmock's template `name` (with its JSON `parameters`, if any) and
  // returns once the template's well-known name is on the bus. A running one is kept.
  void start_template(const std::string& name, const std::string& parameters = {});
  // Stops the template's process; its name leaves the bus before this returns.
  void stop_template(const std::string& name);
  // Whether `bus_name` has an owner on this bus.
  bool has_owner(const std::string& bus_name) const;

  // Calls `method` and throws with the bus's error when the call fails; the reply is
  // dropped. `signature` and `args` are sd_bus_message_append()'s.
  template <typename... Args>
  void call(const char* destination, const char* path, const char* interface, const char* method,
            const char* signature, Args... args) const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus_, destination, path, interface, method, &error, &reply, signature, args...);
    std::string what = r < 0 ? std::string(method) + ": " + (error.message ? error.message : "failed") : "";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0) throw std::runtime_error(what);
  }

 private:
  struct mock_t {
    pid_t pid = -1;
    std::string bus_name;
  };
  void stop(pid_t pid);
  void shut_down();

  bus_kind_e kind_;
  std::filesystem::path folder_;
  std::string address_;
  pid_t daemon_ = -1;
  sd_bus* bus_ = nullptr;
  std::optional<std::string> previous_;
  std::map<std::string, mock_t> mocks_;
};

}  // namespace ulvor::platform::sim
