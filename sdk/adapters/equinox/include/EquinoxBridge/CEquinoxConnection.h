#pragma once
// The Equinox client's per-user pipe: a receive thread connects, polls the open pipe,
// reads what is waiting, splits it into messages for the listener and reconnects after
// the client has gone. Requests are written on the callers' threads. One lock orders
// every use of the pipe against its closing; it is never held across a sleep or a call
// out. Created and owned by the connection manager, which starts it once it holds it.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "EquinoxBridge/EquinoxSettings.h"
#include "LogHub/ILogHub.h"
#include "platform/namedpipe/named_pipe.h"

namespace talv_sdk::equinoxbridge {

class IEquinoxConnectionListener {
 public:
  virtual ~IEquinoxConnectionListener() = default;
  virtual void ConnectionChanged(bool connected) = 0;
  // One message, without its terminating NUL.
  virtual void MessageReceived(const std::string& message) = 0;
};

class IEquinoxConnection {
 public:
  virtual ~IEquinoxConnection() = default;
  // Closes the pipe and ends the receive thread, after its current sleep; not from the
  // receive thread.
  virtual void DestroyEquinoxConnection() = 0;
  // True when the text and its NUL were written.
  virtual bool SendData(const std::string& text) = 0;
  virtual void CloseConnection() = 0;
};

// The pipe's name: "AvayaCSDK-" and the user's account name.
std::string EquinoxPipeName();

class CEquinoxConnection final : public IEquinoxConnection {
 public:
  CEquinoxConnection(std::shared_ptr<loghub::ILogHub> logger, IEquinoxConnectionListener* listener);
  ~CEquinoxConnection() override;
  CEquinoxConnection(const CEquinoxConnection&) = delete;
  CEquinoxConnection& operator=(const CEquinoxConnection&) = delete;

  // Starts the receive thread; once.
  void Start();

  void DestroyEquinoxConnection() override;
  bool SendData(const std::string& text) override;
  void CloseConnection() override;

 private:
  void AvayaReceiveThreadProc();
  void EstablishConnection();
  void ReadDataFromPipe();
  void sleep(std::chrono::milliseconds duration) const;
  void log(const char* method, int line, const std::string& text) const;

  static constexpr std::size_t kReadBufferSize = 2000;

  const EquinoxSettings m_settings;
  std::mutex m_mutex;  // DestroyEquinoxConnection
  std::mutex m_pipeMutex;  // the pipe: open, peek, read, write, close
  ulvor::platform::namedpipe::NamedPipe m_pipe;
  std::atomic<long long> m_waitIntervalMs;
  std::thread m_receiveThread;
  std::atomic<bool> m_stop{false};
  IEquinoxConnectionListener* m_listener;
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::equinoxbridge
