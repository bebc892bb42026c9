// Loads CoreUtil's container, configures the log hub the way the service program does
// (on the data root named by ALLUSERSPROFILE), writes a log line and says where it went.
#include <exception>
#include <iostream>
#include <memory>

#include "CoreUtil/CLogHub.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IConfigFileData.h"
#include "platform/folders/known_folders.h"

int main() {
  using namespace ulvor::ulvorlink;
  try {
    ICoreUtils::ILoadCoreUtils();
    const auto logFolder = ulvor::platform::folders::agentDataFolder() / "Logs" / "";
    ICoreUtils::getConfigFileData()->readConfigFile({{"log_filepath", logFolder.string()}});
    const auto hub = ICoreUtils::getLogHub();
    hub->configure();
    hub->log(kLogInfo, "main", "coreutil-smoke: CoreUtil loaded");
    // A second line at the same level flushes both.
    hub->log(kLogInfo, "main", "coreutil-smoke: log hub configured");
    const auto clogHub = std::dynamic_pointer_cast<CLogHub>(hub);
    const std::string where = clogHub ? clogHub->logFileName() : std::string();
    std::cout << "coreutil-smoke: log line written to " << (where.empty() ? "the console" : where) << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "coreutil-smoke: " << e.what() << "\n";
    return 1;
  }
}
