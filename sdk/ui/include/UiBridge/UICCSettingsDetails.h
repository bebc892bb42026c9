#pragma once
// The call-control settings of one setCCSettings request, handed to the core, which may
// answer in responseData. A value type, made fresh for every request.
#include <cstdint>
#include <string>

namespace talv_sdk::uibridge {

// alwaysAudio when the request did not give it.
inline constexpr std::int32_t kAlwaysAudioNotGiven = -1;

class UICCSettingsDetails {
 public:
  UICCSettingsDetails();
  UICCSettingsDetails(const UICCSettingsDetails&);
  UICCSettingsDetails(UICCSettingsDetails&&) noexcept;
  UICCSettingsDetails& operator=(const UICCSettingsDetails&);
  UICCSettingsDetails& operator=(UICCSettingsDetails&&) noexcept;
  ~UICCSettingsDetails();

  // Never set or read by the adapter; the core's own.
  std::string reserved;
  // The softphone chosen as default, or "None".
  std::string defaultSoftphone;
  // 1 on, 0 off, kAlwaysAudioNotGiven.
  std::int32_t alwaysAudio = kAlwaysAudioNotGiven;
  // JSON text from the core; when not empty it is the reply's data.
  std::string responseData;
};

}  // namespace talv_sdk::uibridge
