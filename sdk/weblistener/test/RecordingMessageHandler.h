/*
 * Appends each handed event and JSON pointer to a list and replies with whatever answer() last
 * set, WCW_SUCCESS and empty text until then. One mutex guards the list and the answer, so a test
 * can program or read them while HandleMessage runs on another thread.
 */
#pragma once
// A REST handler that records what each route node handed it and answers a programmed
// code and text.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

#include "WebCallWatcher/RestMessageHandler.h"

namespace weblistener_test {

struct HandedMessage {
  WCW::WCWEvents event;
  Poco::SharedPtr<Poco::JSON::Object> json;
};

class RecordingMessageHandler : public talv_sdk::restadapter::RestMessageHandler {
 public:
  WCW::WCWErrorCodes HandleMessage(WCW::WCWEvents event, Poco::SharedPtr<Poco::JSON::Object> json,
                                   std::string& errorText) override {
    std::lock_guard lock(m_mutex);
    // Stores the shared pointer, so a later change to the JSON object shows in messages() too.
    m_messages.push_back({event, json});
    errorText = m_text;
    return m_code;
  }
  void answer(WCW::WCWErrorCodes code, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_code = code;
    m_text = text;
  }
  std::vector<HandedMessage> messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<HandedMessage> m_messages;
  WCW::WCWErrorCodes m_code = WCW::WCW_SUCCESS;
  std::string m_text;
};

}  // namespace weblistener_test
