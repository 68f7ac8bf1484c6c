#pragma once
// Request slots: beside the single shared request record, each client controller
// may claim a slot of its own, post its request there and wait for the answer in
// the same slot. The command thread serves the posted slots in turn, one request
// each per pass, so a host never waits for another host to hand a lock over:
// while one request is served the next ones are already posted, and the only
// wake-up of an exchange is the host's own when its answer is written.
//
// A host that dies at any instant holds nobody back: it owns no lock, only its
// slot, which the next claimer takes over once the process is gone (and which
// the server frees as it cleans up after the process). A server that does not
// make the table (or a table that is full) leaves the host on the shared record
// and its exchange lock. A host process uses one slot for all its controllers
// (the driver shares it); the table itself hands out a slot per claim.
#include "Event.h"
#include "LinkLayout.h"
#include "SharedMemory.h"

#include <atomic>
#include <cstdint>

namespace ka7::link {

inline constexpr int kRequestSlots = 32;

enum SlotState : uint32_t { kSlotIdle = 0, kSlotPosted = 1, kSlotTaken = 2 };

// A reply the slot's host took from the cache itself (see RequestSlot::handed).
struct TakenReply {
  int32_t position;   // its cache entry
  int32_t sequence;
  int32_t clientRow;  // the row that took it
  int32_t reserved;
};
inline constexpr uint32_t kTakenNotes = 8;

struct RequestSlot {
  std::atomic<uint32_t> owner;   // process id of the claiming host, 0 free
  std::atomic<uint32_t> state;   // SlotState: only the host posts, only the server takes and ends
  int32_t stamp;                 // the host's stamp of the request posted
  std::atomic<int32_t> answered; // stamp of the request whose answer the slot holds
  platform::EventWord done;      // set by the server when it has answered
  CmdMsg request;                // result and sequence written back as in the shared record
  CmdMsg response;
  // With the answer to a packet: the cache entry where its reply was filed
  // before the send was answered (-1: not yet there). The host then takes the
  // reply from that entry, under CLOCK and only while the entry still holds it,
  // instead of asking for it with a reply wait, and notes here that it did; the
  // server counts the reply as taken by its host (and logs the take) when it
  // next runs a request, before any new command can claim an entry.
  int32_t handedPosition;
  std::atomic<uint32_t> takenWritten;  // notes written, only by the host
  TakenReply taken[kTakenNotes];       // note n in taken[n % kTakenNotes]
};
static_assert(sizeof(RequestSlot) % 8 == 0);

struct RequestSlotTable {
  platform::EventWord posted;    // wakes the command thread
  uint32_t count;                // kRequestSlots, written by the server
  uint32_t instance;             // this server's table, told from an earlier server's (never 0)
  RequestSlot slots[kRequestSlots];
};

std::string RequestSlotsMappingName();

// One view of the table. The server creates it; a client opens it when present.
class CCommRequestSlots {
 public:
  CCommRequestSlots() = default;
  CCommRequestSlots(const CCommRequestSlots&) = delete;
  CCommRequestSlots& operator=(const CCommRequestSlots&) = delete;

  bool Create();
  bool Open();
  void Close();
  bool isOpen() const { return seg_.valid(); }

  RequestSlotTable* table() const { return table_; }
  // The command thread's wake-up.
  platform::Event& postedEvent() { return posted_; }

  // Claims a free slot, or one whose host has ended, for this process; -1 when
  // none is left.
  int Claim();
  // Gives a claimed slot back (only when this process still owns it).
  void Release(int slot);
  // The server: frees every idle slot of a process that has ended (one with a
  // request still to serve the next claimer takes over). How many.
  int FreeSlotsOf(uint32_t pid);

 private:
  platform::SharedSegment seg_;
  RequestSlotTable* table_ = nullptr;
  platform::Event posted_;
};

}  // namespace ka7::link
