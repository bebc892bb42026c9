#pragma once
// Static helpers shared by the agent libraries: the tenant's details as the JSON text
// the agent reports, and a test for JSON container texts. Stateless; any thread.
// Errors never reach the caller: they are logged at level 5 through the current
// container's log hub and give an empty text or false.
#include <cpprest/details/basic_types.h>

#include <functional>
#include <map>
#include <string>

namespace ulvor::ulvorlink {

// The tenant's details as the cloud hands them over ("TenantID", "TenantName", "URL",
// "CollectData", and possibly more).
using TenantDetailsMap = std::map<std::string, std::string, std::less<>>;

class CommonUtils {
 public:
  CommonUtils() = delete;

  // {"TenantID":..,"TenantName":..,"TenantSetting":..,"TenantURL":..} from the keys
  // TenantID, TenantName, CollectData and URL. A missing key is added to the map with
  // an empty value and gives an empty member; other keys are left out.
  static std::string TenantDetailsMaptoJsonstring(TenantDetailsMap& tenantDetails);

  // True when the text parses as a JSON object or array; false for any other JSON
  // value, an empty text or a malformed one (the last is logged).
  static bool isJSONObject(const utility::string_t& text);
};

}  // namespace ulvor::ulvorlink
