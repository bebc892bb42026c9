// secureipc-client-peer: a scripted softphone for the secure IPC channel's end-to-end
// tests. Usage:
//   secureipc-client-peer --shm NAME --mutex NAME --conf FILE --id SEED < script
// Script lines (one command a line):
//   connect N           send "Connection Request VN.0" and wait for its answer
//   request TEXT        send TEXT as the handshake, cryptor of version 4
//   send JSON           send one JSON text (one line), encrypted
//   expect TEXT         wait until a received message contains TEXT
//   disconnect          send "Connection Disconnected"
//   stop-stamping       stop refreshing the alive stamp
//   idle MS             keep polling for MS milliseconds
//   wait-file PATH      keep polling until PATH exists (the test's go-ahead)
// Every received message is printed as "RECV " and its text on one line. The exit
// status is 0 when the whole script ran, 2 when an expectation timed out, 1 on errors.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "SecureIpc/SecureIpcSettings.h"
#include "SecureIpcPeer/ClientPeer.h"

namespace {

constexpr auto kExpectTimeout = std::chrono::seconds(30);

std::string oneLine(std::string text) {
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace secureipc_test;
  talv_sdk::internal::secure_ipc::SecureIpcSettings settings;
  std::string conf;
  int seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--shm") settings.sharedMemoryName = argv[i + 1];
    else if (opt == "--mutex") settings.mutexName = argv[i + 1];
    else if (opt == "--conf") conf = argv[i + 1];
    else if (opt == "--id") seed = std::atoi(argv[i + 1]);
  }
  RecordingIpcLogger quiet;
  if (!conf.empty()) {
    const auto loaded = talv_sdk::internal::secure_ipc::LoadSecureIpcSettings(conf, quiet);
    settings.keys = loaded.keys;
  }
  try {
    ClientPeer peer(settings, MakeClientId(static_cast<std::uint8_t>(seed)));
    std::size_t printed = 0;
    auto flush = [&] {
      for (; printed < peer.Received().size(); ++printed) std::cout << "RECV " << oneLine(peer.Received()[printed]) << std::endl;
    };
    for (std::string line; std::getline(std::cin, line);) {
      const auto space = line.find(' ');
      const std::string cmd = line.substr(0, space);
      const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
      bool ok = true;
      if (cmd == "connect") {
        const int version = std::atoi(arg.c_str());
        ok = peer.RequestConnection(version) &&
             peer.WaitFor("Connection Established V" + std::to_string(version == 1 || version == 2 || version == 3 ? version : 4) + ".0", kExpectTimeout).has_value();
      } else if (cmd == "request") {
        ok = peer.RequestConnectionText(arg, 4);
      } else if (cmd == "send") {
        ok = peer.SendJson(arg);
      } else if (cmd == "expect") {
        if (!peer.WaitFor(arg, kExpectTimeout)) {
          flush();
          std::cout << "TIMEOUT " << arg << std::endl;
          return 2;
        }
      } else if (cmd == "disconnect") {
        ok = peer.Disconnect();
      } else if (cmd == "stop-stamping") {
        peer.StopStamping();
      } else if (cmd == "idle") {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(arg.c_str()));
        while (std::chrono::steady_clock::now() < until) {
          peer.Poll();
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      } else if (cmd == "wait-file") {
        const auto until = std::chrono::steady_clock::now() + kExpectTimeout;
        while (!std::filesystem::exists(arg)) {
          if (std::chrono::steady_clock::now() > until) {
            std::cout << "TIMEOUT " << arg << std::endl;
            return 2;
          }
          peer.Poll();
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      } else if (!cmd.empty() && cmd[0] != '#') {
        std::cerr << "unknown command: " << cmd << std::endl;
        return 1;
      }
      flush();
      if (!ok) {
        std::cout << "FAILED " << line << std::endl;
        return 1;
      }
      std::cout << "DONE " << cmd << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "peer: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
