// The maker's models the agent knows and their released firmware, oldest first, made from
// the product catalogue of the device library: one row for each model it serves, keyed as
// the device hub names the model. A model listed with a single all-zero version is known
// without any release named: every reported version stands at or beyond it.
#include "AgentCore/DeviceWhiteList.h"

#include "dci/agent/product_catalogue.h"

namespace ulvor::ulvorlink {
namespace {

std::vector<std::string> splitVersions(std::string_view text) {
  std::vector<std::string> versions;
  while (!text.empty()) {
    const auto space = text.find(' ');
    if (space != 0) versions.emplace_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return versions;
}

}  // namespace

const WhiteListTable& builtInDeviceWhiteList() {
  static const WhiteListTable table = [] {
    WhiteListTable t;
    for (const auto& row : ProductCatalogue) t.emplace(std::string(row.model), splitVersions(row.versions));
    return t;
  }();
  return table;
}

}  // namespace ulvor::ulvorlink

namespace {
// Built when the library loads, before any agent thread reads it.
[[maybe_unused]] const auto& kBuiltAtLoad = ulvor::ulvorlink::builtInDeviceWhiteList();
}  // namespace
