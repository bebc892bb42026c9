#include "CallCtlModule/CallDurationStore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "RequestRunner/IAmbrClient.h"
#include "platform/savefile/save_file.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;

constexpr const char* kRecordExtension = ".json";
// The members of the call details that a record keeps, as the agent and the SDK name them.
constexpr const char* kRecordKeys[] = {"SPName",     "DeviceID",      "DeviceName", "DeviceDisplayName",
                                       "DeviceGuid", "CallDirection", "StartTime",  "EndTime"};

std::string textOf(const value& object, const char* key) {
  if (!object.is_object() || !object.has_field(key)) return {};
  const auto& v = object.at(key);
  return v.is_string() ? v.as_string() : v.is_null() ? std::string() : v.serialize();
}

bool isSeconds(const std::string& text) {
  return !text.empty() && text.size() < 19 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

CallDurationStore::CallDurationStore(Sources sources) : sources_(std::move(sources)) {}

value CallDurationStore::recordOf(const value& callDetails) {
  auto record = value::object();
  for (const auto* key : kRecordKeys) record[key] = value::string(textOf(callDetails, key));
  const auto start = textOf(callDetails, "StartTime");
  const auto end = textOf(callDetails, "EndTime");
  if (isSeconds(start) && isSeconds(end) && std::stoll(end) >= std::stoll(start)) {
    record["CallDuration"] = value::number(static_cast<int64_t>(std::stoll(end) - std::stoll(start)));
  }
  return record;
}

bool CallDurationStore::addCallDetails(const value& event) {
  if (!event.is_object() || !event.has_field("CallDetails") || !event.at("CallDetails").is_object()) return false;
  if (!sources_.collecting || !sources_.collecting() || !sources_.folder) return false;
  const auto folder = sources_.folder();
  if (folder.empty()) return false;
  std::lock_guard lock(mutex_);
  platform::savefile::makePrivateFolder(folder);
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  const auto file =
      folder / ("call-" + std::to_string(now.count()) + "-" + std::to_string(++sequence_) + kRecordExtension);
  try {
    platform::savefile::saveAtomically(file, recordOf(event.at("CallDetails")).serialize(),
                                       platform::savefile::kPrivateFileMode);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

int CallDurationStore::sendReports() {
  const auto client = sources_.cloud ? sources_.cloud() : nullptr;
  if (!client || !sources_.folder) return 0;
  const auto folder = sources_.folder();
  std::vector<std::filesystem::path> files;
  std::lock_guard lock(mutex_);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == kRecordExtension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // The client deletes a file once the cloud has it: what it deleted is forgotten, what it
  // still holds is not handed over again.
  std::erase_if(queued_,
                [&](const std::filesystem::path& f) { return !std::binary_search(files.begin(), files.end(), f); });
  int queued = 0;
  for (const auto& file : files) {
    if (queued_.count(file) != 0) continue;
    value record;
    try {
      record = value::parse(readFile(file));
    } catch (const web::json::json_exception&) {
      // A record that is not JSON would be refused for ever; it goes.
      std::filesystem::remove(file, ec);
      continue;
    }
    auto body = value::object();
    body["FileInfo"] = value::string(file.string());
    body["CallData"] = value::array({record});
    if (client->SendRequest(kRequestCallDuration, body.serialize()) != kRequestNotQueued) {
      queued_.insert(file);
      ++queued;
    }
  }
  return queued;
}

}  // namespace ulvor::ulvorlink
