#pragma once
// A call as a UI client may see it. Nothing in the SDK implements it yet; it is part
// of the UI library's face so that clients and later UI code share one definition.
#include <string>

namespace PelNarCall {

class ICall {
 public:
  ICall();
  ICall(const ICall&);
  ICall& operator=(const ICall&);
  virtual ~ICall();

  virtual void Accept() = 0;
  virtual void Reject() = 0;
  virtual void Hold() = 0;
  virtual void Resume() = 0;
  virtual void End() = 0;
  virtual void Mute() = 0;
  virtual void Unmute() = 0;
  virtual void Transfer(const std::string& target) = 0;
  virtual void Conference() = 0;
  virtual void SendDtmf(char digit) = 0;
  virtual std::string CallId() const = 0;
  virtual int CallState() const = 0;
  virtual std::string RemoteParty() const = 0;
  virtual bool IsIncoming() const = 0;
  virtual bool IsMuted() const = 0;
  virtual bool IsHeld() const = 0;
  virtual long long DurationSeconds() const = 0;
};

}  // namespace PelNarCall
