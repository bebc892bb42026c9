// Softphone input as the listener reads it: the bytes as a connection's request (its head
// and body), as a REST body (both parsers and the copy), as a request URI through the router
// into a softphone's route tree, and as a websocket frame through both message builds.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

#include <Poco/JSON/Parser.h>

#include "FakeHttp.h"
#include "IncomingRequest.h"
#include "RecordingFactory.h"
#include "RestRouter.h"
#include "SecondJsonParser.h"
#include "WebCallWatcher/WebSFMessage.h"

namespace {

class NullLog : public talv_sdk::loghub::ILogHub {
 public:
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&) const override {}
  void writeLog(talv_sdk::loghub::LogTypes, const std::string&, std::int32_t, const std::string&) const override {}
  void resetLogHub() override {}
  void setLoggingEnabled(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The readers write their diagnostics to standard output.
  static const bool quiet = [] {
    std::cout.setstate(std::ios::failbit);
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  static auto log = std::make_shared<NullLog>();
  // Fresh each run, so that softphones made by one input do not pile up.
  weblistener_test::RecordingFactory factory(log);
  WebCallWatcher::RestRouter router(&factory);

  for (const char* uri : {"/drovane/callcontroller/fuzz/call", "/drovane/callcontroller/fuzz/login-logout"}) {
    weblistener_test::FakeRequest request("POST", text);
    request.setURI(uri);
    router.Route(request, request.fakeResponse());
  }
  {
    weblistener_test::FakeRequest request("PUT", "{}");
    request.setURI("/drovane/callcontroller/fuzz/" + text);
    router.Route(request, request.fakeResponse());
  }
  {
    weblistener_test::FakeRequest request("GET");
    request.setURI(text);
    router.Route(request, request.fakeResponse());
  }
  {
    // The bytes as a connection's request, in two reads split where the input's first byte
    // says.
    WebCallWatcher::IncomingRequest incoming;
    const std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
    for (const auto& piece : {text.substr(0, split), text.substr(split)}) {
      for (std::size_t at = 0; at < piece.size() && incoming.room() > 0;) {
        char* room = incoming.prepare(piece.size() - at);
        const std::size_t got = incoming.prepared();
        piece.copy(room, got, at);
        incoming.commit(got);
        at += got;
      }
    }
    if (incoming.state() == WebCallWatcher::IncomingRequest::State::kWhole) (void)incoming.body();
  }
  try {
    Poco::JSON::Parser parser;
    const auto parsed = parser.parse(text);
    if (!parsed.isEmpty() && parsed.type() == typeid(Poco::JSON::Object::Ptr)) {
      talv_sdk::wsadapter::WebSFMessage message(parsed.extract<Poco::JSON::Object::Ptr>());
    }
  } catch (const Poco::Exception&) {
  }
  try {
    talv_sdk::wsadapter::WebSFMessage message(WebCallWatcher::detail::ParseSecond(text));
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
