#pragma once
// SwyxIt!'s client line manager as this adapter uses it: the line manager's class, the
// interfaces with the methods the adapter calls at their positions (the positions in
// between are held by methods the adapter never calls), and the line-details record.
// The marshaling code for the interfaces (proxies for callers, stubs for a serving
// program) is registered by RegisterClientLineManagerMarshaling().
#include "platform/com/com.h"

namespace CLMgr {

using namespace ulvor::platform::com;

extern const CLSID CLSID_ClientLineMgr;
extern const IID IID_IClientLineMgrPub;
extern const IID IID_IClientLineMgrPub2;
extern const IID IID_IClientLineMgrDisp;
extern const IID IID_IClientLinePub;
extern const IID IID_IClientLinePub2;

// A window handle as the line manager takes it for its notifications.
using TargetWindow = LONGLONG;

// The members of a line's details that the adapter reads, filled by the line manager.
// The number is the caller's to free (SysFreeString).
struct SwyxLineDetailsRecord {
  BSTR peerNumber = nullptr;      // the number of the line's peer
  LONG outgoing = 0;              // non-zero for an outgoing call
  LONG conferenceState = 0;       // 0 for a conference the adapter follows
  LONG conferenceMembers = 0;     // above 0 for a conference the adapter follows
};

class IClientLinePub;

class IClientLineMgrPub : public IUnknown {
 public:
  virtual HRESULT Unused3() { return E_NOTIMPL; }
  virtual HRESULT Unused4() { return E_NOTIMPL; }
  virtual HRESULT Unused5() { return E_NOTIMPL; }
  virtual HRESULT PubGetNumberOfLines(LONG* count) = 0;                          // 6
  virtual HRESULT Unused7() { return E_NOTIMPL; }
  virtual HRESULT PubGetLine(LONG line, IClientLinePub** result) = 0;            // 8
  virtual HRESULT PubGetSelectedLineNumber(LONG* line) = 0;                      // 9
  virtual HRESULT Unused10() { return E_NOTIMPL; }
  virtual HRESULT PubGetSelectedLine(IClientLinePub** result) = 0;               // 11
  virtual HRESULT Unused12() { return E_NOTIMPL; }
  virtual HRESULT Unused13() { return E_NOTIMPL; }
  virtual HRESULT Unused14() { return E_NOTIMPL; }
  virtual HRESULT PubGetMicrophoneState(LONG* state) = 0;                        // 15
  virtual HRESULT PubSetMicrophoneState(LONG state) = 0;                         // 16
  virtual HRESULT Unused17() { return E_NOTIMPL; }
  virtual HRESULT Unused18() { return E_NOTIMPL; }
  virtual HRESULT PubRegisterMessageTarget(TargetWindow window, LONG flags) = 0;     // 19
  virtual HRESULT PubUnRegisterMessageTarget(TargetWindow window, LONG flags) = 0;   // 20

 protected:
  ~IClientLineMgrPub() = default;
};

class IClientLineMgrPub2 : public IUnknown {
 public:
  virtual HRESULT Unused3() { return E_NOTIMPL; }
  virtual HRESULT Unused4() { return E_NOTIMPL; }
  // The second value is the name of the user logged in to SwyxIt!, empty for nobody.
  virtual HRESULT PubGetCurrentUser(LONG* first, BSTR* userName) = 0;            // 5

 protected:
  ~IClientLineMgrPub2() = default;
};

// The line manager's automation face; the adapter only hands it to another thread.
class IClientLineMgrDisp : public IDispatch {
 protected:
  ~IClientLineMgrDisp() = default;
};

class IClientLinePub : public IUnknown {
 public:
  virtual HRESULT PubHookOff() = 0;                                              // 3
  virtual HRESULT PubHookOn() = 0;                                               // 4
  virtual HRESULT Unused5() { return E_NOTIMPL; }
  virtual HRESULT PubDial(BSTR number) = 0;                                      // 6
  virtual HRESULT PubHold() = 0;                                                 // 7
  virtual HRESULT PubActivate() = 0;                                             // 8
  virtual HRESULT Unused9() { return E_NOTIMPL; }
  virtual HRESULT Unused10() { return E_NOTIMPL; }
  virtual HRESULT Unused11() { return E_NOTIMPL; }
  virtual HRESULT Unused12() { return E_NOTIMPL; }
  virtual HRESULT PubGetState(LONG* state) = 0;                                  // 13

 protected:
  ~IClientLinePub() = default;
};

class IClientLinePub2 : public IUnknown {
 public:
  virtual HRESULT Unused3() { return E_NOTIMPL; }
  virtual HRESULT PubGetLineDetails(SwyxLineDetailsRecord* details) = 0;         // 4

 protected:
  ~IClientLinePub2() = default;
};

// Once per process, before the interfaces are first asked for or served; any thread.
void RegisterClientLineManagerMarshaling();

}  // namespace CLMgr
