#include "CallCtlModule/CallDurationStore.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <system_error>
#include <vector>

#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/ILogHub.h"
#include "CoreUtil/IocContainer.h"
#include "RequestRunner/IAmbrClient.h"
#include "platform/savefile/read_file.h"
#include "platform/savefile/save_file.h"
#include "platform/savefile/walk_folder.h"

namespace ulvor::ulvorlink {
namespace {

using web::json::value;
namespace sf = platform::savefile;

constexpr const char* kRecordExtension = ".json";
// The bound of a record file: eight short texts and a number.
constexpr std::size_t kRecordFileLimit = 64 * 1024;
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

void logError(const std::string& text) {
  try {
    if (const auto hub = ICoreUtils::getLogHub()) hub->log(kLogError, "CallDurationStore", text);
  } catch (const ioc::ResolutionException&) {
    // No log in the container: nothing to say it to.
  }
}

}  // namespace

CallDurationStore::CallDurationStore(Sources sources, Clock clock)
    : sources_(std::move(sources)), clock_(std::move(clock)) {}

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
  // What is no regular file under a record's name holds no record: passed over, the others
  // still go.
  sf::walkRegularFiles(folder,
                       {.about = [](const std::filesystem::path& file) { return file.extension() == kRecordExtension; },
                        .onFile = [&](const std::filesystem::path& file) { files.push_back(file); },
                        .onPassedOver = logError,
                        .consequence = "it is not reported"});
  std::error_code ec;
  std::sort(files.begin(), files.end());
  // Files gone (the cloud has them) are forgotten.
  std::erase_if(queued_, [&](const auto& q) { return !std::binary_search(files.begin(), files.end(), q.first); });
  const auto now = clock_();
  int queued = 0;
  for (const auto& file : files) {
    if (const auto it = queued_.find(file); it != queued_.end() && now - it->second < kRequeuePause) continue;
    const auto kept = sf::readKeptFile(file, kRecordFileLimit);
    if (kept.outcome == sf::KeptFile::Outcome::Missing) continue;
    if (kept.outcome == sf::KeptFile::Outcome::Unreadable) {
      logError("The call record " + sf::whyNotRead(file, kept) + "; it is not reported");
      continue;
    }
    value record;
    std::string problem = kept.reason;
    if (kept.read()) {
      try {
        record = value::parse(kept.content);
      } catch (const web::json::json_exception& e) {
        problem = std::string("not valid JSON: ") + e.what();
      }
    }
    if (!problem.empty()) {
      // A record that is not one would be refused for ever; it goes.
      logError("The call record " + file.string() + " is damaged (" + problem + "); it is removed");
      std::filesystem::remove(file, ec);
      continue;
    }
    auto body = value::object();
    body["FileInfo"] = value::string(file.string());
    body["CallData"] = value::array({record});
    if (client->SendRequest(kRequestCallDuration, body.serialize()) != kRequestNotQueued) {
      queued_[file] = now;
      ++queued;
    }
  }
  return queued;
}

}  // namespace ulvor::ulvorlink
