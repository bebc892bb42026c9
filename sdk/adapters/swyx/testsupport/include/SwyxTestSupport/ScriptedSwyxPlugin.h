#pragma once
// The SwyxIt! plug-in's window ("TALVSwyxPLI") as tests need it: a window on a thread of
// its own that records the adapter's broadcasts ("InformSwyxHeadsetConnected_G 2 3",
// "InformSwyxHeadsetMute 0 1", "InformSwyxHeadsetOffhook 0 0") with the headset file as
// it was when each headset broadcast arrived, and sends the plug-in's own messages to
// the adapter's window. Any thread.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/winmsg/winmsg.h"

namespace swyx_test {

class ScriptedSwyxPlugin {
 public:
  struct Received {
    std::string message;  // "<name> <wParam> <lParam>"
    std::string file;     // the headset file's text at that moment (headset broadcasts)
  };

  // `headsetFile`: where the adapter writes the headset list.
  explicit ScriptedSwyxPlugin(std::filesystem::path headsetFile);
  ~ScriptedSwyxPlugin();
  ScriptedSwyxPlugin(const ScriptedSwyxPlugin&) = delete;
  ScriptedSwyxPlugin& operator=(const ScriptedSwyxPlugin&) = delete;

  std::vector<Received> received() const;
  std::vector<std::string> messages() const;
  // Waits (a bounded time, for a broken test) until `n` messages arrived.
  bool waitForMessages(std::size_t n) const;
  // "InformTALVAudioPLILaunched" to the adapter's window; false when there is none.
  bool announceLaunch() const;
  // "InformSwyxDNDModeStatus": wParam 0 when do-not-disturb is on.
  bool sendDoNotDisturb(bool on) const;

 private:
  bool toAdapter(const std::string& message, ulvor::platform::winmsg::WPARAM wParam) const;
  void run();

  std::filesystem::path m_file;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Received> m_received;
  ulvor::platform::winmsg::HWND m_window = 0;
  bool m_ready = false;
  std::thread m_thread;
};

}  // namespace swyx_test
