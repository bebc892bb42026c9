// The outcome of the agent software's own update, reported to the cloud once the new
// agent runs: the stored status says an update was started, the installed version says
// whether it took effect.
#include <cpprest/json.h>

#include "AgentCore/AgentConfigFlows.h"
#include "AgentCore/AgentMessages.h"
#include "AgentCore/AgentUpdateFlows.h"
#include "AgentCore/IFlowCore.h"
#include "platform/confstore/AgentException.h"

namespace ulvor::ulvorlink {
namespace {

using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;

// The stored offers of the cloud, by the store's data-file name.
constexpr const char* kScheduledOffersFile = "Update.dat";

// A whole number of the offer; 0 when the key is missing or holds no number.
int offerNumber(const web::json::value& offer, const char* key) {
  if (!offer.has_field(key)) return 0;
  const auto& v = offer.at(key);
  return v.is_number() ? v.as_integer() : 0;
}

bool textIs(const web::json::value& offer, const char* key, const std::string& expected) {
  return offer.has_field(key) && offer.at(key).is_string() && to_utf8string(offer.at(key).as_string()) == expected;
}

}  // namespace

void AgentUpdateFlows::CheckAndSendAgentUpdateStatus() {
  constexpr const char* ctx = "AgentCore::CheckAndSendAgentUpdateStatus";
  const auto core = agent();
  const auto store = core ? core->confStore() : nullptr;
  if (!store) return;
  try {
    const auto status = to_utf8string(store->getAgentUpdateStatus());
    const int order = status.compare(kAgentUpdateStarted);
    log(kLogInfo, ctx, std::to_string(order < 0 ? -1 : (order > 0 ? 1 : 0)));
    if (order != 0) return;
    const bool changed = hasAgentVersionChanged();
    SendAgentUpdateStatus(kNoDeviceId, changed ? "Success" : "Failed");
    store->resetAgentUpdateStatus();
  } catch (const AgentException& e) {
    log(kLogException, ctx, "Agent Exception Code " + std::to_string(e.code()));
  } catch (const std::exception& e) {
    log(kLogException, ctx, e.what());
  }
}

bool AgentUpdateFlows::hasAgentVersionChanged() {
  const auto core = agent();
  const auto store = core ? core->confStore() : nullptr;
  if (!store) return false;
  const auto installed = store->getAgentIdRecord().installedVersion;
  const auto before = store->getMachineValue(kAgentVersionBeforeUpdateKey);
  log(kLogInfo, "AgentCore::hasAgentVersionChanged",
      "Installed version: " + to_utf8string(installed) + " version before the update: " + to_utf8string(before));
  return installed != before;
}

void AgentUpdateFlows::SendAgentUpdateStatus(const std::string& deviceId, const std::string& status) {
  constexpr const char* ctx = "AgentCore::SendAgentUpdateStatus";
  if (deviceId.empty() || deviceId == kInvalidDeviceId) return;
  const auto core = agent();
  const auto store = core ? core->confStore() : nullptr;
  if (!store) return;
  try {
    const auto current = to_utf8string(store->getAgentVersion());
    web::json::value offers;
    store->readJsonDataFile(offers, kScheduledOffersFile);
    int upload = 0;
    int scheduler = 0;
    for (const auto& offer : convertJsonIntoJsonVector(offers)) {
      if (!offer.is_object() || !textIs(offer, "IProduct", kAgentPackageName) || !textIs(offer, "Version", current)) {
        continue;
      }
      upload = offerNumber(offer, "UploadID");
      scheduler = offerNumber(offer, "UpdateSchedulerId");
      break;
    }
    auto record = web::json::value::object();
    record["DeviceID"] = web::json::value::string(deviceId == kNoDeviceId ? "" : to_string_t(deviceId));
    record["Updatestatus"] = web::json::value::string(to_string_t(status));
    if (status == "Success") record["Reason"] = web::json::value::string("SuccessfullyUpdated");
    if (status == "Failed") record["Reason"] = web::json::value::string("Internal Error");
    record["UploadID"] = web::json::value::number(upload);
    record["UpdateSchedularID"] = web::json::value::number(scheduler);
    const auto text = to_utf8string(record.serialize());
    log(kLogInfo, ctx, "Agent update status Request: " + text);
    if (const auto client = core->cloudClient()) client->SendRequest(kRequestUpdateStatus, text);
  } catch (const AgentException& e) {
    log(kLogException, ctx, "Agent Exception Code " + std::to_string(e.code()));
    if (e.code() == kAgentExceptionFullSync) {
      // The store asks for a full sync: the cloud sends every update again.
      if (const auto client = core->cloudClient()) {
        client->SendRequest(kRequestAllUpdates, std::to_string(core->heartbeatState()));
      }
    }
  } catch (const web::json::json_exception& e) {
    log(kLogException, ctx, e.what());
  } catch (const std::bad_exception& e) {
    log(kLogException, ctx, e.what());
  }
}

}  // namespace ulvor::ulvorlink
