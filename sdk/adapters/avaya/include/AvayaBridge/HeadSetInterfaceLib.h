#pragma once
// The Avaya client's COM headset interface, declared from the client's type library:
// the headset object's class, the dual interface IAvayaHeadsetInterface with its methods
// at their positions, and the dispatch-only event interface with its dispatch ids. The
// marshaling code for the interface (its proxy for callers and its stub for a serving
// program) is registered by RegisterHeadsetInterfaceMarshaling().
#include "platform/com/com.h"

namespace HeadSetInterfaceLib {

using namespace ulvor::platform::com;

extern const CLSID CLSID_AvayaHeadset;
extern const IID IID_IAvayaHeadsetInterface;
extern const IID DIID__IAvayaHeadsetInterfaceEvents;

// Events of _IAvayaHeadsetInterfaceEvents; the value is the last (or only) argument.
enum AvayaEventId : DISPID {
  kEventOutgoingCall = 1,
  kEventCallActive = 2,
  kEventIncomingCall = 3,
  kEventCallEnded = 4,
  kEventCallHeld = 5,
  kEventCallResumed = 6,
  kEventMuteChanged = 7,
};

class IAvayaHeadsetInterface : public IDispatch {
 public:
  virtual HRESULT Attach() = 0;                                  // position 7
  virtual HRESULT Detach() = 0;                                  // 8, not called by the adapter
  virtual HRESULT MakeCall(BSTR number) = 0;                     // 9, not called
  virtual HRESULT AcceptCall(SHORT callId) = 0;                  // 10
  virtual HRESULT EndCall(SHORT callId) = 0;                     // 11
  virtual HRESULT RejectCall(SHORT callId) = 0;                  // 12, not called
  virtual HRESULT HoldCall(SHORT callId) = 0;                    // 13
  virtual HRESULT ResumeCall(SHORT callId) = 0;                  // 14
  virtual HRESULT MuteCall(LONG first, LONG second) = 0;         // 15
  virtual HRESULT UnmuteCall(LONG first, LONG second) = 0;       // 16

 protected:
  ~IAvayaHeadsetInterface() = default;
};

// Once per process, before the interface is first asked for or served; any thread.
void RegisterHeadsetInterfaceMarshaling();

}  // namespace HeadSetInterfaceLib
