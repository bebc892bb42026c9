// talv-sdk-host: runs the call-control SDK side as a process of its own until SIGINT or
// SIGTERM, then stops it cleanly. Prints "ready" once started. With --make-certificate
// it first writes the local certificate and key the UI clients' listener serves, when
// the machine has no pair yet (an installer would have written them). Without a data root
// (PROGRAMDATA unset and no home for its default) it ends at once with 1.
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "SdkCommon/LocalCertificate.h"
#include "SdkHost/CCallControlSdkCore.h"
#include "platform/folders/known_folders.h"
#include "platform/localcert/local_certificate.h"

namespace {

constexpr const char* kProgramName = "talv-sdk-host";
constexpr const char* kArgMakeCertificate = "--make-certificate";

bool hasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

// A pair already there, under any spelling of its names, stays.
void makeCertificateWhenMissing() {
  namespace localcert = ulvor::platform::localcert;
  const auto folder = talv_sdk::common_utils::localCertificateFolder();
  const auto files = talv_sdk::common_utils::findLocalCertificateFiles(folder);
  if (localcert::certificateFilesExist(files.certificate, files.privateKey)) return;
  localcert::writeSelfSignedCertificate(files.certificate, files.privateKey);
  std::cout << "Made a self-signed certificate and key for the UI clients in " << folder.string() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a data root of its own, a default would have to lie where another user could
  // make its folders first.
  if (const auto missing = ulvor::platform::folders::missingKnownFolder("PROGRAMDATA")) {
    std::cerr << kProgramName << " has no data root (" << *missing << "); it does not start." << std::endl;
    return 1;
  }
  if (hasArgument(argc, argv, kArgMakeCertificate)) {
    try {
      makeCertificateWhenMissing();
    } catch (const std::exception& e) {
      std::cerr << e.what() << std::endl;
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
  // One write, so that no other thread's output splits the line.
  std::cout << "ready\n" << std::flush;

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  core.Shutdown();
  return 0;
}
