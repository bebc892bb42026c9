// Arbitrary bytes as Zoom's messages: the first byte picks the audio or the presence
// callback, the rest follows the record's eight bytes of the SDK's own (the code, then
// for a device message its name, closed by a NUL unit as the SDK closes it). The adapter
// is logged in and knows two headsets, so device messages reach the matching.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "LogHub/ILogHub.h"
#include "ZoomBridge/CZoomImpl.h"
#include "platform/processes/process_list.h"
#include "platform/talvsdk/CallControlSessions.h"
#include "platform/zoomsdk/ZoomSdkControl.h"

namespace {

namespace fs = std::filesystem;
using talv_sdk::zoombridge::CZoomImpl;

class NullLogHub : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
};

constexpr int kRunsBeforeRestart = 5000;

struct Fixture {
  std::shared_ptr<CZoomImpl> adapter;
  std::shared_ptr<talv::callcontrol::sdk::CallControlSession> session;
  int runs = 0;

  Fixture() {
    const fs::path proc = fs::temp_directory_path() / ("ulvor-zoom-fuzz-" + std::to_string(::getpid())) / "proc";
    fs::create_directories(proc / "1");
    std::ofstream(proc / "1" / "comm") << "Zoom\n";
    ulvor::platform::processes::setProcRoot(proc);
    ulvor::platform::zoomsdk::SetAnswers(ulvor::platform::zoomsdk::AcceptingClient());
    start();
  }
  // A fresh adapter, logged in, with two headsets announced.
  void start() {
    adapter = CZoomImpl::CreateInstance(std::make_shared<NullLogHub>(), "Zoom", "6.0", "Zoom Video", nullptr);
    while (!(session = talv::callcontrol::sdk::FindCallControlSession("Zoom")) || session->Events().empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    talv::callcontrol::sdk::HeadsetInfoSt a{"A", "Kovra", "Kovra Evolve2 75", "", 1, 4660, 2830};
    talv::callcontrol::sdk::HeadsetInfoSt b{"B", "Kovra", "Speaker (KOVRA EVOLVE2 75 Link)", "", 1, 4661, 2830};
    session->Listener()->HeadsetAvailable(a);
    session->Listener()->HeadsetAvailable(b);
  }
  // The core's record grows with every event: start over now and then.
  void bound() {
    if (++runs < kRunsBeforeRestart) return;
    runs = 0;
    adapter->Destroy();
    session.reset();
    start();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  std::vector<unsigned char> record(8, 0);
  record.insert(record.end(), data + 1, data + size);
  if (record.size() < 12) record.resize(12, 0);
  record.push_back(0);
  record.push_back(0);
  if (record.size() % 2 != 0) record.push_back(0);
  if (data[0] & 1) CZoomImpl::ZoomPresenceCallBack(record.data());
  else CZoomImpl::ZoomAudioCallBack(record.data());
  fixture.bound();
  return 0;
}
