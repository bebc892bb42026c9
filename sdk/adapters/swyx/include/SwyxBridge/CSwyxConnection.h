#pragma once
// The Swyx adapter's link to the running SwyxIt! client: SwyxIt!'s line manager (made in
// SwyxIt!'s own process, wrapped, registered in the process's interface table, its
// automation face marshalled for another thread), a hidden window of its own on a thread
// of its own that SwyxIt!'s line manager posts its notifications to and the SwyxIt!
// plug-in ("TALVSwyxPLI") talks to, and SwyxIt!'s login state. One per process
// (GetInstance); the adapter object owns it and ends it with DestroySwyxItSPResources.
//
// Threads: the adapter's creating thread (construction, the first connect), the window
// thread (notifications, a reconnect when the plug-in restarts), the SDK task executor's
// thread (the adapter's tasks) and the hub's (teardown). The members the first two
// replace are under m_memberMutex, never held across a call to SwyxIt! or the adapter;
// the plug-in exchange is serialised under m_pliMutex. Every task is bound to the adapter
// through a weak reference, so that a task that runs after the adapter has gone does
// nothing.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "LogHub/ILogHub.h"
#include "SwyxBridge/ISwyxConnection.h"
#include "platform/winmsg/winmsg.h"

namespace talv_sdk::swyxbridge {

class CSwyxImpl;

// The UTF-16 units of a BSTR as UTF-8; a null BSTR is empty.
std::string BstrToString(CLMgr::BSTR text);

// The plug-in's file in the configurables folder.
inline constexpr const char* kHeadsetDetailsFileName = "HSDetailsFile.txt";
// How long the first connect waits for the hidden window.
inline constexpr std::chrono::seconds kWindowCreationWait{5};

class CSwyxConnection final : public internal::ISwyxConnection {
 public:
  static std::shared_ptr<internal::ISwyxConnection> GetInstance(std::weak_ptr<CSwyxImpl> owner,
                                                                std::shared_ptr<loghub::ILogHub> logger);

  CSwyxConnection(std::weak_ptr<CSwyxImpl> owner, std::shared_ptr<loghub::ILogHub> logger);
  // Stops and joins the window thread when the teardown did not.
  ~CSwyxConnection() override;
  CSwyxConnection(const CSwyxConnection&) = delete;
  CSwyxConnection& operator=(const CSwyxConnection&) = delete;

  bool IfSwyxRunning() override;
  void InformSwyxLogInStatusChanged(bool loggedIn) override;
  void DestroySwyxItSPResources() override;
  void ReleaseResources() override;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> GetClientLineMgrPub() override;
  std::shared_ptr<internal::ISwyxGlobalInterfaceTable> GetGlobalInterfaceTable() override;
  void InformSwyxHeadsetMute(bool mute) override;
  std::shared_ptr<internal::ISwyxClientLinePub> GetClientLinePub() override;
  bool IsSwyxLoggedIn() override;
  void InformSwyxPLI(int status) override;
  std::shared_ptr<internal::ISwyxClientLinePub> GetSelectedLinePub() override;
  void InformSwyxHeadsetOffhook() override;

  // (Re)connects to SwyxIt!; what an earlier run left is let go of first.
  void InitializeSwyxClientSDK();

  // The hidden window (0 until the window thread made it, and after the teardown).
  static ulvor::platform::winmsg::HWND WindowHandle();
  // The id of "WM_LineMgrNotification" in this process.
  static ulvor::platform::winmsg::UINT LineManagerNotificationMessage();

 private:
  static int CreateWindowAndMessageLoop(CSwyxConnection* connection);
  static ulvor::platform::winmsg::LRESULT WndProc(ulvor::platform::winmsg::HWND window,
                                                  ulvor::platform::winmsg::UINT message,
                                                  ulvor::platform::winmsg::WPARAM wParam,
                                                  ulvor::platform::winmsg::LPARAM lParam);
  void WndProcDefaultCase(ulvor::platform::winmsg::UINT message, ulvor::platform::winmsg::WPARAM wParam,
                          ulvor::platform::winmsg::LPARAM lParam);
  void OnClientLineManagerEvent(ulvor::platform::winmsg::WPARAM code, ulvor::platform::winmsg::LPARAM parameter);
  void SetDNDStatus(bool dnd);
  void InformSwyxPLIInternal(int status);
  // Lets go of the line manager, the stream and the interface table entry; returns what
  // was held so that the caller logs it. Under no lock when it calls SwyxIt!.
  void releaseComObjects(bool unregister, bool log);
  void stopWindowThread();
  // Posts a task bound to the adapter; a task whose adapter has gone does nothing.
  template <class Call>
  void postTask(Call call);
  void log(loghub::LogTypes type, const char* method, int line, const std::string& text) const;
  std::shared_ptr<loghub::ILogHub> logger() const;

  CLMgr::IGlobalInterfaceTable* m_pGIT = nullptr;
  std::thread m_windowThread;
  std::mutex m_destroyMutex;
  std::weak_ptr<CSwyxImpl> m_pSwyxImpl;
  mutable std::mutex m_memberMutex;  // the members below it, up to the message ids
  std::shared_ptr<loghub::ILogHub> m_pLogger;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> m_pClientLineMgrPub;
  std::shared_ptr<internal::ISwyxClientLinePub> m_pClientLinePub;
  std::shared_ptr<internal::ISwyxGlobalInterfaceTable> m_pGIT_Instance;
  std::shared_ptr<internal::ISwyxClientLinePub> m_pCLSelectedLine;
  CLMgr::DWORD m_dwGITCookie = 0;
  CLMgr::IStream* m_pMarshaledStream = nullptr;
  std::atomic<bool> m_bSwyxLoggedIn{false};
  CLMgr::IClientLineMgrPub* m_pICLMgr = nullptr;
  ulvor::platform::winmsg::UINT m_uiHeadsetConnectedMsg = 0;
  ulvor::platform::winmsg::UINT m_uiHeadsetOffhookMsg = 0;
  ulvor::platform::winmsg::UINT m_uiHeadsetMuteMsg = 0;
  std::mutex m_pliMutex;  // one write of the headset file and its broadcast at a time
  std::mutex m_initMutex;  // one connect at a time
};

}  // namespace talv_sdk::swyxbridge
