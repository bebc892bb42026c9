#pragma once
// Which call-control SDK host the module trusts: the certificate a host wrote under the
// agent's own PROGRAMDATA (<PROGRAMDATA>/TALVSDK/WCW/UlvorLocal.crt, a host sharing the
// agent's data root) when there is one; otherwise, for an agent running as root (the system
// service), that of the SDK host serving the user in front of the machine (logind's active
// session of the first seat), which the host's user unit keeps under that user's home
// folder (<home>/.local/share/ulvorlink/ProgramData/TALVSDK/WCW/). The agent reads that file
// only when it belongs to that user and nobody else may write it.
// Asked at each connection attempt, from the module's thread; holds no state.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ulvor::ulvorlink {

class SdkHostTrust {
 public:
  struct Sources {
    uid_t self = 0;  // the agent's effective user
    std::function<std::optional<uid_t>()> sessionUser;
    std::function<std::optional<std::filesystem::path>(uid_t)> homeOf;
    std::function<std::filesystem::path()> ownProgramData;
  };
  // The process's: its effective uid, logind's active seat, the user database, PROGRAMDATA.
  SdkHostTrust();
  explicit SdkHostTrust(Sources sources);

  struct Certificate {
    std::string pem;      // empty when no host's certificate is trusted
    std::string refusal;  // why the session user's certificate was not taken, when it was not
  };
  Certificate certificate() const;

 private:
  Sources sources_;
};

}  // namespace ulvor::ulvorlink
