#include "CoreUtil/CommonUtils.h"

#include <cpprest/json.h>

#include <exception>

#include "CoreUtil/ILogHub.h"
#include "HubLog.h"

namespace ulvor::ulvorlink {

std::string CommonUtils::TenantDetailsMaptoJsonstring(TenantDetailsMap& tenantDetails) {
  try {
    web::json::value json;
    // operator[] on purpose: callers see the keys the report needed afterwards.
    json[U("TenantID")] = web::json::value::string(tenantDetails["TenantID"]);
    json[U("TenantName")] = web::json::value::string(tenantDetails["TenantName"]);
    json[U("TenantURL")] = web::json::value::string(tenantDetails["URL"]);
    json[U("TenantSetting")] = web::json::value::string(tenantDetails["CollectData"]);
    return json.serialize();
  } catch (const web::json::json_exception& e) {
    detail::logToCurrentHub(kLogException,
                            "ulvor::ulvorlink::CommonUtils::TenantDetailsMaptoJsonstring", e.what());
  } catch (const std::bad_exception& e) {
    detail::logToCurrentHub(kLogException,
                            "ulvor::ulvorlink::CommonUtils::TenantDetailsMaptoJsonstring", e.what());
  }
  return {};
}

bool CommonUtils::isJSONObject(const utility::string_t& text) {
  if (text.empty()) return false;
  try {
    const auto value = web::json::value::parse(text);
    return value.is_object() || value.is_array();
  } catch (const web::json::json_exception& e) {
    detail::logToCurrentHub(kLogException, "ulvor::ulvorlink::CommonUtils::isJSONObject", e.what());
  } catch (const std::bad_exception& e) {
    detail::logToCurrentHub(kLogException, "ulvor::ulvorlink::CommonUtils::isJSONObject", e.what());
  }
  return false;
}

}  // namespace ulvor::ulvorlink
