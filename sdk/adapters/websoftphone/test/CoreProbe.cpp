#include "CoreProbe.h"

#include "platform/talvsdk/CallControlSessions.h"

namespace websoftphone_test::core_probe {
namespace {

namespace core = talv::callcontrol::sdk;

core::CallControlSession* sessionOf(const std::shared_ptr<void>& session) {
  return static_cast<core::CallControlSession*>(session.get());
}

}  // namespace

std::shared_ptr<void> Find(const std::string& softphone) { return core::FindCallControlSession(softphone); }

std::size_t LiveCount() { return core::LiveCallControlSessions().size(); }

Events EventsOf(const std::shared_ptr<void>& session) {
  Events events;
  if (!session) return events;
  for (const auto& e : sessionOf(session)->Events()) events.emplace_back(e.name, e.detail);
  return events;
}

std::vector<std::string> InfoOf(const std::shared_ptr<void>& session) {
  if (!session) return {};
  const auto& info = sessionOf(session)->Info();
  return {info.name, info.brand, info.version};
}

bool HeadsetAvailable(const std::shared_ptr<void>& session, const std::string& id, std::int32_t vendorId,
                      std::int32_t productId) {
  if (!session) return false;
  core::HeadsetInfoSt headset;
  headset.instanceId = id;
  headset.name = "Headset " + id;
  headset.productId = productId;
  headset.vendorId = vendorId;
  sessionOf(session)->Listener()->HeadsetAvailable(headset);
  return true;
}

bool Command(const std::shared_ptr<void>& session, const std::string& command, const std::string& argument) {
  if (!session) return false;
  const auto listener = sessionOf(session)->Listener();
  if (command == "AcceptCall") listener->AcceptCall(argument);
  else if (command == "HoldCall") listener->HoldCall(argument);
  else if (command == "ResumeCall") listener->ResumeCall(argument);
  else if (command == "EndCall") listener->EndCall(argument);
  else if (command == "RejectCall") listener->RejectCall(argument);
  else if (command == "OffHook") listener->OffHook(argument);
  else if (command == "Redial") listener->Redial(argument);
  else return false;
  return true;
}

}  // namespace websoftphone_test::core_probe
