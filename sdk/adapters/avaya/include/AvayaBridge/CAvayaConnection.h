#pragma once
// The Avaya client's COM headset interface: a worker thread creates the client's headset
// object, subscribes the event sink to it, polls for the client's processes and attaches
// while they run; commands are carried to the interface on the callers' threads. Events
// reach the listener one at a time under the connection mutex. The interface pointer and
// the registered flag are guarded by a lock of their own that is never held across a call
// to the client or the listener. Owned by the connection manager.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AvayaBridge/HeadSetInterfaceLib.h"
#include "AvayaBridge/TAvayaEventHandler.h"
#include "LogHub/ILogHub.h"

namespace talv_sdk::avayabridge {

using ulvor::platform::com::DISPID;
using ulvor::platform::com::DISPPARAMS;

// The headset command numbers.
enum AvayaCommandCode : int {
  kCommandAccept = 1,
  kCommandEnd = 2,
  kCommandHold = 3,
  kCommandResume = 4,
  kCommandMute = 5,
  kCommandUnmute = 6,
  kCommandReject = 7,
  kCommandRedial = 8,
};

class IAvayaConnectionListener {
 public:
  virtual ~IAvayaConnectionListener() = default;
  virtual void OnConnectionChanged(bool registered) = 0;
  virtual void OnEventReceived(DISPPARAMS* params, DISPID id) = 0;
};

class IAvayaConnection {
 public:
  virtual ~IAvayaConnection() = default;
  // Ends the worker (after its current sleep), then unsubscribes the sink and closes the
  // connection; without telling the listener. Later calls do nothing.
  virtual void DestroyAvayaConnection() = 0;
  virtual void SendAvayaData(const std::string& callId, int command) = 0;
  virtual void CloseConnection() = 0;
};

// Whether one of the Avaya clients' processes runs.
bool IsAvayaClientRunning();

class CAvayaConnection final : public IAvayaConnection {
 public:
  using Sink = avayadefines::TAvayaEventHandler<CAvayaConnection, HeadSetInterfaceLib::IAvayaHeadsetInterface,
                                                &HeadSetInterfaceLib::DIID__IAvayaHeadsetInterfaceEvents>;

  // Starts the worker.
  CAvayaConnection(std::shared_ptr<loghub::ILogHub> logger, IAvayaConnectionListener* listener);
  ~CAvayaConnection() override;
  CAvayaConnection(const CAvayaConnection&) = delete;
  CAvayaConnection& operator=(const CAvayaConnection&) = delete;

  void DestroyAvayaConnection() override;
  void SendAvayaData(const std::string& callId, int command) override;
  void CloseConnection() override;

  // The sink's callback, on the thread the event arrives on.
  ulvor::platform::com::HRESULT OnAvayaEvent(Sink* sink, DISPID id, ulvor::platform::com::REFIID iid,
                                             ulvor::platform::com::LCID locale, ulvor::platform::com::WORD flags,
                                             DISPPARAMS* params, ulvor::platform::com::VARIANT* result,
                                             ulvor::platform::com::EXCEPINFO* exception,
                                             ulvor::platform::com::UINT* argumentError);

 private:
  void EstablishConnection();
  void RegisterAvayaMessage();
  ulvor::platform::com::ComPtr<HeadSetInterfaceLib::IAvayaHeadsetInterface> headsetInterface() const;
  bool registered() const;
  void replaceSink(std::shared_ptr<Sink> sink);
  void log(const char* method, int line, const std::string& text, loghub::LogTypes type = loghub::LOG_INFO) const;

  mutable std::mutex m_interfaceMutex;  // the interface, the registered flag, the sink
  ulvor::platform::com::ComPtr<HeadSetInterfaceLib::IAvayaHeadsetInterface> m_headsetInterface;
  std::mutex m_connectionMutex;  // event delivery and DestroyAvayaConnection
  std::shared_ptr<Sink> m_eventSink;
  bool m_registered = false;
  const std::chrono::milliseconds m_pollIntervalMs;
  std::atomic<bool> m_polling{true};
  bool m_destroyed = false;  // under the connection mutex
  IAvayaConnectionListener* m_listener;
  std::thread m_worker;
  std::shared_ptr<loghub::ILogHub> m_logger;
};

}  // namespace talv_sdk::avayabridge
