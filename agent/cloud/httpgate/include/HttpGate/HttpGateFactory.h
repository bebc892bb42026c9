#pragma once
// The cloud REST client's loader and getters. The loader registers the transport, the
// package store and the cloud API (single instances) on the shared builder and stores a
// freshly built container; it registers once per process, however often it is called.
// The getters resolve from the current container and may be called from any thread;
// only when HttpGate has never registered does a getter register it first. A getter
// never rebuilds a container that is already in use; it gives an empty pointer instead.
#include <memory>

#include "HttpGate/IDownloadFile.h"
#include "HttpGate/IHttpGate.h"
#include "HttpGate/IHttpGateIntf.h"

namespace ulvor::ulvorlink {

class CHttpGateFactory {
 public:
  CHttpGateFactory() = delete;

  static void ILoadIoCContainerHttpGate();
  // The shared cloud API; empty when it cannot be resolved.
  static std::shared_ptr<IHttpGate> getHttpGate();
};

class CHttpGateInternalFactory {
 public:
  CHttpGateInternalFactory() = delete;

  static std::shared_ptr<IDownloadFile> getDownloadFile();
  static std::shared_ptr<IHttpGateIntf> getHttpGateClassInstance();
};

}  // namespace ulvor::ulvorlink
