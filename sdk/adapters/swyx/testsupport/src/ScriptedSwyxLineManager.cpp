/*
 * Serves a scripted client line manager over COM: its objects answer from values the test sets and
 * note the commands they receive. The class server creates manager objects, these hand out line
 * objects, and the fixture, the factory and both object types share one State, so a change made by
 * the test shows at once in objects a client already holds. Line and manager calls pass through
 * State::record, which looks up the scripted HRESULT, and notifications travel the other way,
 * posted to the window the client registered.
 */
#include "SwyxTestSupport/ScriptedSwyxLineManager.h"

#include <atomic>
#include <chrono>

namespace swyx_test {

using namespace ulvor::platform::com;
using namespace CLMgr;
namespace wm = ulvor::platform::winmsg;

// Held through shared_ptr by the fixture, the factory and the COM objects, so an object that a
// client releases late still has valid data behind it. The mutex guards the other fields.
struct ScriptedSwyxLineManager::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<ScriptedLine> lines;
  std::vector<ComPtr<IUnknown>> lineObjects;
  long selected = 0;
  long microphone = 1;
  std::string user;
  std::map<std::string, HRESULT> answers;
  std::vector<std::string> calls;
  wm::HWND target = 0;

  // The answer of the method; the call (when not empty) joins the record.
  HRESULT record(const std::string& call, const std::string& method) {
    // std::mutex is not recursive, so a caller that already holds it would deadlock here; the
    // methods below therefore call record before they take the lock themselves.
    std::lock_guard lock(mutex);
    if (!call.empty()) calls.push_back(call);
    changed.notify_all();
    // A method without a scripted answer succeeds with S_OK. Queries pass an empty call, so
    // polling leaves nothing in calls, yet a scripted failure still reaches them.
    const auto it = answers.find(method);
    return it == answers.end() ? S_OK : it->second;
  }
};

namespace {

using State = ScriptedSwyxLineManager::State;

// The count starts at 1 for the creator, and ComPtr::Attach takes that reference over without
// adding one. release returns a local copy of the count because the object may already be deleted.
template <class Self>
class Counted {
 protected:
  ULONG addRef() { return ++m_count; }
  ULONG release(Self* self) {
    const ULONG left = --m_count;
    if (left == 0) delete self;
    return left;
  }
  std::atomic<ULONG> m_count{1};
};

class LineObject final : public IClientLinePub, public IClientLinePub2, Counted<LineObject> {
 public:
  LineObject(std::shared_ptr<State> state, int index) : m_state(std::move(state)), m_index(index) {}
  // The details interface depends on the line's script at the time of the query: with
  // offersDetails false the client gets E_NOINTERFACE, while a pointer handed out earlier keeps
  // working.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown goes through the IClientLinePub base because COM expects one identity pointer per
    // object, and with two interface bases a direct conversion would be ambiguous.
    if (iid == IID_IUnknown || iid == IID_IClientLinePub) {
      *object = static_cast<IClientLinePub*>(this);
    } else if (iid == IID_IClientLinePub2 && script().offersDetails) {
      *object = static_cast<IClientLinePub2*>(this);
    } else {
      return E_NOINTERFACE;
    }
    addRef();
    return S_OK;
  }
  ULONG AddRef() override { return addRef(); }
  ULONG Release() override { return release(this); }

  HRESULT PubHookOff() override { return command("HookOff"); }
  HRESULT PubHookOn() override { return command("HookOn"); }
  HRESULT PubHold() override { return command("Hold"); }
  HRESULT PubActivate() override { return command("Activate"); }
  HRESULT PubDial(BSTR number) override {
    return m_state->record("Dial " + std::to_string(m_index) + " " + Utf8FromBstr(number), "Dial");
  }
  HRESULT PubGetState(LONG* state) override {
    // The state is filled in even when the scripted answer is a failure; PubGetLineDetails instead
    // leaves its record untouched then.
    const HRESULT hr = m_state->record("", "GetState");
    *state = static_cast<LONG>(script().state);
    return hr;
  }
  HRESULT PubGetLineDetails(SwyxLineDetailsRecord* details) override {
    const HRESULT hr = m_state->record("", "GetLineDetails");
    if (FAILED(hr)) return hr;
    // A single copy taken under the lock keeps the four fields from one script, even if the test
    // calls setLine meanwhile.
    const ScriptedLine line = script();
    details->peerNumber = BstrFromUtf8(line.peerNumber);
    details->outgoing = static_cast<LONG>(line.outgoing);
    details->conferenceState = static_cast<LONG>(line.conferenceState);
    details->conferenceMembers = static_cast<LONG>(line.conferenceMembers);
    return hr;
  }

 private:
  friend class Counted<LineObject>;
  ~LineObject() = default;
  // Returns a default ScriptedLine when setLineCount has since cut this line off, so an object the
  // client still holds keeps answering.
  ScriptedLine script() const {
    std::lock_guard lock(m_state->mutex);
    return static_cast<std::size_t>(m_index) < m_state->lines.size() ? m_state->lines[m_index] : ScriptedLine{};
  }
  HRESULT command(const char* method) { return m_state->record(method + (" " + std::to_string(m_index)), method); }

  std::shared_ptr<State> m_state;
  int m_index;
};

class ManagerObject final : public IClientLineMgrPub,
                            public IClientLineMgrPub2,
                            public IClientLineMgrDisp,
                            Counted<ManagerObject> {
 public:
  explicit ManagerObject(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IClientLineMgrPub) *object = static_cast<IClientLineMgrPub*>(this);
    else if (iid == IID_IClientLineMgrPub2) *object = static_cast<IClientLineMgrPub2*>(this);
    else if (iid == IID_IClientLineMgrDisp || iid == IID_IDispatch) *object = static_cast<IClientLineMgrDisp*>(this);
    else return E_NOINTERFACE;
    addRef();
    return S_OK;
  }
  ULONG AddRef() override { return addRef(); }
  ULONG Release() override { return release(this); }

  HRESULT PubGetNumberOfLines(LONG* count) override {
    const HRESULT hr = m_state->record("", "GetNumberOfLines");
    std::lock_guard lock(m_state->mutex);
    *count = static_cast<LONG>(m_state->lines.size());
    return hr;
  }
  HRESULT PubGetLine(LONG line, IClientLinePub** result) override { return lineOf(line, result, "GetLine"); }
  HRESULT PubGetSelectedLineNumber(LONG* line) override {
    const HRESULT hr = m_state->record("", "GetSelectedLineNumber");
    std::lock_guard lock(m_state->mutex);
    *line = static_cast<LONG>(m_state->selected);
    return hr;
  }
  HRESULT PubGetSelectedLine(IClientLinePub** result) override {
    // The selection is copied in a scope of its own because lineOf locks the same mutex again.
    long selected = 0;
    {
      std::lock_guard lock(m_state->mutex);
      selected = m_state->selected;
    }
    return lineOf(static_cast<LONG>(selected), result, "GetSelectedLine");
  }
  HRESULT PubGetMicrophoneState(LONG* state) override {
    const HRESULT hr = m_state->record("", "GetMicrophoneState");
    std::lock_guard lock(m_state->mutex);
    *state = static_cast<LONG>(m_state->microphone);
    return hr;
  }
  HRESULT PubSetMicrophoneState(LONG state) override {
    const HRESULT hr = m_state->record("SetMicrophoneState " + std::to_string(state), "SetMicrophoneState");
    // A scripted failure leaves the microphone as it was, though the attempt is still in the
    // record.
    if (SUCCEEDED(hr)) {
      std::lock_guard lock(m_state->mutex);
      m_state->microphone = state;
    }
    return hr;
  }
  HRESULT PubRegisterMessageTarget(TargetWindow window, LONG) override {
    const HRESULT hr = m_state->record("RegisterMessageTarget", "RegisterMessageTarget");
    if (SUCCEEDED(hr)) {
      std::lock_guard lock(m_state->mutex);
      m_state->target = static_cast<wm::HWND>(window);
      // record has already notified, but before the target was set; without this second
      // notification waitForTarget could sleep on until its timeout.
      m_state->changed.notify_all();
    }
    return hr;
  }
  HRESULT PubUnRegisterMessageTarget(TargetWindow window, LONG) override {
    const HRESULT hr = m_state->record("UnRegisterMessageTarget", "UnRegisterMessageTarget");
    std::lock_guard lock(m_state->mutex);
    // A window other than the registered one gets the scripted answer but does not clear the
    // target.
    if (SUCCEEDED(hr) && m_state->target == static_cast<wm::HWND>(window)) m_state->target = 0;
    return hr;
  }
  HRESULT PubGetCurrentUser(LONG* first, BSTR* userName) override {
    const HRESULT hr = m_state->record("", "GetCurrentUser");
    std::lock_guard lock(m_state->mutex);
    *first = 0;
    *userName = BstrFromUtf8(m_state->user);
    return hr;
  }
  // IDispatch can be queried, but its four methods are not implemented here.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 private:
  friend class Counted<ManagerObject>;
  ~ManagerObject() = default;
  // The scripted answer comes before the range check, so a scripted failure wins even for a line
  // that does not exist; otherwise such a line gives E_INVALIDARG.
  HRESULT lineOf(LONG line, IClientLinePub** result, const char* method) {
    *result = nullptr;
    const HRESULT hr = m_state->record("", method);
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> object;
    {
      std::lock_guard lock(m_state->mutex);
      if (line < 0 || static_cast<std::size_t>(line) >= m_state->lines.size()) return E_INVALIDARG;
      while (m_state->lineObjects.size() <= static_cast<std::size_t>(line)) {
        const int index = static_cast<int>(m_state->lineObjects.size());
        m_state->lineObjects.push_back(
            ComPtr<IUnknown>::Attach(static_cast<IClientLinePub*>(new LineObject(m_state, index))));
      }
      object = m_state->lineObjects[line];
    }
    // The local ComPtr keeps the line alive after the lock is released, and the query gives the
    // caller a reference of its own.
    return object->QueryInterface(IID_IClientLinePub, reinterpret_cast<void**>(result));
  }

  std::shared_ptr<State> m_state;
};

}  // namespace

ScriptedSwyxLineManager::ScriptedSwyxLineManager(int lines) : m_state(std::make_shared<State>()) {
  RegisterClientLineManagerMarshaling();
  m_state->lines.resize(static_cast<std::size_t>(lines));
  // The factory captures the state, not the fixture. Each creation makes a new manager object, but
  // they share the same lines and record.
  m_server = std::make_unique<ClassServer>(CLSID_ClientLineMgr, [state = m_state](ComPtr<IUnknown>& made) {
    made = ComPtr<IUnknown>::Attach(static_cast<IClientLineMgrPub*>(new ManagerObject(state)));
    return S_OK;
  });
}

ScriptedSwyxLineManager::~ScriptedSwyxLineManager() {
  m_server.reset();
  std::lock_guard lock(m_state->mutex);
  // The state owns the line objects and each of them owns the state; without this clear the cycle
  // would keep both alive.
  m_state->lineObjects.clear();
}

// The key is the name given to record, such as "GetLine", without the "Pub" prefix. The answer
// stays in force until it is set again; clearCalls does not reset it.
void ScriptedSwyxLineManager::answer(const std::string& method, HRESULT hr) {
  std::lock_guard lock(m_state->mutex);
  m_state->answers[method] = hr;
}

void ScriptedSwyxLineManager::setLine(int line, const ScriptedLine& script) {
  std::lock_guard lock(m_state->mutex);
  if (static_cast<std::size_t>(line) >= m_state->lines.size()) m_state->lines.resize(line + 1);
  m_state->lines[line] = script;
}

ScriptedLine ScriptedSwyxLineManager::line(int line) const {
  std::lock_guard lock(m_state->mutex);
  return static_cast<std::size_t>(line) < m_state->lines.size() ? m_state->lines[line] : ScriptedLine{};
}

void ScriptedSwyxLineManager::setLineCount(int lines) {
  std::lock_guard lock(m_state->mutex);
  m_state->lines.resize(static_cast<std::size_t>(lines));
}

// The number is not checked against the line count; one out of range makes PubGetSelectedLine
// answer E_INVALIDARG.
void ScriptedSwyxLineManager::setSelectedLine(int line) {
  std::lock_guard lock(m_state->mutex);
  m_state->selected = line;
}

void ScriptedSwyxLineManager::setMicrophone(long state) {
  std::lock_guard lock(m_state->mutex);
  m_state->microphone = state;
}

long ScriptedSwyxLineManager::microphone() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->microphone;
}

void ScriptedSwyxLineManager::setUser(const std::string& name) {
  std::lock_guard lock(m_state->mutex);
  m_state->user = name;
}

std::vector<std::string> ScriptedSwyxLineManager::calls() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->calls;
}

void ScriptedSwyxLineManager::clearCalls() {
  std::lock_guard lock(m_state->mutex);
  m_state->calls.clear();
}

// Compares the whole text, as in "Hold 2", and searches the entire record, so an earlier identical
// call satisfies it at once unless clearCalls ran in between. Returns false after 20 seconds.
bool ScriptedSwyxLineManager::waitForCall(const std::string& call) const {
  std::unique_lock lock(m_state->mutex);
  return m_state->changed.wait_for(lock, std::chrono::seconds(20), [&] {
    for (const auto& c : m_state->calls)
      if (c == call) return true;
    return false;
  });
}

wm::HWND ScriptedSwyxLineManager::target() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->target;
}

bool ScriptedSwyxLineManager::waitForTarget() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_state->target != 0; });
}

// True means the message was queued, not that the client has handled it. Without a registered
// target nothing is posted and the result is false.
bool ScriptedSwyxLineManager::notify(wm::WPARAM code, wm::LPARAM parameter) const {
  static const wm::UINT message = wm::RegisterWindowMessage("WM_LineMgrNotification");
  const wm::HWND window = target();
  return window != 0 && wm::PostMessage(window, message, code, parameter);
}

HRESULT ScriptedSwyxLineManager::record(const std::string& call, const std::string& method) {
  return m_state->record(call, method);
}

}  // namespace swyx_test
