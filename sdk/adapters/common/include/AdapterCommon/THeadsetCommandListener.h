/*
 * Turns the core's virtual call slots into calls through pointers to members, so one listener
 * template serves adapters whose headset-events faces share no base class. A derived listener
 * gives the constructor its face object and a filled table. Each forwarding slot then runs the
 * chosen function synchronously on the calling thread, between its two log lines. The face object
 * is borrowed, so it has to outlive the calls that come through here.
 */
#pragma once
// A direct adapter's listener whose call slots hand each headset command, with its
// Start/End lines, to the adapter object's headset-events face through the adapter's
// table of that face's functions. Empty call ids go no further; RequestMuteStatus has
// nothing to do. Called on the core's threads, like every listener of the core.
#include <memory>
#include <string>
#include <string_view>

#include "AdapterCommon/CDirectAdapterListener.h"

namespace AdapterCommon {

// The functions of an adapter's headset-events face that the listener's slots call.
template <class HSEvents>
struct HeadsetCommands {
  // The table is filled by position, and seven of the eight entries have the same type. Swapping
  // two of them, say hold and end, still compiles and sends the wrong command, so an initializer
  // must follow this order, as ClientHeadsetCommands() does.
  void (HSEvents::*accept)(const std::string_view& callId);
  void (HSEvents::*hold)(const std::string_view& callId);
  void (HSEvents::*resume)(const std::string_view& callId);
  void (HSEvents::*end)(const std::string_view& callId);
  void (HSEvents::*reject)(const std::string_view& callId);
  void (HSEvents::*mute)(bool mute);
  void (HSEvents::*offhook)(const std::string_view& device);
  void (HSEvents::*redial)(const std::string_view& unused);
};

template <class HSEvents>
class THeadsetCommandListener : public CDirectAdapterListener {
 public:
  void SetSoftphoneBrandName(std::string_view brand) {
    log("SetSoftphoneBrandName", __LINE__, "Start");
    setBrand(brand);
    log("SetSoftphoneBrandName", __LINE__, "End");
  }
  void SetSoftphoneVersion(std::string_view version) {
    log("SetSoftphoneVersion", __LINE__, "Start");
    setVersion(version);
    log("SetSoftphoneVersion", __LINE__, "End");
  }

  void AcceptCall(const std::string& callId) override {
    log("AcceptCall", __LINE__, "Start");
    if (!callId.empty()) {
      // The string becomes a view that is good only during this call; a face that keeps the id
      // must copy it. With id "42" the log gets Start, AcceptCall Event and End; with an empty id
      // just Start and End.
      if (m_headsetEvents) (m_headsetEvents->*m_commands.accept)(callId);
      // Logged for a non-empty id even when there is no face object, so this line alone does not
      // prove that a command was handed on.
      log("AcceptCall", __LINE__, "AcceptCall Event");
    }
    log("AcceptCall", __LINE__, "End");
  }
  void HoldCall(const std::string& callId) override {
    log("HoldCall", __LINE__, "Start");
    if (!callId.empty()) {
      if (m_headsetEvents) (m_headsetEvents->*m_commands.hold)(callId);
      log("HoldCall", __LINE__, "HoldCall Event");
    }
    log("HoldCall", __LINE__, "End");
  }
  void ResumeCall(const std::string& callId) override {
    log("ResumeCall", __LINE__, "Start - ResumeCall");
    if (!callId.empty()) {
      if (m_headsetEvents) (m_headsetEvents->*m_commands.resume)(callId);
      log("ResumeCall", __LINE__, "ResumeCall Event");
    }
    log("ResumeCall", __LINE__, "End - ResumeCall");
  }
  void EndCall(const std::string& callId) override {
    log("EndCall", __LINE__, "Start - EndCall");
    if (!callId.empty()) {
      if (m_headsetEvents) (m_headsetEvents->*m_commands.end)(callId);
      log("EndCall", __LINE__, "EndCall Event");
    }
    log("EndCall", __LINE__, "End - EndCall");
  }
  void RejectCall(const std::string& callId) override {
    log("RejectCall", __LINE__, "Start - Reject");
    // Unlike the four slots above, no line between Start and End tells whether the id was empty.
    if (!callId.empty() && m_headsetEvents) (m_headsetEvents->*m_commands.reject)(callId);
    log("RejectCall", __LINE__, "End - Reject");
  }
  void RequestMuteStatus() override {}
  void SetMuteStatus(bool mute) override {
    log("SetMuteStatus", __LINE__, "Start - Mute");
    if (m_headsetEvents) (m_headsetEvents->*m_commands.mute)(mute);
    log("SetMuteStatus", __LINE__, "End - Mute");
  }
  void OffHook(const std::string& device) override {
    log("OffHook", __LINE__, "Start - OffHook");
    if (m_headsetEvents) (m_headsetEvents->*m_commands.offhook)(device);
    log("OffHook", __LINE__, "End - OffHook");
  }
  void Redial(const std::string& target) override {
    log("Redial", __LINE__, "Start - Redial Event");
    // The target passes unchecked, even when empty: TClientCallAdapter ignores it and redials the
    // last user.
    if (m_headsetEvents) (m_headsetEvents->*m_commands.redial)(target);
    log("Redial", __LINE__, "End - Redial Event");
  }

 protected:
  // The brand and version start empty.
  THeadsetCommandListener(std::shared_ptr<talv_sdk::loghub::ILogHub> logger, const char* className,
                          const std::string& name, HSEvents* headsetEvents, const HeadsetCommands<HSEvents>& commands,
                          std::shared_ptr<talv_sdk::softphone_hub::IInstalledSPFinder> finder)
      : CDirectAdapterListener(std::move(logger), className, name, "", std::move(finder)),
        m_headsetEvents(headsetEvents),
        m_commands(commands) {}

 private:
  // Not owned; null turns the commands into log lines only.
  HSEvents* m_headsetEvents;
  // A copy, so the table passed in may be a temporary. Its entries are not checked before use, so
  // each must be set.
  HeadsetCommands<HSEvents> m_commands;
};

}  // namespace AdapterCommon
