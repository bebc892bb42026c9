// The scripted bridge library. Its procedures keep the adapter's callbacks and answer from the
// answers the control API set; with the defaults it is a bridge on a machine without a
// Skype for Business client. A report runs on a thread of the library's own, which is
// joined before the call that made it returns, so no thread outlives a call.
#include <array>
#include <mutex>
#include <thread>

#include "platform/tolvest/Tolvest.h"
#include "platform/tolvest/TolvestControl.h"

namespace ulvor::platform::tolvest {
namespace {

class Library final : public ITolvestControl {
 public:
  void SetAnswers(const Answers& answers) override {
    std::lock_guard lock(m_mutex);
    m_answers = answers;
  }
  bool FireStart(const char* message) override {
    StartCallback callback;
    {
      std::lock_guard lock(m_mutex);
      callback = m_start;
    }
    if (callback == nullptr) return false;
    std::thread([&] { callback(message); }).join();
    return true;
  }
  bool FireStatus(const char* state, const char* device) override {
    StatusCallback callback;
    {
      std::lock_guard lock(m_mutex);
      callback = m_status;
    }
    if (callback == nullptr) return false;
    std::thread([&] { callback(state, device); }).join();
    return true;
  }
  std::vector<std::string> PublishedStates() const override {
    std::lock_guard lock(m_mutex);
    return m_published;
  }
  int Calls(Procedure procedure) const override {
    std::lock_guard lock(m_mutex);
    return m_calls[static_cast<std::size_t>(procedure)];
  }
  void Reset() override {
    std::lock_guard lock(m_mutex);
    m_answers = Answers{};
    m_start = nullptr;
    m_status = nullptr;
    m_published.clear();
    m_calls = {};
  }

  unsigned char Init(StatusCallback callback) {
    std::lock_guard lock(m_mutex);
    count(Procedure::Init);
    m_status = callback;
    return m_answers.initResult;
  }
  void StartUp(StartCallback callback) {
    std::optional<std::string> reply;
    {
      std::lock_guard lock(m_mutex);
      count(Procedure::StartUpLync);
      m_start = callback;
      reply = m_answers.startReply;
    }
    if (reply && callback != nullptr) std::thread([&] { callback(reply->c_str()); }).join();
  }
  std::string CurrentState() {
    std::lock_guard lock(m_mutex);
    count(Procedure::GetClientCurrentState);
    return m_answers.currentState;
  }
  void Publish(const char* state) {
    std::lock_guard lock(m_mutex);
    count(Procedure::PublishStatusChangeRequest);
    m_published.emplace_back(state != nullptr ? state : "");
  }

 private:
  void count(Procedure procedure) { ++m_calls[static_cast<std::size_t>(procedure)]; }

  mutable std::mutex m_mutex;
  Answers m_answers;
  StartCallback m_start = nullptr;
  StatusCallback m_status = nullptr;
  std::vector<std::string> m_published;
  std::array<int, 4> m_calls{};
};

Library& library() {
  static Library instance;
  return instance;
}

}  // namespace
}  // namespace ulvor::platform::tolvest

using ulvor::platform::tolvest::library;

extern "C" {

ulvor::platform::tolvest::ITolvestControl* TolvestControl(void) { return &library(); }

#ifndef TOLVEST_LEAVE_OUT_init
unsigned char init(ulvor::platform::tolvest::StatusCallback callback) { return library().Init(callback); }
#endif

#ifndef TOLVEST_LEAVE_OUT_StartUpLync
void StartUpLync(ulvor::platform::tolvest::StartCallback callback) { library().StartUp(callback); }
#endif

#ifndef TOLVEST_LEAVE_OUT_GetClientCurrentState
const char* GetClientCurrentState(void) {
  // Each calling thread keeps its own answer until its next call.
  thread_local std::string answer;
  answer = library().CurrentState();
  return answer.c_str();
}
#endif

#ifndef TOLVEST_LEAVE_OUT_publishStatusChangerequest
void publishStatusChangerequest(const char* state) { library().Publish(state); }
#endif

}
