#include "SwyxBridge/SwyxWrappers.h"

namespace talv_sdk::swyxbridge {

using namespace CLMgr;

bool CSwyxClientLineMgrPub::GetNumberOfLines(long& count) {
  LONG value = static_cast<LONG>(count);
  const bool ok = SUCCEEDED(m_lineManager->PubGetNumberOfLines(&value));
  count = value;
  return ok;
}

bool CSwyxClientLineMgrPub::GetSelectedLineNumber(long& line) {
  LONG value = static_cast<LONG>(line);
  const bool ok = SUCCEEDED(m_lineManager->PubGetSelectedLineNumber(&value));
  line = value;
  return ok;
}

bool CSwyxClientLineMgrPub::GetMicrophoneState(long& state) {
  LONG value = static_cast<LONG>(state);
  const bool ok = SUCCEEDED(m_lineManager->PubGetMicrophoneState(&value));
  state = value;
  return ok;
}

bool CSwyxClientLineMgrPub::SetMicrophoneState(long state) {
  return SUCCEEDED(m_lineManager->PubSetMicrophoneState(static_cast<LONG>(state)));
}

std::shared_ptr<internal::ISwyxClientLinePub> CSwyxClientLineMgrPub::cacheLine(HRESULT hr, IClientLinePub* line) {
  std::shared_ptr<internal::ISwyxClientLinePub> made;
  if (SUCCEEDED(hr) && line) made = std::make_shared<CSwyxClientLinePub>(line);
  else if (line) line->Release();
  std::lock_guard lock(m_mutex);
  m_cachedLine = made;
  return made;
}

std::shared_ptr<internal::ISwyxClientLinePub> CSwyxClientLineMgrPub::GetSelectedLine() {
  {
    std::lock_guard lock(m_mutex);
    m_cachedLine.reset();
  }
  IClientLinePub* line = nullptr;
  const HRESULT hr = m_lineManager->PubGetSelectedLine(&line);
  return cacheLine(hr, line);
}

std::shared_ptr<internal::ISwyxClientLinePub> CSwyxClientLineMgrPub::GetLine(long number) {
  {
    std::lock_guard lock(m_mutex);
    m_cachedLine.reset();
  }
  IClientLinePub* line = nullptr;
  const HRESULT hr = m_lineManager->PubGetLine(static_cast<LONG>(number), &line);
  return cacheLine(hr, line);
}

CSwyxClientLinePub::~CSwyxClientLinePub() {
  m_cachedLine2.reset();
  if (m_line2) m_line2->Release();
  if (m_line) m_line->Release();
}

// A wrapper over no line answers every operation with a failure.
bool CSwyxClientLinePub::HookOff() { return m_line && SUCCEEDED(m_line->PubHookOff()); }
bool CSwyxClientLinePub::HookOn() { return m_line && SUCCEEDED(m_line->PubHookOn()); }
bool CSwyxClientLinePub::Hold() { return m_line && SUCCEEDED(m_line->PubHold()); }
bool CSwyxClientLinePub::Activate() { return m_line && SUCCEEDED(m_line->PubActivate()); }
bool CSwyxClientLinePub::Dial(BSTR number) { return m_line && SUCCEEDED(m_line->PubDial(number)); }

bool CSwyxClientLinePub::GetState(long& state) {
  if (!m_line) return false;
  LONG value = static_cast<LONG>(state);
  const bool ok = SUCCEEDED(m_line->PubGetState(&value));
  state = value;
  return ok;
}

std::shared_ptr<internal::ISwyxClientLinePub2> CSwyxClientLinePub::GetLinePub2() {
  IClientLinePub2* previous = nullptr;
  {
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_line2, nullptr);
  }
  if (previous) previous->Release();
  IClientLinePub2* line2 = nullptr;
  const HRESULT hr = !m_line ? E_POINTER : m_line->QueryInterface(IID_IClientLinePub2, reinterpret_cast<void**>(&line2));
  std::lock_guard lock(m_mutex);
  if (SUCCEEDED(hr) && line2) {
    m_line2 = line2;
    m_cachedLine2 = std::make_shared<CSwyxClientLinePub2>(line2);
  } else {
    m_cachedLine2.reset();
  }
  return m_cachedLine2;
}

bool CSwyxClientLinePub2::GetLineDetails(SwyxLineDetailsRecord* details) {
  return SUCCEEDED(m_line2->PubGetLineDetails(details));
}

CSwyxGlobalInterfaceTable::~CSwyxGlobalInterfaceTable() {
  if (m_retrieved) m_retrieved->Release();
}

std::shared_ptr<internal::ISwyxClientLineMgrPub> CSwyxGlobalInterfaceTable::RetrieveClientLineMgrPub() {
  std::lock_guard lock(m_mutex);
  if (m_retrieved) {
    m_retrieved->Release();
    m_retrieved = nullptr;
  }
  const HRESULT hr =
      m_table->GetInterfaceFromGlobal(m_cookie, IID_IClientLineMgrPub, reinterpret_cast<void**>(&m_retrieved));
  if (SUCCEEDED(hr) && m_retrieved) return std::make_shared<CSwyxClientLineMgrPub>(m_retrieved);
  return nullptr;
}

}  // namespace talv_sdk::swyxbridge
