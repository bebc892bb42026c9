#pragma once
// The event sink of one connection point of a COM source: subscribes itself to the
// source's `Events` connection point when made, hands each Invoke to its owner's
// callback, and is unsubscribed by Unsubscribe() (or when it ends) before its owner
// lets go of it. Invoke runs on the thread the source's events arrive on. Held by its
// owner through a shared pointer whose reference is the first count.
#include <atomic>
#include <memory>

#include "platform/com/com.h"

namespace avayadefines {

using namespace ulvor::platform::com;

template <class Owner, class Source, const IID* Events>
class TAvayaEventHandler : public IDispatch {
 public:
  using Callback = HRESULT (Owner::*)(TAvayaEventHandler* sink, DISPID id, REFIID iid, LCID locale, WORD flags,
                                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argumentError);

  // The shared pointer's deleter gives up the first count.
  static std::shared_ptr<TAvayaEventHandler> Create(Owner* owner, Source* source, Callback callback) {
    return std::shared_ptr<TAvayaEventHandler>(new TAvayaEventHandler(owner, source, callback),
                                               [](TAvayaEventHandler* sink) { sink->Release(); });
  }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == *Events) {
      AddRef();
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_count; }
  ULONG Release() override {
    const ULONG left = --m_count;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override {
    return (m_owner->*m_callback)(this, id, iid, locale, flags, params, result, exception, argumentError);
  }
  virtual ~TAvayaEventHandler() { Unsubscribe(); }

  // Ends the subscription; returns once an event in progress has been handled (unless
  // called from that event). Later calls do nothing.
  void Unsubscribe() {
    if (m_point) {
      m_point->Unadvise(m_cookie);
      m_point->Release();
      m_point = nullptr;
      m_cookie = 0;
    }
  }
  bool Subscribed() const { return m_point != nullptr; }

 private:
  TAvayaEventHandler(Owner* owner, Source* source, Callback callback) : m_owner(owner), m_callback(callback) {
    IUnknown* self = nullptr;
    QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
    IConnectionPointContainer* container = nullptr;
    if (source && SUCCEEDED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        container) {
      if (FAILED(container->FindConnectionPoint(*Events, &m_point))) m_point = nullptr;
      container->Release();
    }
    if (m_point && FAILED(m_point->Advise(self, &m_cookie))) {
      m_point->Release();
      m_point = nullptr;
    }
    self->Release();
  }

  std::atomic<ULONG> m_count{1};
  Owner* m_owner;
  IConnectionPoint* m_point = nullptr;
  DWORD m_cookie = 0;
  Callback m_callback;
};

}  // namespace avayadefines
