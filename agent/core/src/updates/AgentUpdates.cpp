#include "AgentCore/AgentUpdates.h"

#include <exception>
#include <system_error>

#include "AgentCore/AgentConfigFlows.h"
#include "CoreUtil/AgentLog.h"
#include "CoreUtil/ILogHub.h"
#include "AgentLayers/ConfStoreFactory.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;

// The folder of an installer path: up to its last separator, the whole path without one.
std::string folderOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(0, cut);
}

}  // namespace

AgentUpdates::AgentUpdates(std::shared_ptr<ICloudUpdateInterface> primary, SourceFactory secondaryFactory)
    : primary_(std::move(primary)),
      secondaryFactory_(secondaryFactory ? std::move(secondaryFactory) : SourceFactory(&ConfStoreFactory::getCloudUpdate)) {}

std::shared_ptr<ICloudUpdateInterface> AgentUpdates::secondary() {
  std::lock_guard lock(mutex_);
  return secondary_;
}

std::shared_ptr<ICloudUpdateInterface> AgentUpdates::tagged(const std::string& product) {
  std::lock_guard lock(mutex_);
  const auto it = sourceMap_.find(product);
  if (it == sourceMap_.end()) return nullptr;
  if (it->second == kSourceTagScheduled) return secondary_;
  if (it->second == kSourceTagSilent) return primary_;
  return nullptr;
}

template <class Ask>
auto AgentUpdates::fallback(Ask ask) -> decltype(ask(std::declval<ICloudUpdateInterface&>())) {
  if (const auto s = secondary()) {
    auto answer = ask(*s);
    if (!answer.empty()) return answer;
  }
  if (primary_) return ask(*primary_);
  return {};
}

bool AgentUpdates::registerListener(ICloudUpdateListener* listener) {
  return primary_ && primary_->registerListener(listener);
}

bool AgentUpdates::init(ICloudUpdateListener* listener) {
  auto source = secondaryFactory_();
  {
    std::lock_guard lock(mutex_);
    secondary_ = source;
  }
  return source && source->registerListener(listener);
}

int AgentUpdates::getUpdateStatus() {
  const int fromPrimary = primary_ ? primary_->getUpdateStatus() : 0;
  if (const auto s = secondary()) return s->getUpdateStatus();
  return fromPrimary;
}

std::string AgentUpdates::getNewVersion(const utility::string_t& product) {
  std::string version;
  std::string tag = kSourceTagSilent;
  if (const auto s = secondary()) {
    version = s->getNewVersion(product);
    if (!version.empty()) tag = kSourceTagScheduled;
  }
  if (version.empty() && primary_) version = primary_->getNewVersion(product);
  std::lock_guard lock(mutex_);
  sourceMap_[product] = tag;
  return version;
}

std::string AgentUpdates::getTextByNumber(int updateSchedulerId) {
  return fallback([&](ICloudUpdateInterface& s) { return s.getTextByNumber(updateSchedulerId); });
}

int AgentUpdates::getUpdateSchedulerId(const utility::string_t& product) {
  const auto s = tagged(product);
  return s ? s->getUpdateSchedulerId(product) : 0;
}

web::json::value AgentUpdates::getUpdateDetails(const utility::string_t& product) {
  const auto s = tagged(product);
  return s ? s->getUpdateDetails(product) : web::json::value::null();
}

int AgentUpdates::getUploadId(const utility::string_t& product) {
  const auto s = tagged(product);
  return s ? s->getUploadId(product) : 0;
}

std::string AgentUpdates::getUpdateMessage(const utility::string_t& product) {
  return fallback([&](ICloudUpdateInterface& s) { return s.getUpdateMessage(product); });
}

bool AgentUpdates::reservedCheck() { return false; }

std::string AgentUpdates::getTextByKey(const utility::string_t& product) {
  return fallback([&](ICloudUpdateInterface& s) { return s.getTextByKey(product); });
}

void AgentUpdates::notifyProduct(const std::string& product) {
  if (const auto s = tagged(product)) s->notifyProduct(product);
}

bool AgentUpdates::checkProduct(const utility::string_t& product) {
  const auto s = tagged(product);
  return s && s->checkProduct(product);
}

bool AgentUpdates::CheckUpdateAvailable(const utility::string_t& product, bool secondaryOnly, std::string& offer,
                                        int downloadedOnly) {
  if (product.empty()) {
    agentlog::write(kLogInfo, "ulvor::ulvorlink::AgentUpdates::CheckUpdateAvailable", "Iproduct Is Empty : " + product);
    return false;
  }
  if (const auto s = secondary(); s && s->CheckUpdateAvailable(product, offer, downloadedOnly)) return true;
  if (secondaryOnly) return false;
  return primary_ && primary_->CheckUpdateAvailable(product, offer, downloadedOnly);
}

bool AgentUpdates::checkComponent(const utility::string_t& product) {
  return primary_ && primary_->checkComponent(product);
}

bool AgentUpdates::checkSecondary(const utility::string_t& product, std::string& version, std::string& scheduledTime) {
  const auto s = secondary();
  return s && s->checkSecondary(product, version, scheduledTime);
}

std::string AgentUpdates::getNewAgentVersion() {
  return fallback([](ICloudUpdateInterface& s) { return s.getNewAgentVersion(); });
}

bool AgentUpdates::validateAgentSWUpdateFiles() {
  constexpr const char* ctx = "ulvor::ulvorlink::AgentUpdates::validateAgentSWUpdateFiles";
  try {
    const auto exe = getAgentInstallerPath();
    agentlog::write(kLogInfo, ctx, "Agent new exe filePath value: " + exe);
    if (exe.empty()) {
      agentlog::write(kLogInfo, ctx, "Agent new exe filePath is empty, means no SW update available");
      return false;
    }
    const auto details = getUpdateDetails(kAgentPackageName);
    const auto folder = folderOf(exe);
    std::string reason;
    if (ConfStoreFactory::getValidatePackage()->ValidatePackage(folder, details, kAgentPackageName, reason)) {
      agentlog::write(kLogInfo, ctx, "Hash validation is success for SW update : " + folder);
      return true;
    }
    agentlog::write(kLogError, ctx, "Hash validation failed for SW update : " + folder);
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  }
  return false;
}

std::string AgentUpdates::getAgentReleaseNotesPath() {
  return fallback([](ICloudUpdateInterface& s) { return s.getAgentReleaseNotesPath(); });
}

std::string AgentUpdates::getAgentInstallerPath() {
  return fallback([](ICloudUpdateInterface& s) { return s.getAgentInstallerPath(); });
}

utility::string_t AgentUpdates::getRecoveryFirmwareVersion(const utility::string_t& productName) {
  return fallback([&](ICloudUpdateInterface& s) { return s.getRecoveryFirmwareVersion(productName); });
}

std::string AgentUpdates::getSourceTag(const std::string& product) {
  std::lock_guard lock(mutex_);
  const auto it = sourceMap_.find(product);
  return it == sourceMap_.end() ? std::string() : it->second;
}

void AgentUpdates::releaseSecondary() {
  std::shared_ptr<ICloudUpdateInterface> gone;
  {
    std::lock_guard lock(mutex_);
    gone = std::move(secondary_);
    secondary_.reset();
  }
  if (gone) gone->releaseSecondary();
}

bool AgentUpdates::getDesktopShortcutFlag() {
  const auto s = secondary();
  return !s || s->getDesktopShortcutFlag();
}

std::string AgentUpdates::getVoicePromptText(const std::string& product, const std::string& version) {
  return fallback([&](ICloudUpdateInterface& s) { return s.getVoicePromptText(product, version); });
}

// The sources file voice prompts by language code; the language change asks with a
// feature value of the voice-prompt table as well as with a code.
std::string AgentUpdates::getVoicePromptVersion(const std::string& product, const std::string& language,
                                                const std::string& version, bool forFirmware) {
  auto code = getVPLanguageCode(language);
  if (code.empty()) code = language;
  return fallback([&](ICloudUpdateInterface& s) { return s.getVoicePromptVersion(product, code, version, forFirmware); });
}

std::string AgentUpdates::getPackageName(const std::string& product, const std::string& version) {
  return fallback([&](ICloudUpdateInterface& s) { return s.getPackageName(product, version); });
}

}  // namespace ulvor::ulvorlink
