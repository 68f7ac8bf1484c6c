#include "RequestSlots.h"

#include "LastError.h"
#include "Logger.h"
#include "Process.h"
#include "ProcessInfo.h"
#include "SharedObject.h"

#include <chrono>

namespace ka7::link {

namespace {
constexpr uint32_t kSlotsMagic = 0x5253374b;  // "K7SR": a table laid out otherwise is not used
}  // namespace

bool CCommRequestSlots::Create() {
  Close();
  const int err = platform::detail::OpenObjectSegment(
      seg_, RequestSlotsMappingName(), sizeof(platform::detail::ObjectHeader) + sizeof(RequestSlotTable), kSlotsMagic,
      true, [](void* p) {
        auto* t = static_cast<RequestSlotTable*>(p);
        t->count = kRequestSlots;
        // Another value for every table made: a host tells a new server's table
        // from the one it shared with its controllers before.
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        t->instance = (static_cast<uint32_t>(now ^ (now >> 32)) * 2654435761u ^ platform::CurrentProcessId()) | 1u;
      });
  if (err != 0) {
    log::Logger().Printf(-1, ": Failure to create the request slots.[Err.%d]", err);
    return false;
  }
  table_ = reinterpret_cast<RequestSlotTable*>(static_cast<char*>(seg_.data()) + sizeof(platform::detail::ObjectHeader));
  // Made fresh by this server: nothing in it is anybody's yet.
  for (RequestSlot& s : table_->slots) {
    s.owner.store(0);
    s.state.store(kSlotIdle);
    s.handedPosition = -1;
    s.takenWritten.store(0);
  }
  posted_.Attach(&table_->posted);
  return true;
}

bool CCommRequestSlots::Open() {
  if (isOpen()) return true;
  if (platform::detail::OpenObjectSegment(seg_, RequestSlotsMappingName(),
                                          sizeof(platform::detail::ObjectHeader) + sizeof(RequestSlotTable),
                                          kSlotsMagic, false, [](void*) {}) != 0)
    return false;
  table_ = reinterpret_cast<RequestSlotTable*>(static_cast<char*>(seg_.data()) + sizeof(platform::detail::ObjectHeader));
  if (table_->count != kRequestSlots) {
    Close();
    return false;
  }
  posted_.Attach(&table_->posted);
  return true;
}

void CCommRequestSlots::Close() {
  posted_.Close();
  table_ = nullptr;
  seg_.Close();
}

int CCommRequestSlots::Claim() {
  if (!table_) return -1;
  const uint32_t self = platform::CurrentProcessId();
  for (int i = 0; i < kRequestSlots; ++i) {
    RequestSlot& s = table_->slots[i];
    uint32_t owner = s.owner.load();
    // A slot of a host that has ended is free again; its request, if one is
    // still served, finishes before the new owner posts (the owner waits for idle).
    if (owner != 0 && (owner == self || !platform::ProcessEnded(static_cast<pid_t>(owner)))) continue;
    if (s.owner.compare_exchange_strong(owner, self)) return i;
  }
  return -1;
}

void CCommRequestSlots::Release(int slot) {
  if (!table_ || slot < 0 || slot >= kRequestSlots) return;
  uint32_t self = platform::CurrentProcessId();
  table_->slots[slot].owner.compare_exchange_strong(self, 0);
}

int CCommRequestSlots::FreeSlotsOf(uint32_t pid) {
  if (!table_ || pid == 0) return 0;
  int freed = 0;
  for (RequestSlot& s : table_->slots) {
    // A request it posted is served first (its row is gone, so nothing reaches a
    // body): taking it back here could meet the post of a host that has just
    // claimed the slot.
    if (s.owner.load() != pid || s.state.load() != kSlotIdle) continue;
    uint32_t owner = pid;
    if (s.owner.compare_exchange_strong(owner, 0)) ++freed;
  }
  return freed;
}

}  // namespace ka7::link
