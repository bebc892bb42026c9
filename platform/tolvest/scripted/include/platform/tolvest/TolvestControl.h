#pragma once
// The test side of our bridge library: what its procedures answer, a record of the
// calls and of the states it was asked to publish, and the client's reports, delivered
// to the adapter's callbacks from a thread of the library's own. Reached through the
// library's one further C entry, "TolvestControl", in the very copy the adapter loaded
// (TolvestLibrary.h). Any thread.
#include <optional>
#include <string>
#include <vector>

namespace ulvor::platform::tolvest {

inline constexpr char kControlEntry[] = "TolvestControl";

struct Answers {
  unsigned char initResult = 0;  // no client to attach to
  // What "StartUpLync" reports from the library's thread before it returns; nothing
  // when empty. Without a client the bridge cannot tell the sign-in state.
  std::optional<std::string> startReply = "Invalid";
  std::string currentState;  // no client: no state
};

enum class Procedure { Init, StartUpLync, GetClientCurrentState, PublishStatusChangeRequest };

class ITolvestControl {
 public:
  virtual void SetAnswers(const Answers& answers) = 0;
  // Deliver a report to the callback that was handed over, from the library's own
  // thread, and wait until the callback has returned; a null text is passed as null.
  // False when no callback was handed over.
  virtual bool FireStart(const char* message) = 0;
  virtual bool FireStatus(const char* state, const char* device) = 0;
  virtual std::vector<std::string> PublishedStates() const = 0;
  virtual int Calls(Procedure procedure) const = 0;
  // Default answers, records and callbacks forgotten.
  virtual void Reset() = 0;

 protected:
  virtual ~ITolvestControl() = default;
};

}  // namespace ulvor::platform::tolvest

extern "C" ulvor::platform::tolvest::ITolvestControl* TolvestControl(void);
