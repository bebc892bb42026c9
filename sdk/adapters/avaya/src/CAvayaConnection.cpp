/*
 * Links the Avaya client's COM headset object with a listener in both directions. A worker started
 * by the constructor creates the object, subscribes the sink and then polls the process list,
 * which drives the registered flag. Events run from the sink through OnAvayaEvent to the listener;
 * commands enter through SendAvayaData on the caller's thread and use the same interface pointer.
 * In the polling loop and in SendAvayaData a COM failure is thrown as _com_error and ends as a log
 * line, so callers get no result. Teardown goes worker, sink, connection.
 */
#include "AvayaBridge/CAvayaConnection.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>

#include "AvayaBridge/AvayaSettings.h"
#include "SdkCommon/CCommonUtilities.h"

namespace talv_sdk::avayabridge {
namespace {

using namespace ulvor::platform::com;
using HeadSetInterfaceLib::IAvayaHeadsetInterface;

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaConnection::";
// Linux limits a thread name to 15 characters and the terminator; a longer one is refused and the
// thread keeps its old name.
constexpr const char* kWorkerName = "avaya-client";

// The Avaya clients' process names, tried in this order.
constexpr const char* kClientPatterns[] = {"onexcui",
                                           "AvayaCommunicator",
                                           "OneXAgentUI",
                                           "CommunicatorForLync2013",
                                           "CommunicatorForLync2010",
                                           "CCAD"};

// In-process server, in-process handler, local server and remote server.
constexpr DWORD kClassContext = 23;

// The client's 16-bit call id of a text: C's base-0 rules (0x hexadecimal, leading 0
// octal, anything else 0), low 16 bits.
SHORT callIdOf(const std::string& text) {
  // The cast back to signed matches the ids the events carry: "-1" and "65535" both give -1,
  // "70000" gives 70000 - 65536 = 4464, and "010" gives 8.
  return static_cast<SHORT>(static_cast<std::uint16_t>(std::strtoul(text.c_str(), nullptr, 0) & 0xFFFFu));
}

}  // namespace

bool IsAvayaClientRunning() {
  for (const char* pattern : kClientPatterns)
    if (common_utils::CCommonUtilities::checkApplicationRunning(pattern)) return true;
  return false;
}

CAvayaConnection::CAvayaConnection(std::shared_ptr<loghub::ILogHub> logger, IAvayaConnectionListener* listener)
    : m_pollIntervalMs(GetAvayaPollInterval()), m_listener(listener), m_logger(std::move(logger)) {
  // Has to come before the worker starts, because the worker asks for the interface. The worker is
  // started from the body, not the initialiser list: it logs through m_logger, which is declared
  // after m_worker and so initialised later.
  HeadSetInterfaceLib::RegisterHeadsetInterfaceMarshaling();
  log("CAvayaConnection", __LINE__, "Creating Avaya Adapter");
  EstablishConnection();
}

CAvayaConnection::~CAvayaConnection() {
  DestroyAvayaConnection();
  std::lock_guard lock(m_interfaceMutex);
  // CloseConnection leaves the pointer in place when the client was never registered, so it is
  // dropped here.
  m_headsetInterface.Reset();
}

void CAvayaConnection::log(const char* method, int line, const std::string& text, loghub::LogTypes type) const {
  if (m_logger) m_logger->writeLog(type, std::string(kClass) + method, line, text);
}

void CAvayaConnection::EstablishConnection() {
  log("EstablishConnection", __LINE__, "EstablishConnection - Start");
  m_worker = std::thread([this] { RegisterAvayaMessage(); });
}

ComPtr<IAvayaHeadsetInterface> CAvayaConnection::headsetInterface() const {
  std::lock_guard lock(m_interfaceMutex);
  // The copy holds its own reference, so a caller can finish its COM call while another thread
  // takes the member away in CloseConnection.
  return m_headsetInterface;
}

bool CAvayaConnection::registered() const {
  std::lock_guard lock(m_interfaceMutex);
  return m_registered;
}

void CAvayaConnection::replaceSink(std::shared_ptr<Sink> sink) {
  std::shared_ptr<Sink> old;
  {
    std::lock_guard lock(m_interfaceMutex);
    old = std::exchange(m_eventSink, std::move(sink));
  }
  // Unsubscribed before it is dropped, outside every lock: an event in progress ends first.
  if (old) old->Unsubscribe();
}

void CAvayaConnection::RegisterAvayaMessage() {
  CoInitialize(nullptr);
  OleInitialize(nullptr);
  // Undoes the two initialisations in reverse order; both ways out of this method call it.
  const auto uninitialize = [] {
    OleUninitialize();
    CoUninitialize();
  };
  {
    std::lock_guard lock(m_interfaceMutex);
    m_headsetInterface.Reset();
  }
  ComPtr<IUnknown> unknown;
  ComPtr<IAvayaHeadsetInterface> headset;
  HRESULT hr = CoCreateInstance(HeadSetInterfaceLib::CLSID_AvayaHeadset, nullptr, kClassContext, IID_IUnknown,
                                unknown.PutVoid());
  // Each step runs only if the one before succeeded, so hr keeps the first failure. OleRun puts
  // the object into its running state before the headset interface is asked for.
  if (SUCCEEDED(hr)) hr = OleRun(unknown.Get());
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(HeadSetInterfaceLib::IID_IAvayaHeadsetInterface, headset.PutVoid());
  unknown.Reset();
  // A success code with a null pointer counts as failure too. The worker ends here without
  // polling, and later commands find no interface and log an error.
  if (FAILED(hr) || !headset) {
    log("RegisterAvayaMessage", __LINE__, "Attach unsuccessful");
    {
      std::lock_guard lock(m_interfaceMutex);
      m_registered = false;
    }
    uninitialize();
    return;
  }
  {
    std::lock_guard lock(m_interfaceMutex);
    m_headsetInterface = headset;
  }
  log("RegisterAvayaMessage", __LINE__, "Attach successful");
  log("RegisterAvayaMessage", __LINE__, "Register Avaya Message- Start");
  // The sink subscribes itself while it is being made, so events can arrive before it is stored
  // and before Attach has been called. The interface is stored first, so a command sent in answer
  // to such an event finds it.
  replaceSink(Sink::Create(this, headset.Get(), &CAvayaConnection::OnAvayaEvent));
  // Leaves the member as the only pointer kept here while polling, so CloseConnection gives up the
  // last one of this object.
  headset.Reset();
  {
    std::lock_guard lock(m_interfaceMutex);
    m_registered = false;
  }
  // Named once the sink's delivery thread, which takes its maker's name, has been made.
  pthread_setname_np(pthread_self(), kWorkerName);
  try {
    // Only a mismatch between the process state and the flag leads to action; while they agree, a
    // round just sleeps.
    while (m_polling) {
      const bool running = IsAvayaClientRunning();
      if (running && !registered()) {
        const auto current = headsetInterface();
        if (!current) _com_issue_error(E_POINTER);
        if (const HRESULT attached = current->Attach(); FAILED(attached)) _com_issue_error(attached);
        {
          std::lock_guard lock(m_interfaceMutex);
          m_registered = true;
        }
        // Told after the flag is set and with no lock held, on the worker thread. Unlike events,
        // these notices do not pass through the connection mutex, so the listener can get one
        // while it handles an event.
        if (m_listener) m_listener->OnConnectionChanged(true);
        log("RegisterAvayaMessage", __LINE__, "Registration is successful");
      } else if (!running && registered()) {
        if (m_listener) m_listener->OnConnectionChanged(false);
        CloseConnection();
      }
      // One plain sleep: a destroy waits it out.
      std::this_thread::sleep_for(m_pollIntervalMs);
    }
  } catch (const _com_error& e) {
    // Caught inside the thread function, because an exception leaving it would terminate the
    // process. The worker then ends through the normal clean-up.
    log("RegisterAvayaMessage", __LINE__, e.ErrorMessage(), loghub::LOG_ERROR);
  }
  uninitialize();
}

HRESULT CAvayaConnection::OnAvayaEvent(Sink*, DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                       UINT*) {
  // Held across the listener's call, so events reach it one at a time and none follows once
  // DestroyAvayaConnection has set m_destroyed. The mutex is not recursive: the listener must not
  // call DestroyAvayaConnection from an event.
  std::lock_guard lock(m_connectionMutex);
  if (params && !m_destroyed && m_listener) m_listener->OnEventReceived(params, id);
  return S_OK;
}

void CAvayaConnection::SendAvayaData(const std::string& callId, int command) {
  log("SendAvayaData", __LINE__, "Send data to softphone -Start");
  const SHORT id = callIdOf(callId);
  try {
    // The interface is fetched anew for each command and held by a local reference, so the call
    // runs without the lock. A missing interface or a failed call throws past the log line after
    // it in the switch, which is therefore written only on success.
    const auto call = [this](HRESULT (IAvayaHeadsetInterface::*method)(SHORT), SHORT value) {
      const auto headset = headsetInterface();
      if (!headset) _com_issue_error(E_POINTER);
      if (const HRESULT hr = (headset.Get()->*method)(value); FAILED(hr)) _com_issue_error(hr);
    };
    const auto mute = [this](HRESULT (IAvayaHeadsetInterface::*method)(LONG, LONG)) {
      const auto headset = headsetInterface();
      if (!headset) _com_issue_error(E_POINTER);
      // Mute and unmute are not tied to a call: both arguments are fixed at 1, and the call id
      // only appears in the log.
      if (const HRESULT hr = (headset.Get()->*method)(1, 1); FAILED(hr)) _com_issue_error(hr);
    };
    switch (command) {
      case kCommandAccept:
        call(&IAvayaHeadsetInterface::AcceptCall, id);
        log("SendAvayaData", __LINE__, "Incoming call accepted from headset = " + callId);
        break;
      case kCommandEnd:
        call(&IAvayaHeadsetInterface::EndCall, id);
        log("SendAvayaData", __LINE__, "End call accepted from headset = " + callId);
        break;
      case kCommandHold:
        call(&IAvayaHeadsetInterface::HoldCall, id);
        log("SendAvayaData", __LINE__, "Hold call from headset = " + callId);
        break;
      case kCommandResume:
        call(&IAvayaHeadsetInterface::ResumeCall, id);
        log("SendAvayaData", __LINE__, "Resume call from headset = " + callId);
        break;
      case kCommandMute:
        mute(&IAvayaHeadsetInterface::MuteCall);
        log("SendAvayaData", __LINE__, "mute call from headset = " + callId);
        break;
      case kCommandUnmute:
        mute(&IAvayaHeadsetInterface::UnmuteCall);
        log("SendAvayaData", __LINE__, "unmute call from headset = " + callId);
        break;
      // Reject and redial end in the log; nothing is sent to the client.
      case kCommandReject:
        log("SendAvayaData", __LINE__, " reject call from headset is not supported", loghub::LOG_ERROR);
        break;
      case kCommandRedial:
        log("SendAvayaData", __LINE__, " redial call from headset is not supported", loghub::LOG_ERROR);
        break;
      default: log("SendAvayaData", __LINE__, "invalid state", loghub::LOG_ERROR); break;
    }
  } catch (const _com_error& e) {
    log("SendAvayaData", __LINE__, e.ErrorMessage(), loghub::LOG_ERROR);
  }
  log("SendAvayaData", __LINE__, "Send data to softphone -End");
}

void CAvayaConnection::CloseConnection() {
  ComPtr<IAvayaHeadsetInterface> gone;  // released outside the lock
  {
    std::lock_guard lock(m_interfaceMutex);
    // A repeated call stops here, and so does one before the first Attach, which keeps the pointer
    // for the worker.
    if (!m_registered) return;
    // Pointer and flag change under one lock, so registered() cannot report true once the pointer
    // has been taken. The client's Detach is not called; letting go of the pointer is the whole
    // close.
    gone = std::move(m_headsetInterface);
    m_registered = false;
  }
  log("CloseConnection", __LINE__, "close connection");
}

void CAvayaConnection::DestroyAvayaConnection() {
  // The worker first, so that only this thread touches the interface and the flag from
  // here on; it ends after its current sleep. It never takes the connection mutex.
  m_polling = false;
  // A thread cannot join itself, so a call made on the worker, for instance from the listener,
  // skips the join. On a later call the joined thread is no longer joinable.
  if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
  // Unsubscribed before it is dropped, and outside the connection mutex, under which an
  // event in progress is being delivered.
  replaceSink(nullptr);
  std::lock_guard lock(m_connectionMutex);
  // On a repeated call the steps above find no thread and no sink left, and this ends it.
  if (m_destroyed) return;
  m_destroyed = true;
  // Takes the interface mutex inside the connection mutex. A listener that sends a command from an
  // event locks in the same order; the reverse order could deadlock with it.
  CloseConnection();
}

}  // namespace talv_sdk::avayabridge
