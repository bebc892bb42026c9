/*
 * Converts update and device records between C++ structs and JSON by way of web::json. JSON errors
 * are logged here and not passed on, so a caller sees a failure only as an empty, null or partly
 * filled result. The key names are the format and differ between records: one writes
 * UpdateSchedulerId, another UpdateSchedularID, and they cannot be swapped.
 */
#include "AgentCore/CloudRecords.h"

#include <algorithm>
#include <system_error>

#include "CoreUtil/AgentLog.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// A key whose value is null counts as absent, because as_string() and as_integer() throw on null.
// The has_field test must come first, since at() throws on a missing key.
bool present(const value& v, const char* key) { return v.has_field(key) && !v.at(key).is_null(); }

}  // namespace

value HttpGateDeviceInfo::ToJson(const HttpGateDeviceInfo& info) {
  // Made outside the try so that a failure part way still returns the fields set up to then.
  value o = value::object();
  try {
    o["IDVendor"] = value::string(info.IDVendor);
    o["DeviceID"] = value::string(info.DeviceID);
    o["IProduct"] = value::string(info.IProduct);
    o["IDProduct"] = value::string(info.IDProduct);
    o["FWVersion"] = value::string(info.FWVersion);
    o["ISerialNo"] = value::string(info.ISerialNo);
    o["BaseDeviceID"] = value::string(info.BaseDeviceID);
    // ConfigSettings already holds JSON text. Parsing it nests it as JSON instead of a quoted
    // string, and an empty one becomes []. Text that does not parse throws, and the object then
    // goes back without this field and those below it.
    o["ConfigSettings"] =
        info.ConfigSettings.empty() ? value::array() : value::parse(to_string_t(info.ConfigSettings));
    o["DeviceAddress"] = value::string(info.DeviceAddress);
    o["BtName"] = value::string(info.BtName);
    o["VpLanguage"] = value::string(info.VpLanguage);
    o["VpVersion"] = value::string(info.VpVersion);
    o["RetryCount"] = value::number(info.RetryCount);
    o["SupportStatus"] = value::number(info.SupportStatus);
    o["Battery_Info"] = value::string(info.Battery_Info);
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::HttpGateDeviceInfo::ToJson", e.what());
  }
  return o;
}

// Gives one element per record in the same order, also for a record that was only partly
// converted, so an index in the result matches the one in infos.
std::vector<value> HttpGateDeviceInfo::ToJsonArray(const std::vector<HttpGateDeviceInfo>& infos) {
  std::vector<value> result;
  result.reserve(infos.size());
  for (const auto& info : infos) result.push_back(ToJson(info));
  return result;
}

value FilteredUpdates::ToJson(const FilteredUpdates& u) {
  try {
    auto o = value::object();
    o["IProduct"] = value::string(u.IProduct);
    o["UpdatesURL"] = value::string(u.UpdatesURL);
    o["Version"] = value::string(u.Version);
    o["Type"] = value::string(u.Type);
    // The time goes out as text made of its digits, while UploadID and UpdateSchedulerId below are
    // JSON numbers. A reader has to treat them differently.
    o["ScheduledTime"] = value::string(std::to_string(u.ScheduledTime));
    o["wstrScheduledTime"] = value::string(u.wstrScheduledTime);
    o["Action"] = value::string(u.Action);
    o["UploadID"] = value::number(u.UploadID);
    o["UpdateSchedulerId"] = value::number(u.UpdateSchedulerId);
    o["updateDeployedTime"] = value::string(u.updateDeployedTime);
    o["ForceUpdate"] = value::string(u.ForceUpdate);
    o["downloadStatus"] = value::boolean(u.downloadStatus);
    o["UpdatesURLs"] = u.UpdatesURLs;
    // The single record is wrapped in an array of one, so the result has the form [{...}]. On a
    // JSON error the result is null and not a partial object as in HttpGateDeviceInfo::ToJson.
    auto array = value::array(1);
    array[0] = std::move(o);
    return array;
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::FilteredUpdates::ToJson", e.what());
    return value::null();
  }
}

// Fields are read in order, and the first one of the wrong type ends the reading. With
// {"DeviceID":"a","UploadID":"7"} the DeviceID is "a", then as_integer() throws on the text "7",
// and both ids stay as a new struct has them.
SilentUpdateStatus SilentUpdateStatus::ConvertJsonString(const std::string& text) {
  SilentUpdateStatus s;
  try {
    const auto v = value::parse(to_string_t(text));
    if (present(v, "DeviceID")) s.DeviceID = v.at("DeviceID").as_string();
    if (present(v, "Updatestatus")) s.Updatestatus = v.at("Updatestatus").as_string();
    if (present(v, "Reason")) s.Reason = v.at("Reason").as_string();
    if (present(v, "UploadID")) s.UploadID = v.at("UploadID").as_integer();
    if (present(v, "UpdateSchedularID")) s.UpdateSchedularID = v.at("UpdateSchedularID").as_integer();
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::SilentUpdateStatus::ConvertJsonString", e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::SilentUpdateStatus::ConvertJsonString", e.what());
  }
  return s;
}

std::string SilentUpdateStatus::ToJsonString(const SilentUpdateStatus& s) {
  try {
    auto o = value::object();
    o["DeviceID"] = value::string(s.DeviceID);
    o["Updatestatus"] = value::string(s.Updatestatus);
    o["Reason"] = value::string(s.Reason);
    o["UploadID"] = value::number(s.UploadID);
    o["UpdateSchedularID"] = value::number(s.UpdateSchedularID);
    return to_utf8string(o.serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::SilentUpdateStatus::ToJsonString", e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, "ulvor::ulvorlink::SilentUpdateStatus::ToJsonString", e.what());
  }
  // Reached only after a logged exception. Empty text is not valid JSON, so it cannot be mistaken
  // for a written status.
  return {};
}

// Adds to the list and never clears or overwrites it; the first entry with a given deviceId wins.
// If the list holds A and the text brings A, B and B again, the result is the old A and the first
// B. Entries added before an exception stay in the list.
void IPC_UpdateVariables::ToUpdateList(const std::string& text, std::vector<IPC_UpdateVariables>& list) {
  constexpr const char* kContext = "ulvor::ulvorlink::IPC_UpdateVariables::ToUpdateList";
  try {
    const auto v = value::parse(to_string_t(text));
    // JSON of another kind, such as a single object, leaves the list untouched and is not logged.
    if (!v.is_array()) return;
    for (const auto& element : v.as_array()) {
      IPC_UpdateVariables entry;
      // A missing key leaves the field empty. Unlike present(), this does not skip null:
      // as_string() throws on it and the elements that follow are not read.
      auto read = [&](const char* key, std::string& field) {
        if (element.has_field(key)) field = to_utf8string(element.at(key).as_string());
      };
      read("filePath", entry.filePath);
      read("deviceId", entry.deviceId);
      read("deviceAddress", entry.deviceAddress);
      read("productName", entry.productName);
      read("selectedLanguage", entry.selectedLanguage);
      // The search covers entries added earlier in this same call, which is what removes
      // duplicates within one text. Entries without a deviceId all compare equal, so at most one
      // of them is added.
      const bool known = std::any_of(list.begin(), list.end(),
                                     [&](const IPC_UpdateVariables& e) { return e.deviceId == entry.deviceId; });
      if (!known) list.push_back(std::move(entry));
    }
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, kContext, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, kContext, e.what());
  }
}

// Not the inverse of ToUpdateList: it writes status and updateMessageId, which that method does
// not read, and leaves out filePath, productName and selectedLanguage.
std::string IPC_UpdateVariables::ConvertUpdateListtoString(const std::vector<IPC_UpdateVariables>& list) {
  constexpr const char* kContext = "ulvor::ulvorlink::IPC_UpdateVariables::ConvertUpdateListtoString";
  try {
    // The array gets its full size first, so entries are placed by index. An empty list gives
    // "[]", which differs from the empty text returned after an error.
    auto array = value::array(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto o = value::object();
      o["deviceId"] = value::string(to_string_t(list[i].deviceId));
      o["deviceAddress"] = value::string(to_string_t(list[i].deviceAddress));
      o["status"] = value::number(list[i].status);
      o["updateMessageId"] = value::number(list[i].updateMessageId);
      array[i] = std::move(o);
    }
    return to_utf8string(array.serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, kContext, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, kContext, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, kContext, e.what());
  }
  return {};
}

}  // namespace ulvor::ulvorlink
