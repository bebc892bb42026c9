// talv-sdk-host: runs the call-control SDK side as a process of its own until SIGINT or
// SIGTERM, then stops it cleanly. Prints "ready" once started.
#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "SdkHost/CCallControlSdkCore.h"

int main() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any thread starts, so that every thread inherits the mask and the
  // signals wait for sigwait below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  talv::callcontrol::sdk::CCallControlSdkCore core;
  core.Start();
  std::cout << "ready" << std::endl;

  int signal = 0;
  while (sigwait(&stopSignals, &signal) != 0) {
  }
  core.Shutdown();
  return 0;
}
