/*
 * Lets tests drive the real adapter over a real TLS connection while the core behind it is
 * scripted. A test fills the recorder's script, connects a client through the fixture, sends a
 * request and compares the answer, with its time stamp masked, against text built by the helpers.
 * Messages and state changes reach the client on its own thread, so tests wait for them and do not
 * read them at once. The fixture starts certificate, factory, interface and listener in that order
 * and stops the listener before it lets go of the factory.
 */
#pragma once
// Shared pieces of the UI adapter's tests: a recording SDK log, a scripted core UI
// interface, a TLS websocket client on loopback, and a whole adapter on a port the
// system picks, with the machine, certificate and executor it needs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <list>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <openssl/ssl.h>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include "SdkCommon/LocalCertificate.h"
#include "SdkTestSupport/RecordingLogHub.h"
#include "SdkTestSupport/SdkTestEnvironment.h"
#include "SdkTestSupport/TestCertificate.h"
#include "TestExecutor.h"
#include "UiBridge/CUIConnectionHandler.h"
#include "UiBridge/CUiBridgeFactory.h"
#include "UiBridge/IUIInterface.h"
#include "UiBridge/IWebSocketServer.h"
#include "UiBridge/NativeUI.h"

namespace uibridge_test {

using sdk_test::writeTestCertificate;

using namespace talv_sdk::uibridge;
using talv_sdk::loghub::LogTypes;

// A failure limit, never a measured time.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Polls on the calling thread, testing first, so a condition that already holds returns at once.
// The condition may run many times and should have no side effects; the limit is checked only
// between runs, so a condition that blocks is not cut short.
inline bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kWaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The text with its time stamp replaced by T.
inline std::string withoutTimestamp(const std::string& text) {
  // Accepts a space on either side of the colon, so indented output matches too. Only digits
  // match: a malformed stamp stays in the text and makes the comparison fail.
  static const std::regex stamp("\"timestamp\" ?: ?\"[0-9]+\"");
  return std::regex_replace(text, stamp, "\"timestamp\":\"T\"");
}

using LogLine = sdk_test::RecordedLogLine;
using RecordingLogHub = sdk_test::RecordingLogHub;

// The core's UI interface: answers what the test scripted and records each call.
class RecordingUIInterface : public IUIInterface {
 public:
  // One field for each answer the core can give. A field the test leaves out answers with an empty
  // value.
  struct Script {
    std::vector<talv_sdk::HeadsetInfo> headsets;
    std::string presence;
    std::string presenceDevice;
    std::string defaultDeviceSetting;
    std::string ccSettings;
    std::string appState;
    std::string quelbSettings;
    std::string setQuelbReply;
    std::string deviceUpdatesReply;
    std::string ccResponse;
    std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>> softphones;
  };

  // Replaces the whole script, so answers from an earlier one do not carry over.
  void script(Script s) {
    std::lock_guard lock(m_mutex);
    m_script = std::move(s);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  UICCSettingsDetails lastSettings() const {
    std::lock_guard lock(m_mutex);
    return m_lastSettings;
  }

  void GetConnectedHeadsets(std::vector<talv_sdk::HeadsetInfo>& headsets) override {
    // record locks m_mutex itself and the mutex is not recursive, so it must run before the lock
    // below is taken. It also notes the argument as it arrived, before the scripted answer
    // overwrites it. The other overrides keep this order.
    record("GetConnectedHeadsets(" + std::to_string(headsets.size()) + ")");
    std::lock_guard lock(m_mutex);
    headsets = m_script.headsets;
  }
  std::string SetQuelbSettings(const std::string& settings) override {
    record("SetQuelbSettings(" + settings + ")");
    std::lock_guard lock(m_mutex);
    return m_script.setQuelbReply;
  }
  std::string GetQuelbSettings() override {
    record("GetQuelbSettings()");
    std::lock_guard lock(m_mutex);
    return m_script.quelbSettings;
  }
  std::string GetDefaultSPPresence(std::string& deviceInstanceId) override {
    record("GetDefaultSPPresence(" + deviceInstanceId + ")");
    std::lock_guard lock(m_mutex);
    deviceInstanceId = m_script.presenceDevice;
    return m_script.presence;
  }
  std::string SetDeviceUpdates(const std::string& request) override {
    record("SetDeviceUpdates(" + request + ")");
    std::lock_guard lock(m_mutex);
    return m_script.deviceUpdatesReply;
  }
  void SetDeviceState(const std::string& deviceInstanceId, const std::string& state) override {
    // Has no scripted answer; the recorded call is all a test can check.
    record("SetDeviceState(" + deviceInstanceId + "," + state + ")");
  }
  void SetCCSettings(std::shared_ptr<UICCSettingsDetails> settings) override {
    record("SetCCSettings(" + settings->defaultSoftphone + "," + std::to_string(settings->alwaysAudio) + ")");
    std::lock_guard lock(m_mutex);
    // Plays the core's part of filling the reply in the shared record. The copy is taken
    // afterwards, so lastSettings includes the reply.
    settings->responseData = m_script.ccResponse;
    m_lastSettings = *settings;
  }
  void GetAvailableSoftphones(std::list<std::shared_ptr<talv_sdk::sfclassdefs::CSoftphoneInfo>>& softphones) override {
    record("GetAvailableSoftphones(" + std::to_string(softphones.size()) + ")");
    std::lock_guard lock(m_mutex);
    softphones = m_script.softphones;
  }
  void GetDefaultDeviceSetting(std::string& setting) override {
    record("GetDefaultDeviceSetting(" + setting + ")");
    std::lock_guard lock(m_mutex);
    setting = m_script.defaultDeviceSetting;
  }
  void GetCCSettings(std::string& settings) override {
    // Shows what the caller left in the variable: after a device setting of "x", the handler's
    // call is recorded as GetCCSettings(x).
    record("GetCCSettings(" + settings + ")");
    std::lock_guard lock(m_mutex);
    settings = m_script.ccSettings;
  }
  void GetAppState(std::string& state) override {
    record("GetAppState(" + state + ")");
    std::lock_guard lock(m_mutex);
    state = m_script.appState;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
  }
  mutable std::mutex m_mutex;
  Script m_script;
  std::vector<std::string> m_calls;
  UICCSettingsDetails m_lastSettings;
};

// The TLS versions a test client offers.
struct TlsRange {
  // Equal bounds offer exactly one version, TLS 1.2 unless the test says otherwise.
  int min = TLS1_2_VERSION;
  int max = TLS1_2_VERSION;
};

// A UI client over TLS on loopback; it trusts any certificate.
class TestClient {
 public:
  using Client = websocketpp::client<websocketpp::config::asio_tls_client>;

  // Returns while the connection is still being made; call waitState before sending. The handlers
  // are set before the thread starts, since they run on it. An address that cannot be used throws
  // before there is a thread to join.
  explicit TestClient(std::uint16_t port, TlsRange tls = {}) {
    m_client.clear_access_channels(websocketpp::log::alevel::all);
    m_client.clear_error_channels(websocketpp::log::elevel::all);
    m_client.init_asio();
    m_client.set_tls_init_handler([tls](websocketpp::connection_hdl) {
      auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
      // TLS 1.1 is offered only at the lowest security level.
      if (tls.min < TLS1_2_VERSION) SSL_CTX_set_security_level(context->native_handle(), 0);
      SSL_CTX_set_min_proto_version(context->native_handle(), tls.min);
      SSL_CTX_set_max_proto_version(context->native_handle(), tls.max);
      return context;
    });
    m_client.set_open_handler([this](websocketpp::connection_hdl) { setState(State::open); });
    m_client.set_fail_handler([this](websocketpp::connection_hdl) { setState(State::failed); });
    m_client.set_close_handler([this](websocketpp::connection_hdl hdl) {
      websocketpp::lib::error_code ec;
      const auto con = m_client.get_con_from_hdl(hdl, ec);
      // Stored before the state changes, so a test that has waited for closed finds the code
      // already there.
      if (con) m_closeCode = con->get_remote_close_code();
      setState(State::closed);
    });
    m_client.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
      std::lock_guard lock(m_mutex);
      m_messages.push_back(message->get_payload());
      m_changed.notify_all();
    });
    websocketpp::lib::error_code ec;
    const auto con = m_client.get_connection("wss://127.0.0.1:" + std::to_string(port), ec);
    if (ec) throw std::runtime_error(ec.message());
    m_hdl = con->get_handle();
    m_client.connect(con);
    m_thread = std::thread([this] { m_client.run(); });
  }
  ~TestClient() {
    // Stopping makes run return; without it the join would wait for as long as the connection
    // lives. No closing handshake takes place on this path.
    m_client.stop();
    m_thread.join();
  }
  // The handlers and the thread hold this pointer, so the object must stay where it was built.
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  enum class State { connecting, open, failed, closed };

  // Waits for the current state to equal the given one, not for it to have been passed: waiting
  // for open after the connection has closed runs to the limit and returns false.
  bool waitState(State state) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, kWaitLimit, [&] { return m_state == state; });
  }
  // The n-th message (from 0), or "" when it does not come.
  std::string message(std::size_t n) {
    std::unique_lock lock(m_mutex);
    // Messages are kept, so the same index can be read again. An empty message and a timeout both
    // give "".
    if (!m_changed.wait_for(lock, kWaitLimit, [&] { return m_messages.size() > n; })) return "";
    return m_messages[n];
  }
  std::size_t messageCount() {
    std::lock_guard lock(m_mutex);
    return m_messages.size();
  }
  void send(const std::string& text) {
    websocketpp::lib::error_code ec;
    m_client.send(m_hdl, text, websocketpp::frame::opcode::text, ec);
    if (ec) ADD_FAILURE() << "send: " << ec.message();
  }
  // Sends one request and returns its answer (the next message).
  std::string request(const std::string& text) {
    // Counted before sending, so a quick answer is not missed. After the connection notification
    // the count is 1 and the answer is message 1. A notification that arrives in between would be
    // taken for the answer.
    const auto n = messageCount();
    send(text);
    return message(n);
  }
  // Only starts the closing handshake; wait for State::closed before reading the close code.
  void close() {
    websocketpp::lib::error_code ec;
    m_client.close(m_hdl, websocketpp::close::status::normal, "", ec);
  }
  // Is 0 until the close handler has run.
  int closeCode() const { return m_closeCode; }

 private:
  void setState(State state) {
    std::lock_guard lock(m_mutex);
    // Changed under the lock that waitState holds while testing, so a waiter cannot miss the
    // change.
    m_state = state;
    m_changed.notify_all();
  }

  Client m_client;
  websocketpp::connection_hdl m_hdl;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = State::connecting;
  std::vector<std::string> m_messages;
  std::atomic<int> m_closeCode{0};
};

// A request envelope around the data's JSON text.
inline std::string request(const std::string& cmd, const std::string& data = "{}", const std::string& version = "2.0",
                           const std::string& type = "request") {
  // The data is inserted as it stands and must already be JSON: a string value needs its own
  // quotes.
  return R"({"cmd":")" + cmd + R"(","data":)" + data + R"(,"timestamp":"1","type":")" + type + R"(","version":")" +
         version + R"("})";
}

inline std::string response(const std::string& cmd, const std::string& data) {
  // The keys are in alphabetical order because Poco's JSON object writes them sorted by default,
  // and tests compare whole texts. The data passed in must follow the same order.
  return R"({"cmd":")" + cmd + R"(","data":)" + data + R"(,"timestamp":"T","type":"response","version":"2.0"})";
}

inline std::string notification(const std::string& data) {
  return R"({"cmd":"SDKEvent","data":)" + data + R"(,"timestamp":"T","type":"notification","version":"2.0"})";
}

inline const std::string kConnected = notification(R"({"EventType":"MSG_CC_WS_Connected","ReturnCode":0})");

// The whole UI adapter as the core starts it, listening on a port the system picked.
class UiBridgeTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here ends only this method; GoogleTest still calls TearDown, which
  // therefore has to cope with members that were never set.
  void SetUp() override {
    const auto folder = env.programData() / "TALVSDK" / talv_sdk::common_utils::kLocalCertificateFolder;
    // Written before the listener starts. A test that wants to run without a certificate must
    // clear the flag before SetUp, for example in its constructor.
    if (withCertificate)
      writeTestCertificate(folder / talv_sdk::common_utils::localCertificateFileName(),
                           folder / talv_sdk::common_utils::localPrivateKeyFileName());
    // Port 0 lets the system choose, so tests do not collide on a fixed one; the real port is read
    // back from the server below.
    factory = CUiBridgeFactory::CreateUiBridgeFactoryInstance(log, 0);
    factory->RegisterUIInterface(ui);
    nativeUI = factory->GetUINativeUIInstance();
    ASSERT_TRUE(nativeUI);
    std::string error;
    ASSERT_TRUE(nativeUI->StartUIListener(error)) << error;
    const auto server = factory->GetWebSocketInstance()->GetServer();
    ASSERT_TRUE(server);
    std::error_code ec;
    const auto endpoint = server->get_local_endpoint(ec);
    ASSERT_FALSE(ec);
    port = endpoint.port();
    listenAddress = endpoint.address().to_string();
  }
  void TearDown() override {
    if (nativeUI) nativeUI->StopUIListener();
    nativeUI.reset();
    factory.reset();
    CUiBridgeFactory::ReleaseInstance();
    // Runs the remaining work out after the listener has stopped and the references are gone, and
    // before the dump, so that lines logged on the way down are in it.
    executor.Drain();
    if (HasFailure()) log->dump();
  }

  // A client that has received its connection notification.
  std::unique_ptr<TestClient> connect() {
    auto client = std::make_unique<TestClient>(port);
    EXPECT_TRUE(client->waitState(TestClient::State::open));
    // This notification is message 0, so a test's own messages start at index 1.
    EXPECT_EQ(withoutTimestamp(client->message(0)), kConnected);
    return client;
  }

  bool withCertificate = true;
  // Members are destroyed in reverse order, so the environment and the executor outlive the log,
  // the interface and the factory declared after them.
  sdk_test::SdkTestEnvironment env;
  TestExecutor executor;
  std::shared_ptr<RecordingLogHub> log = std::make_shared<RecordingLogHub>();
  std::shared_ptr<RecordingUIInterface> ui = std::make_shared<RecordingUIInterface>();
  std::shared_ptr<IUiBridgeFactory> factory;
  std::shared_ptr<INativeUI> nativeUI;
  std::uint16_t port = 0;
  std::string listenAddress;
};

}  // namespace uibridge_test
