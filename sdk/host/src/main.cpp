// talv-sdk-host: runs the call-control SDK side as a process of its own until SIGINT or
// SIGTERM, then stops it cleanly. Prints "ready" once started, after a line for each TLS
// pair it serves that does not load. With --make-certificate it first writes the local
// certificate and key the UI clients' listener serves, when the machine has no pair that
// loads yet (an installer would have written them); a pair that does not load is set aside.
// A pair it cannot write ends it with 1, the folder and the cause said. Without a data root
// (PROGRAMDATA unset and no home for its default) it ends at once with 1.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "SdkCommon/LocalCertificate.h"
#include "SdkHost/CCallControlSdkCore.h"
#include "platform/folders/known_folders.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "WebCallWatcher/ListenerCertificate.h"
#include "platform/folders/root_data_root.h"
#include "platform/localcert/server_pair.h"
#include "platform/processes/open_file_limit.h"
#include "platform/service/standard_descriptors.h"

namespace {

constexpr const char* kProgramName = "talv-sdk-host";
constexpr const char* kArgMakeCertificate = "--make-certificate";

bool hasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

// One line on standard error in one write, so that no other thread's output splits it.
void sayLine(const std::string& line) { std::cerr << line + "\n" << std::flush; }

// A pair already there that loads, under any spelling of its names, stays; one that does not
// load is set aside and replaced.
void makeCertificateWhenMissing() {
  namespace localcert = ulvor::platform::localcert;
  const auto folder = talv_sdk::common_utils::localCertificateFolder();
  const auto files = talv_sdk::common_utils::findLocalCertificateFiles(folder);
  const auto made = localcert::makeServerPairWhenMissing(files.certificate, files.privateKey);
  if (!made.setAside.empty()) {
    std::string aside;
    for (const auto& file : made.setAside) aside += (aside.empty() ? "" : ", ") + file.string();
    sayLine(std::string(kProgramName) + ": the UI clients' certificate and key did not load (" + made.problem +
            "); set aside as " + aside);
  }
  if (made.made)
    std::cout << "Made a self-signed certificate and key for the UI clients in " << folder.string() << std::endl;
}

// Says, for each pair the host's TLS listeners serve that does not load, why; the listeners
// read their pair again at each handshake, so one mended later serves without a restart.
void sayWhichPairsDoNotLoad() {
  namespace localcert = ulvor::platform::localcert;
  const auto ui = talv_sdk::common_utils::findLocalCertificateFiles(talv_sdk::common_utils::localCertificateFolder());
  const auto web = WebCallWatcher::ListenerCertificate();
  const bool shared = web.certificate == ui.certificate && web.privateKey == ui.privateKey;
  const auto uiCheck = localcert::checkServerPair(ui.certificate, ui.privateKey);
  if (!uiCheck.loads())
    sayLine(std::string(kProgramName) + " cannot serve the UI clients on 127.0.0.1:" +
            std::to_string(talv_sdk::uibridge::kUiListenPort) +
            (shared ? " nor the web softphones' secure listeners" : "") + ": the certificate pair does not load (" +
            uiCheck.problem + "); it is read again at each connection");
  if (shared) return;
  const auto webCheck = localcert::checkServerPair(web.certificate, web.privateKey);
  if (!webCheck.loads())
    sayLine(std::string(kProgramName) +
            " cannot serve the web softphones' secure listeners: the certificate pair does not load (" +
            webCheck.problem + "); it is read again at each connection");
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file or a socket, which a closed standard descriptor's number
  // would go to: "ready" would land in the log, an error line on a client's connection.
  if (const auto problem = ulvor::platform::service::openNullOnClosedStandardDescriptors(); !problem.empty())
    std::cerr << kProgramName << ": " << problem << std::endl;
  // Each client connection holds a descriptor; the usual soft limit would let a few idle
  // clients lock the UI clients out.
  if (const auto problem = ulvor::platform::processes::raiseOpenFileLimit(); !problem.empty())
    sayLine(std::string(kProgramName) + ": " + problem);
  // Without a data root of its own, a default would have to lie where another user could
  // make its folders first.
  if (const auto missing = ulvor::platform::folders::missingKnownFolder("PROGRAMDATA")) {
    std::cerr << kProgramName << " has no data root (" << *missing << "); it does not start." << std::endl;
    return 1;
  }
  // Run as root on data roots another user may change, the host would open and write
  // through that user's links; it opens nothing there.
  if (const auto refusal = ulvor::platform::folders::rootDataRootRefusal(
          kProgramName, {"PROGRAMDATA", "LOCALAPPDATA", "PROGRAMFILES"})) {
    sayLine(*refusal);
    return 1;
  }
  ulvor::platform::folders::narrowRootsUmask();
  if (hasArgument(argc, argv, kArgMakeCertificate)) {
    try {
      makeCertificateWhenMissing();
    } catch (const std::exception& e) {
      sayLine(std::string(kProgramName) + ": " + e.what() + "; it does not start.");
      return 1;
    }
  }

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread starts, so that every thread inherits the mask and the
  // signals wait for sigwait below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  talv::callcontrol::sdk::CCallControlSdkCore core;
  core.Start();
  sayWhichPairsDoNotLoad();
  // One write, so that no other thread's output splits the line.
  std::cout << "ready\n" << std::flush;

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  core.Shutdown();
  return 0;
}
