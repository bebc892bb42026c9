#pragma once
// The adapter's own faces of SwyxIt!'s line manager: each operation makes one call to
// SwyxIt! and gives true for a success code (S_FALSE counts), or the next wrapper (empty
// on failure), so that the adapter object never handles HRESULTs or reference counts.
// The wrappers log nothing. Each may be used from several threads: a wrapper's cached
// member is replaced under its own lock, never held across the call to SwyxIt!.
#include <memory>
#include <mutex>

#include "SwyxBridge/CLMgr.h"

namespace talv_sdk::swyxbridge {

namespace internal {

class ISwyxClientLinePub2 {
 public:
  virtual ~ISwyxClientLinePub2() = default;
  virtual bool GetLineDetails(CLMgr::SwyxLineDetailsRecord* details) = 0;
};

class ISwyxClientLinePub {
 public:
  virtual ~ISwyxClientLinePub() = default;
  virtual bool HookOff() = 0;
  virtual bool HookOn() = 0;
  virtual bool Hold() = 0;
  virtual bool Activate() = 0;
  // The number stays the caller's.
  virtual bool Dial(CLMgr::BSTR number) = 0;
  virtual bool GetState(long& state) = 0;
  virtual std::shared_ptr<ISwyxClientLinePub2> GetLinePub2() = 0;
};

class ISwyxClientLineMgrPub {
 public:
  virtual ~ISwyxClientLineMgrPub() = default;
  virtual bool GetNumberOfLines(long& count) = 0;
  virtual bool GetSelectedLineNumber(long& line) = 0;
  virtual std::shared_ptr<ISwyxClientLinePub> GetSelectedLine() = 0;
  virtual std::shared_ptr<ISwyxClientLinePub> GetLine(long line) = 0;
  // 0: the microphone is off (the call is muted).
  virtual bool GetMicrophoneState(long& state) = 0;
  // 0 mutes, 1 unmutes.
  virtual bool SetMicrophoneState(long state) = 0;
};

class ISwyxGlobalInterfaceTable {
 public:
  virtual ~ISwyxGlobalInterfaceTable() = default;
  virtual std::shared_ptr<ISwyxClientLineMgrPub> RetrieveClientLineMgrPub() = 0;
};

}  // namespace internal

// Over a line manager. It holds a reference of its own, so that a wrapper another
// thread still holds stays usable after the connection let go of the line manager.
class CSwyxClientLineMgrPub final : public internal::ISwyxClientLineMgrPub {
 public:
  explicit CSwyxClientLineMgrPub(CLMgr::IClientLineMgrPub* lineManager) : m_lineManager(lineManager) {}
  bool GetNumberOfLines(long& count) override;
  bool GetSelectedLineNumber(long& line) override;
  std::shared_ptr<internal::ISwyxClientLinePub> GetSelectedLine() override;
  std::shared_ptr<internal::ISwyxClientLinePub> GetLine(long line) override;
  bool GetMicrophoneState(long& state) override;
  bool SetMicrophoneState(long state) override;

 private:
  std::shared_ptr<internal::ISwyxClientLinePub> cacheLine(CLMgr::HRESULT hr, CLMgr::IClientLinePub* line);

  CLMgr::ComPtr<CLMgr::IClientLineMgrPub> m_lineManager;
  std::mutex m_mutex;
  std::shared_ptr<internal::ISwyxClientLinePub> m_cachedLine;
};

// Over a line; takes over the reference it is given (a null line is only held).
class CSwyxClientLinePub final : public internal::ISwyxClientLinePub {
 public:
  explicit CSwyxClientLinePub(CLMgr::IClientLinePub* line) : m_line(line) {}
  ~CSwyxClientLinePub() override;
  CSwyxClientLinePub(const CSwyxClientLinePub&) = delete;
  CSwyxClientLinePub& operator=(const CSwyxClientLinePub&) = delete;
  bool HookOff() override;
  bool HookOn() override;
  bool Hold() override;
  bool Activate() override;
  bool Dial(CLMgr::BSTR number) override;
  bool GetState(long& state) override;
  std::shared_ptr<internal::ISwyxClientLinePub2> GetLinePub2() override;

 private:
  CLMgr::IClientLinePub* m_line;
  std::mutex m_mutex;
  CLMgr::IClientLinePub2* m_line2 = nullptr;
  std::shared_ptr<internal::ISwyxClientLinePub2> m_cachedLine2;
};

// Over a line's details face. It holds a reference of its own, so that it stays usable
// after the line wrapper that made it asks again.
class CSwyxClientLinePub2 final : public internal::ISwyxClientLinePub2 {
 public:
  explicit CSwyxClientLinePub2(CLMgr::IClientLinePub2* line2) : m_line2(line2) {}
  bool GetLineDetails(CLMgr::SwyxLineDetailsRecord* details) override;

 private:
  CLMgr::ComPtr<CLMgr::IClientLinePub2> m_line2;
};

// Over the line manager's entry in the process's interface table. It holds its own
// reference on the table, so that a retrieval after the connection let go of it fails
// cleanly (the entry is revoked) instead of reaching a released table.
class CSwyxGlobalInterfaceTable final : public internal::ISwyxGlobalInterfaceTable {
 public:
  CSwyxGlobalInterfaceTable(CLMgr::IGlobalInterfaceTable* table, CLMgr::DWORD cookie)
      : m_table(table), m_cookie(cookie) {}
  ~CSwyxGlobalInterfaceTable() override;
  CSwyxGlobalInterfaceTable(const CSwyxGlobalInterfaceTable&) = delete;
  CSwyxGlobalInterfaceTable& operator=(const CSwyxGlobalInterfaceTable&) = delete;
  std::shared_ptr<internal::ISwyxClientLineMgrPub> RetrieveClientLineMgrPub() override;

 private:
  CLMgr::ComPtr<CLMgr::IGlobalInterfaceTable> m_table;
  std::mutex m_mutex;
  CLMgr::IClientLineMgrPub* m_retrieved = nullptr;
  CLMgr::DWORD m_cookie;
};

}  // namespace talv_sdk::swyxbridge
