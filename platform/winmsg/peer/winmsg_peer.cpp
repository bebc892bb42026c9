// Another process with a window, driven by tests.
//   winmsg_peer ask ASK ANSWER [WPARAM LPARAM]
//     broadcasts ASK, waits for ANSWER and prints "wParam lParam" of it.
//   winmsg_peer answer ASK ANSWER
//     prints "ready HANDLE", then answers every ASK (broadcast or posted to its window)
//     with a broadcast of ANSWER carrying wParam and lParam + 1; ends on WM_CLOSE.
// Either ends with status 2 when nothing comes for ten seconds, so a test never hangs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/winmsg/winmsg.h"

namespace wm = ulvor::platform::winmsg;

namespace {

constexpr auto kWait = std::chrono::seconds(10);

bool next(wm::MSG& m) {
  if (!wm::WaitMessage(kWait)) return false;
  return wm::GetMessage(&m) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  const std::string mode = argv[1];
  const wm::UINT ask = wm::RegisterWindowMessage(argv[2]);
  const wm::UINT answer = wm::RegisterWindowMessage(argv[3]);
  wm::RegisterClass({"Winmsg peer", nullptr, 0});
  const wm::HWND window = wm::CreateWindow("Winmsg peer", "peer " + mode);
  if (window == wm::kNoWindow || !wm::ConnectedToSessionBus()) return 1;

  wm::MSG m;
  if (mode == "ask") {
    const wm::WPARAM w = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    const wm::LPARAM l = argc > 5 ? std::strtoll(argv[5], nullptr, 10) : 0;
    wm::PostMessage(wm::HWND_BROADCAST, ask, w, l);
    while (next(m)) {
      if (m.message != answer) continue;
      std::printf("%llu %lld\n", static_cast<unsigned long long>(m.wParam), static_cast<long long>(m.lParam));
      return 0;
    }
    return 2;
  }
  if (mode == "answer") {
    std::printf("ready %llu\n", static_cast<unsigned long long>(window));
    std::fflush(stdout);
    while (next(m)) {
      if (m.message == wm::WM_CLOSE) return 0;
      if (m.message == ask) wm::PostMessage(wm::HWND_BROADCAST, answer, m.wParam, m.lParam + 1);
    }
    return 2;
  }
  return 1;
}
