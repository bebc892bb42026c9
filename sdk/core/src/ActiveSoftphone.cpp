/*
 * Picks the active softphone by index: the oldest call wins, then the default name, then the
 * latest login; with none of these the result is empty.
 */
#include "SdkCallCore/ActiveSoftphone.h"

#include "SdkDefs/AppDefs.h"

namespace talv::callcontrol::sdk {

std::optional<std::size_t> ChooseActiveSoftphone(const std::vector<SoftphoneStanding>& softphones,
                                                 const std::string& defaultName) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < softphones.size(); ++i) {
    const auto since = softphones[i].callSince;
    // Zero means no call: callSince values 0, 7 and 4 choose index 2, and a tie keeps the earlier
    // one.
    if (since != 0 && (!chosen || since < softphones[*chosen].callSince)) chosen = i;
  }
  if (chosen) return chosen;
  if (!defaultName.empty() && defaultName != talv_sdk::appdefs::kNoDefaultSoftphone) {
    for (std::size_t i = 0; i < softphones.size(); ++i) {
      if (softphones[i].name == defaultName) return i;
    }
  }
  for (std::size_t i = 0; i < softphones.size(); ++i) {
    const auto since = softphones[i].loggedInSince;
    if (since != 0 && (!chosen || since > softphones[*chosen].loggedInSince)) chosen = i;
  }
  return chosen;
}

}  // namespace talv::callcontrol::sdk
