#pragma once
// One softphone the SDK knows: found installed, or known from its log-in report.
// Held through std::shared_ptr. The hub's finder writes the list's records under its
// own lock and hands out copies, so a reader never shares a record with the finder.
#include <cstdint>
#include <string>

namespace talv_sdk::sfclassdefs {

class CSoftphoneInfo {
 public:
  CSoftphoneInfo() = default;
  explicit CSoftphoneInfo(std::string softphoneName) : name(std::move(softphoneName)) {}

  // The installed application's display name once found installed, else the name of
  // the softphone table or of the log-in report.
  std::string name;
  std::string extraInfo1;
  std::string version;
  // A further name when `name` is the generic "Softphone::".
  std::string extraInfo2;
  std::int32_t reserved = 0;
  bool isInstalled = false;
  // Running, or logged in through an adapter.
  bool isActive = false;
  // The softphone table's key; for a log-in-only record, the list size when it came.
  std::int32_t id = 0;
  bool isTelephonyPage = false;
  std::string vendor;
};

}  // namespace talv_sdk::sfclassdefs
