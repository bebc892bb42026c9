// The maker's models the agent knows and their released firmware, oldest first. A model
// listed with a single all-zero version is known without any release named: every
// reported version stands at or beyond it.
#include "AgentCore/DeviceWhiteList.h"

namespace ulvor::ulvorlink {
namespace {

struct Row {
  const char* name;
  std::vector<std::string> versions;
};

// clang-format off
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Corded USB headsets, audio adapters and controllers.
      {"Ulvor Tavi 20", {"1.1.24", "1.1.25", "1.1.26", "2.1.36", "2.2.2", "2.3.15", "2.5.0", "2.6.1", "2.8.7"}},
      {"Ulvor Tavi 30", {"1.4.0", "1.5.2", "1.7.11", "2.0.3"}},
      {"Ulvor Tavi 40", {"2.3.15"}},
      {"Ulvor Tavi 55", {"3.0.1", "3.2.0", "3.4.8", "3.9.2", "4.0.0"}},
      {"Ulvor Tavi 55 MS", {"3.0.1", "3.2.0", "3.4.8", "3.9.2", "4.0.0"}},
      {"Ulvor Link 230", {"0.0.0"}},
      {"Ulvor Link 260", {"0.0.0"}},
      {"Ulvor Link 380", {"135", "145", "147", "152", "153", "155", "160", "169"}},
      {"Ulvor Link 400", {"0"}},
      {"UC 150", {"0"}},
      // Wireless headsets and their USB dongles.
      {"Ulvor Orla 65", {"1.0.4", "1.2.0", "1.4.3", "1.6.9", "2.0.0", "2.1.4", "2.2.0", "2.4.1", "2.5.3", "2.7.0", "2.8.2", "3.0.5"}},
      {"Ulvor Orla 75", {"1.0.4", "1.2.0", "1.4.3", "1.6.9", "2.0.0", "2.1.4", "2.2.0", "2.4.1", "2.5.3", "2.7.0", "2.8.2", "3.0.5"}},
      {"Ulvor Halde 45", {"15.05.4C.412", "15.05.62.602", "15.05.73.73", "15.05.83.83", "15.05.89.89"}},
      {"Ulvor Halde 45 MS", {"15.05.4C.412", "15.05.62.602", "15.05.73.73", "15.05.83.83", "15.05.89.89"}},
      {"Ulvor Halde 65", {"15.05.0E.1117", "15.05.63.603", "15.05.74.74", "15.05.84.84"}},
      {"Ulvor Halde 65 MS", {"15.05.0E.1117", "15.05.63.603", "15.05.74.74", "15.05.84.84"}},
      {"Ulvor Halde 75", {"15.06.0C.120", "15.06.27.270", "15.06.31.310"}},
      {"Ulvor Halde 75 MS", {"15.06.0C.120", "15.06.27.270", "15.06.31.310"}},
      {"Ulvor Nerin 85", {"44.05.19.19"}},
      {"Ulvor Nerin 85t", {"44.05.19.19", "44.05.27.27"}},
      {"Ulvor Nerin 95", {"0.0.0.0"}},
      {"Ulvor Sonel 20", {"1.10.0", "1.12.3", "1.14.1", "1.15.0", "1.16.2", "1.18.0", "1.19.4", "1.21.0"}},
      {"Ulvor Sonel 30", {"1.10.0", "1.12.3", "1.14.1", "1.15.0", "1.16.2", "1.18.0", "1.19.4", "1.21.0"}},
      {"Ulvor Sonel 410", {"0.0.0.0"}},
      {"Ulvor Sonel 510", {"0.0.0.0"}},
      {"Ulvor Kelda Buds", {"0.0.0"}},
      {"Ulvor Brevo 55", {"2.4.16", "2.6.0", "2.9.13", "3.1.1", "3.3.0"}},
      {"Ulvor Brevo 55 Flex", {"2.4.16", "2.6.0"}},
      {"Ulvor Brevo 65", {"2.4.16", "2.6.0", "2.9.13", "3.1.1", "3.3.0"}},
      {"Ulvor Brevo 85", {"2.4.16", "2.6.0", "2.9.13", "3.1.1", "3.3.0"}},
      {"Ulvor Vardo 40", {"0.0.0"}},
      {"Ulvor Link 370", {"1.27.0", "1.32.4", "1.44.0", "1.50.2", "1.55.0", "1.61.3", "1.70.0", "1.74.1"}},
      {"Ulvor Link 390", {"0.0.0.0"}},
      // DECT headsets and base stations.
      {"Ulvor Dekko 9400", {"4.38.3.0", "4.39.1.0", "4.43.0.0", "4.47.2.0", "4.51.0.0", "4.55.1.0"}},
      {"Ulvor Dekko 9400 Base", {"4.38.3.0", "4.39.1.0", "4.43.0.0", "4.47.2.0", "4.51.0.0", "4.55.1.0"}},
      {"Ulvor Dekko 9300", {"3.027.0.0", "3.031.0.0", "3.042.1.0"}},
      {"Ulvor Dekko 9300 Base", {"3.027.0.0", "3.031.0.0", "3.042.1.0"}},
      {"Ulvor Dekko 920", {"0.0.0.0"}},
      {"Ulvor Dekko 930", {"0.0.0.0"}},
      {"Ulvor Dekko 950", {"0.0.0.0"}},
      // Speakerphones, video cameras and the busylight.
      {"Ulvor Sonora 410", {"1.6.2", "1.8.0", "2.0.4", "2.2.1"}},
      {"Ulvor Sonora 510", {"1.6.2", "1.8.0", "2.0.4", "2.2.1"}},
      {"Ulvor Sonora 710", {"0.0.0"}},
      {"Ulvor Sonora 750", {"0.0.0"}},
      {"Ulvor Xandrel 30", {"1.0.0.12", "1.0.0.17", "1.1.0.4", "1.2.0.1", "1.3.0.9", "1.4.0.2", "1.5.0.0"}},
      {"Ulvor Xandrel 50", {"0.0.0.0"}},
      {"Ulvor Quelb", {"0"}},
      {"Ulvor Quelb Mini", {"0"}},
      // Models the hub names by product GUID.
      {"3f2a9c10-5b7e-4d21-9a8c-0e6b1f4d7a21", {"0.0.0.0"}},
      {"b81e4c07-22d9-4f6a-8e13-7c5a09d2e6f4", {"1.0.3", "1.1.0"}},
  };
  return table;
}
// clang-format on

}  // namespace

const WhiteListTable& builtInDeviceWhiteList() {
  static const WhiteListTable table = [] {
    WhiteListTable t;
    for (const auto& row : rows()) t.emplace(row.name, row.versions);
    return t;
  }();
  return table;
}

}  // namespace ulvor::ulvorlink

namespace {
// Built when the library loads, before any agent thread reads it.
[[maybe_unused]] const auto& kBuiltAtLoad = ulvor::ulvorlink::builtInDeviceWhiteList();
}  // namespace
