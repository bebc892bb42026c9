#include "TeamsBridge/CTeamsBridge.h"

#include "AdapterStandIns/StandInRecord.h"

namespace talv_sdk::teams_bridge {
namespace {
constexpr const char* kAdapter = "Teams";
}

CTeamsBridge::CTeamsBridge(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                           const std::string& version, const std::string& vendor)
    : m_logger(std::move(logger)), m_name(name) {
  standins::ThrowIfCreationFails(kAdapter);
  standins::Record(kAdapter, "CTeamsBridge", name + ":" + version + ":" + vendor);
}

void CTeamsBridge::SetLoginState(bool loggedIn) {
  standins::Record(kAdapter, "SetLoginState", m_name + ":" + (loggedIn ? "true" : "false"));
}

void CTeamsBridge::DestroyTeamsBridge() { standins::Record(kAdapter, "DestroyTeamsBridge", m_name); }

}  // namespace talv_sdk::teams_bridge
