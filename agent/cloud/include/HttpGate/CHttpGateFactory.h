#pragma once
// The cloud REST client's loader. It registers the client's classes (single instances)
// on the shared container builder; the agent core's loader calls it, second, on the
// main thread at start-up.
namespace ulvor::ulvorlink {

class CHttpGateFactory {
 public:
  CHttpGateFactory() = delete;

  static void ILoadIoCContainerHttpGate();
};

}  // namespace ulvor::ulvorlink
