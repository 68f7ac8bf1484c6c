#pragma once
// The exchange objects: the exchange lock, the record lock (MLOCK), the SEND, ACK
// and RES events, and the per-row INFO and IOPT events created on first use.
#include "Event.h"
#include "LinkLayout.h"
#include "NamedMutex.h"

#include <memory>
#include <mutex>

namespace ka7::link {

// How long the server waits for MLOCK: its host holds it only to copy, and one
// stopped or hung while it holds it must not stop the server.
inline constexpr int kRecordLockWaitMs = 200;

class CCommMsgPrc {
 public:
  CCommMsgPrc() = default;
  CCommMsgPrc(const CCommMsgPrc&) = delete;
  CCommMsgPrc& operator=(const CCommMsgPrc&) = delete;

  bool Init();
  void Close();
  bool isOpen() const { return send_.valid() && ack_.valid() && res_.valid(); }

  // The INFO / IOPT event of a client row, opened or created on first use; null
  // outside rows 0..31 or when it cannot be made.
  platform::Event* GetInfoEvent(int row);
  platform::Event* GetIoptEvent(int row);

  platform::NamedMutex& exchangeLock() { return exchange_; }
  platform::NamedMutex& mlock() { return mlock_; }
  platform::Event& sendEvent() { return send_; }
  platform::Event& ackEvent() { return ack_; }
  platform::Event& resEvent() { return res_; }

 private:
  platform::Event* RowEvent(std::unique_ptr<platform::Event>* table, int row, bool info);

  platform::NamedMutex exchange_, mlock_;
  platform::Event send_, res_, ack_;
  std::mutex rowMutex_;
  std::unique_ptr<platform::Event> info_[kClientRows];
  std::unique_ptr<platform::Event> iopt_[kClientRows];
};

}  // namespace ka7::link
