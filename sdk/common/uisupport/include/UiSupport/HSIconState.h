#pragma once
// A headset's icon state as the UI shows it; the core reports it through INativeUI.
namespace UiSupport {

enum HSIconState : int {
  HSNotConnected = 0,
  HSIdle = 1,
  HSInUse = 2,
  HSCallOnHold = 3,
  HSMuted = 4,
  NoLoggedSP = 5,
};

}  // namespace UiSupport
