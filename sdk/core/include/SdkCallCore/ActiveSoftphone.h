#pragma once
// Which softphone the headset buttons act on. Pure function; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talv::callcontrol::sdk {

// What the rule needs to know of one live softphone. Sequence numbers grow with time;
// 0 means never.
struct SoftphoneStanding {
  std::string name;
  // When the oldest of its calls that is up (ringing, active or held) began; 0: none.
  std::uint64_t callSince = 0;
  // When it last logged in; 0: not logged in.
  std::uint64_t loggedInSince = 0;
};

// The rule: the softphone with a call up (ringing, active or held) is the active one;
// with several, the one whose call came first (two ringing at once: the first to ring).
// Else the default softphone the UI set (`defaultName`, "None" or empty for none), when
// it is live. Else the one that logged in most recently. Else none.
// Returns the index into `softphones`.
std::optional<std::size_t> ChooseActiveSoftphone(const std::vector<SoftphoneStanding>& softphones,
                                                 const std::string& defaultName);

}  // namespace talv::callcontrol::sdk
