// The four exports that build JSON data for the UI out of the agent core's data.
#include <system_error>

#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "CoreUtil/AgentLog.h"
#include "CoreUtil/IocContainer.h"
#include "AgentLayers/CallCtlModuleFactory.h"

using namespace ulvor::ulvorlink;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::json::value;

namespace {

// About what one device's entry in the UI's list takes, so that the list's text grows
// in place once or twice rather than once per entry.
constexpr std::size_t kListedDeviceTextSize = 1536;

// Throws instead of returning null, so callers can chain calls on the result without a check. They
// must catch std::system_error, as IGetAboutDetails and IGetAgentPackagingInfo do. Each call looks
// the core up again.
std::shared_ptr<IAgentCore> agentCore() {
  auto agent = AgentCoreInstanceFactory::getAgentCore();
  if (!agent) throw std::system_error(std::make_error_code(std::errc::no_such_device), "the agent core is not available");
  return agent;
}

}  // namespace

std::string IExposeDatatoUI() {
  constexpr const char* ctx = "IExposeDatatoUI";
  agentlog::write(kLogInfo, ctx, "enter");
  std::string result;
  try {
    const auto agent = AgentCoreInstanceFactory::getAgentCore();
    // Without a core the text is empty, which differs from the "[]" of a core that has no devices.
    // The factory is asked directly because this function does not catch the std::system_error of
    // agentCore().
    if (!agent) return result;
    // The array's text as serialize() writes it, each entry written in place: no
    // json::value of the list is built, copied and serialised for every refresh.
    const auto headsets = agent->getHeadsetList();
    // The 2 is for the brackets: three devices reserve 3 * 1536 + 2 = 4610 bytes. It is an
    // estimate and not a limit, as the string still grows if needed.
    result.reserve(headsets.size() * kListedDeviceTextSize + 2);
    result += '[';
    for (std::size_t i = 0; i < headsets.size(); ++i) {
      // The comma goes before every entry but the first, so none trails at the end, which JSON
      // does not allow.
      if (i != 0) result += ',';
      // The raw pointer is only lent for the call; headsets keeps its entries until the loop is
      // done.
      CHeadsetInfo::appendHeadSetInfoForUI(result, headsets[i].get());
    }
    result += ']';
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  }
  return result;
}

std::string IExposeCCSettingstoUI() {
  constexpr const char* ctx = "IExposeCCSettingstoUI";
  agentlog::write(kLogInfo, ctx, "enter");
  try {
    std::shared_ptr<ICallControlAdapter> adapter;
    // An adapter that is not registered is an expected state, not an error: the exception is
    // swallowed without a log line and the null test below returns empty text.
    try {
      adapter = CallCtlModuleFactory::getCallControlAdapter();
    } catch (const ioc::ResolutionException&) {
    }
    if (!adapter) return {};
    const auto names = adapter->getSoftphoneNames();
    const auto settings = adapter->getSettings();
    // Without a settings object nothing is returned, not even the softphone names already fetched.
    if (!settings) return {};
    auto o = value::object();
    auto softphones = value::array(names.size());
    // Builds one object per name, in the adapter's order: the names X and Y become
    // [{"SPName":"X"},{"SPName":"Y"}].
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto entry = value::object();
      entry["SPName"] = value::string(names[i]);
      softphones[i] = entry;
    }
    o["SPDetails"] = softphones;
    // The settings are JSON text and are parsed so that they nest as JSON. If empty, CCConfigs is
    // an empty string, so its type varies for the reader. Text that does not parse throws, and the
    // whole result is then empty.
    o["CCConfigs"] = settings->settings.empty() ? value::string("") : value::parse(to_string_t(settings->settings));
    return to_utf8string(o.serialize());
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  }
  return {};
}

value IGetAboutDetails() {
  constexpr const char* ctx = "IGetAboutDetails";
  agentlog::write(kLogInfo, ctx, "enter");
  // Starts as JSON null and turns into an object at the first field assigned.
  value o;
  try {
    // These values are fetched before any field is set, so when there is no core the exception
    // comes first and the result is null rather than a half-filled object.
    const auto tenantName = agentCore()->exposeTenantName();
    const auto lastSeen = agentCore()->getCloudClientStatus();
    const auto agentVersion = agentCore()->getAgentVersionText();
    const auto supportEmail = agentCore()->exposeSupportEmail();
    const auto tenantUrl = agentCore()->exposeTenantURL();
    const auto sdkVersion = agentCore()->getTalvVersion();
    // An empty version means that no SDK is connected. Otherwise "1.2" is shown as "TALV SDK 1.2".
    o["SDK version"] = value::string(sdkVersion.empty() ? utility::string_t(" NA (Disconnected)")
                                                        : "TALV SDK " + to_string_t(sdkVersion));
    o["TenantID"] = value::string(agentCore()->exposeTenantId());
    o["TenantName"] = value::string(to_string_t(tenantName));
    o["LastSeenServer"] = value::string(to_string_t(lastSeen));
    o["AgentVersion"] = value::string(to_string_t(agentVersion));
    o["SupportEmail"] = value::string(to_string_t(supportEmail));
    o["TenantURL"] = value::string(to_string_t(tenantUrl));
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  }
  return o;
}

value IGetAgentPackagingInfo() {
  constexpr const char* ctx = "IGetAgentPackagingInfo";
  value o;
  try {
    const auto package = agentCore()->getAgentPackagingInfo();
    const bool shortcut = agentCore()->getCreateDesktopShortcut();
    const bool appState = agentCore()->getCallControlAppState();
    // The package data arrives as JSON text. Its keys are looked up below exactly as spelled, and
    // at() throws if one is missing.
    const auto p = value::parse(to_string_t(package));
    o["AgentNewSwVersion"] = value::string(p.at("strAgnetNewSwVersion").as_string());
    o["AgentNewReleaseNotesPath"] = value::string(p.at("strAgentReleaseNotesPath").as_string());
    o["AgentNewExePath"] = value::string(p.at("strAgentNewExeFilePath").as_string());
    // as_bool() accepts only a JSON boolean. If the package held the text "true" here, the
    // exception would leave the three strings above in the result, without this field and the two
    // flags below.
    o["isValidPackage"] = value::boolean(p.at("isValidPackage").as_bool());
    o["CreateDesktopShortcut"] = value::boolean(shortcut);
    o["getappstate"] = value::boolean(appState);
  } catch (const web::json::json_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::system_error& e) {
    agentlog::write(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    agentlog::write(kLogException, ctx, e.what());
  }
  return o;
}
