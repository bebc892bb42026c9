// Whatever a client leaves in the slots and the client table: one pass of the server
// must collect, answer and drop without reading outside the mapping.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include "SecureIpc/CSharedMemIPCServer.h"

namespace {
namespace sm = talv_sdk::internal::secure_ipc_server::shared_mem;
namespace bip = boost::interprocess;

class QuietLogger : public talv_sdk::internal::secure_ipc::ISecureIPCLogger {
 public:
  void WriteLog(int, const std::string&) override {}
};
class NullListener : public sm::ISharedMemIPCServerListener {
 public:
  void OnClientConnectionStatusChanged(const sm::Bytes&, bool, int) override {}
  void OnMessageReceived(const sm::Bytes&, const sm::Bytes&) override {}
};

struct Channel {
  Channel() {
    options.sharedMemoryName = "ulvor-fuzz-sipc-" + std::to_string(::getpid());
    options.mutexName = options.sharedMemoryName + "-mutex";
    options.startThread = false;
    server = std::make_unique<sm::CSharedMemIPCServer>(listener, &logger, options);
    object = bip::shared_memory_object(bip::open_only, options.sharedMemoryName.c_str(), bip::read_write);
    region = bip::mapped_region(object, bip::read_write);
  }
  ~Channel() {
    server.reset();
    // A legacy request in the input keeps the memory past the server's end.
    bip::shared_memory_object::remove(options.sharedMemoryName.c_str());
    bip::shared_memory_object::remove(options.mutexName.c_str());
  }
  QuietLogger logger;
  NullListener listener;
  sm::SharedMemOptions options;
  std::unique_ptr<sm::CSharedMemIPCServer> server;
  bip::shared_memory_object object;
  bip::mapped_region region;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Channel channel;
  auto* layout = static_cast<sm::SharedMemLayout*>(channel.region.get_address());
  std::memset(static_cast<void*>(layout), 0, sizeof *layout);
  // The input fills the slots from the first; every slot it touches is addressed to the
  // server, so its length and payload are the client's to choose.
  std::memcpy(static_cast<void*>(layout), data, std::min(size, sizeof *layout));
  for (std::size_t i = 0; i * sizeof(sm::SharedMemMessage) < std::min(size, sizeof(layout->messages)); ++i) {
    std::memcpy(layout->messages[i].receiverId, sm::kServerId.data(), sm::kClientIdLength);
  }
  channel.server->RunPass();
  return 0;
}
