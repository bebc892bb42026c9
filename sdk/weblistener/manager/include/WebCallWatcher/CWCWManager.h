#pragma once
// The web call-control listener: constructing it binds the eight listeners on 127.0.0.1
// (HTTP 41085/41081, HTTPS 41086/41082, websocket 41087/41083, secure websocket
// 41088/41084), StartServices lets them accept, StopServices stops them and closes every
// websocket connection. Made, started, stopped and destroyed on the web softphone
// adapter's thread; the factory must outlive the manager.
#include <memory>
#include <mutex>

#include "LogHub/ILogHub.h"
#include "WebCallWatcher/IWCWFactory.h"

namespace WebCallWatcher {

class WCWManagerImpl;

class CWCWManager {
 public:
  // The four ports are ignored: every port is fixed. Throws when port 41085 or 41081
  // cannot be bound.
  CWCWManager(std::shared_ptr<talv_sdk::loghub::ILogHub> logHub, IWCWFactory* factory, unsigned int wsPort,
              unsigned int wssPort, unsigned int httpPort, unsigned int httpsPort);
  ~CWCWManager();
  CWCWManager(const CWCWManager&) = delete;
  CWCWManager& operator=(const CWCWManager&) = delete;

  bool StartServices();
  // Blocks until every websocket connection has closed and the service threads ended.
  bool StopServices();

  static std::mutex m_mutexWcwM;

 private:
  std::unique_ptr<WCWManagerImpl> _pImpl;
  std::shared_ptr<talv_sdk::loghub::ILogHub> _pLogHub;
};

}  // namespace WebCallWatcher
