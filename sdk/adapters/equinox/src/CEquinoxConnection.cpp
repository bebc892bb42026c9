#include "EquinoxBridge/CEquinoxConnection.h"

#include "EquinoxBridge/EquinoxFraming.h"
#include "SdkCommon/CCommonUtilities.h"

namespace talv_sdk::equinoxbridge {
namespace {

constexpr const char* kClass = "talv_sdk::equinoxbridge::CEquinoxConnection::";
constexpr const char* kPipePrefix = "AvayaCSDK-";

namespace pipe = ulvor::platform::namedpipe;

}  // namespace

std::string EquinoxPipeName() { return kPipePrefix + pipe::currentUserName(); }

CEquinoxConnection::CEquinoxConnection(std::shared_ptr<loghub::ILogHub> logger, IEquinoxConnectionListener* listener)
    : m_settings(GetEquinoxSettings()),
      m_waitIntervalMs(m_settings.clientAbsentWait.count()),
      m_listener(listener),
      m_logger(std::move(logger)) {
  log("CEquinoxConnection", __LINE__, "Creating Avaya Equinox Adapter");
}

CEquinoxConnection::~CEquinoxConnection() { DestroyEquinoxConnection(); }

void CEquinoxConnection::Start() {
  std::lock_guard lock(m_mutex);
  if (!m_receiveThread.joinable() && !m_stop) m_receiveThread = std::thread([this] { AvayaReceiveThreadProc(); });
}

void CEquinoxConnection::log(const char* method, int line, const std::string& text) const {
  if (m_logger) m_logger->writeLog(loghub::LOG_INFO, std::string(kClass) + method, line, text);
}

void CEquinoxConnection::sleep(std::chrono::milliseconds duration) const {
  if (m_settings.sleep) m_settings.sleep(duration);
  else std::this_thread::sleep_for(duration);
}

void CEquinoxConnection::AvayaReceiveThreadProc() {
  log("AvayaReceiveThreadProc", __LINE__, "AvayaReceiveThreadProc - Start");
  while (!m_stop) {
    bool open;
    {
      std::lock_guard lock(m_pipeMutex);
      open = m_pipe.isOpen();
    }
    if (open) ReadDataFromPipe();
    else EstablishConnection();
    sleep(std::chrono::milliseconds(m_waitIntervalMs.load()));
  }
  log("AvayaReceiveThreadProc", __LINE__, "AvayaReceiveThreadProc - end");
}

void CEquinoxConnection::EstablishConnection() {
  log("EstablishConnection", __LINE__, "EstablishConnection - Start");
  const std::string name = EquinoxPipeName();
  bool opened;
  int error = 0;
  {
    std::lock_guard lock(m_pipeMutex);
    opened = m_pipe.open(name);
    if (!opened) error = m_pipe.lastError();
  }
  if (!opened) {
    log("EstablishConnection", __LINE__, "Failed to open pipe connection : " + pipe::errorText(error));
    const bool clientRunning = common_utils::CCommonUtilities::checkApplicationRunning(kClientProcess);
    m_waitIntervalMs = (clientRunning ? m_settings.clientStartingWait : m_settings.clientAbsentWait).count();
  } else {
    log("EstablishConnection", __LINE__, "Pipe connection open connection successfully");
    if (m_listener) m_listener->ConnectionChanged(true);
    m_waitIntervalMs = m_settings.pollWait.count();
  }
  log("EstablishConnection", __LINE__, "EstablishConnection - End");
}

void CEquinoxConnection::ReadDataFromPipe() {
  char buffer[kReadBufferSize] = {};
  std::size_t count = 0;
  bool readOk = false;
  int readError = 0;
  bool gone = false;
  {
    // Peek and read under one hold, so that a close in between cannot come.
    std::lock_guard lock(m_pipeMutex);
    if (!m_pipe.isOpen()) return;
    std::size_t available = 0;
    if (!m_pipe.peek(available)) {
      if (m_pipe.lastError() != pipe::kPipeNotConnected) return;
      m_pipe.close();
      gone = true;
    } else {
      if (available == 0) return;
      readOk = m_pipe.read(buffer, kReadBufferSize - 1, count);
      if (!readOk) readError = m_pipe.lastError();
    }
  }
  if (gone) {
    if (m_listener) m_listener->ConnectionChanged(false);
    return;
  }
  log("ReadDataFromPipe", __LINE__,
      std::string("Read from pipe success : ") + (readOk ? "1" : "0") + " bytes read : " + std::to_string(count));
  for (const auto& message : SplitPipeMessages(std::string_view(buffer, count))) {
    if (m_listener) m_listener->MessageReceived(message);
  }
  if (!readOk && readError == pipe::kMoreData) log("ReadDataFromPipe", __LINE__, "Pipe stream has more data to read ");
}

bool CEquinoxConnection::SendData(const std::string& text) {
  log("SendData", __LINE__, "Send data to softphone");
  bool sent = false;
  bool open;
  {
    std::lock_guard lock(m_pipeMutex);
    open = m_pipe.isOpen();
  }
  if (open) {
    log("SendData", __LINE__, "Data to write : " + text);
    std::lock_guard lock(m_pipeMutex);
    sent = m_pipe.isOpen() && m_pipe.write(FramePipeMessage(text));
  }
  log("SendData", __LINE__, std::string("Data send status : ") + (sent ? "1" : "0"));
  return sent;
}

void CEquinoxConnection::CloseConnection() {
  std::lock_guard lock(m_pipeMutex);
  if (!m_pipe.isOpen()) return;
  log("CloseConnection", __LINE__, "Closing socket connection");
  m_pipe.close();
  m_waitIntervalMs = m_settings.clientAbsentWait.count();
}

void CEquinoxConnection::DestroyEquinoxConnection() {
  std::lock_guard lock(m_mutex);
  log("DestroyEquinoxConnection", __LINE__, "Destroy connection");
  CloseConnection();
  m_stop = true;
  if (m_receiveThread.joinable()) {
    if (m_receiveThread.get_id() == std::this_thread::get_id()) {
      // The receive thread cannot wait for itself; it leaves its loop on its own.
      m_receiveThread.detach();
    } else {
      m_receiveThread.join();
    }
  }
}

}  // namespace talv_sdk::equinoxbridge
