#pragma once
// The VSF TCP server on 127.0.0.1: one per process, created by the factory, accepting
// softphone connections on its own thread and handing each socket to the event
// listener. When the asked-for port is taken it serves on a port the system picks and
// reports it once. Its hidden window "VSF window", on a thread of its own, answers a
// starting softphone's broadcast "PelnarSFSDKVSFStartdMessage" with a broadcast of
// "PelnarSFSDKTCPPortOpenedMsg" carrying the port in lParam. destroyVSFConnectionListener
// stops and joins both threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "LogHub/ILogHub.h"
#include "VsfBridge/IVSFEventListener.h"

namespace VSFConnectionListener {

// The pause after a failed accept while the server keeps running.
inline constexpr int kAcceptRetryMs = 100;

inline constexpr const char* kPortOpenedMessageName = "PelnarSFSDKTCPPortOpenedMsg";
inline constexpr const char* kVsfStartedMessageName = "PelnarSFSDKVSFStartdMessage";
inline constexpr const char* kWindowClassName = "VSF window";

class CVSFConnectionListener {
 public:
  static std::shared_ptr<CVSFConnectionListener> createVSFConnectionListener(
      talv_sdk::vsfbridge::IVSFEventListener* eventListener, int port,
      std::shared_ptr<talv_sdk::loghub::ILogHub> logger);
  void destroyVSFConnectionListener();

  // The port the server listens on.
  static int AdvertisedPort();

  CVSFConnectionListener(talv_sdk::vsfbridge::IVSFEventListener* eventListener, int port,
                         std::shared_ptr<talv_sdk::loghub::ILogHub> logger);
  ~CVSFConnectionListener();
  CVSFConnectionListener(const CVSFConnectionListener&) = delete;
  CVSFConnectionListener& operator=(const CVSFConnectionListener&) = delete;

 private:
  void initiateVSFListener(int port);
  void startAccept();
  void runWindow();
  void closeConnection();
  void log(talv_sdk::loghub::LogTypes type, const char* method, int line, const std::string& text) const;

  std::atomic<int> m_socket{0};
  std::atomic<int> m_closing{0};  // shut down, closed once the accept thread is joined
  std::thread m_acceptThread;
  std::thread m_windowThread;
  std::uint32_t m_windowThreadId = 0;  // for the null message that ends its loop
  std::shared_ptr<talv_sdk::loghub::ILogHub> m_logger;
};

}  // namespace VSFConnectionListener
