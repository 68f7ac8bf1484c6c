#pragma once
// The server's message controller: its view of the shared buffers and exchange
// objects, the fan-out of body events to the clients' INFO events, and the
// command/response cache through which replies reach their clients.
#include "CommMsgBuffer.h"
#include "CommMsgPrc.h"
#include "Event.h"
#include "JMicDevice.h"
#include "LinkLayout.h"
#include "RequestSlots.h"

#include <functional>
#include <mutex>

namespace ka7::server {

class CSDKMsgController : public CSDKEventInterface {
 public:
  CSDKMsgController();

  // Opens the shared buffers (clearing them) and then the exchange objects.
  bool Init();
  void Close();

  link::CCommMsgBuffer& buffer() { return buffer_; }
  link::CCommMsgPrc& prc() { return prc_; }
  link::CCommRequestSlots& slots() { return slots_; }
  platform::Event& closeEvent() { return closeEvent_; }

  // Sets the INFO event of every client row bound to the device index, once no
  // write of the calling thread is under way.
  void NotifyClients(int deviceIndex);
  int SetAvailable(int deviceIndex, int value) override;
  int GetAvailable(int deviceIndex) override;
  void OnSoftwareTrigger(int deviceIndex, uint32_t mask8, uint32_t mask16) override;
  // A status page arrived (page index 0..3 of a 256-byte image of pages 1-4):
  // change and edge counters, stored pages (page 2's epi LED channel into the
  // channel table with it), then INFO (and IOPT for page 3).
  int OnNewStatus(int deviceIndex, int pageIndex, const uint8_t image[256]) override;
  int GetStatusSnapshot(int deviceIndex, uint8_t image[256]) override;
  int ResetClientEvents() override;
  int SetKeepZDriveStatus(int deviceIndex, int status, int tolerance, int waitMs, int position) override;
  void GetKeepZDriveStatus(int deviceIndex, int* status, int* tolerance, int* waitMs, int* position) override;
  void SetBusyOwner(int owner, int deviceIndex, int value) override;
  int IsBusy(int deviceIndex) override;
  void ForgetEpiLedChannels(int deviceIndex) override;
  // Unanswered cache entries from newest to oldest, each handed out at most three times.
  int NextUnansweredEntry(link::RequestRecord* out, int start);

  // Files a command sent for a client (returns its position) or a reply read from
  // a body (returns the position of its command); negative when it cannot.
  int AddedToCacheCommand(const link::RequestRecord& command);
  int AddedToCacheReply(const link::RequestRecord& reply);
  // A reply found for `collector` (a client row; -1: the server's own dialogue)
  // is collected when the row sent its command: until then its entry is kept.
  bool RetrieveFromCache(int sequence, link::RequestRecord* out, int collector = -1);
  // The reply filed at `position` went straight to `collector`.
  void MarkCollected(int position, int collector);
  // A wait for every reply of a row took them all: its answered entries may go.
  void MarkAnsweredCollected(int row) { MarkRowCollected(row, true); }
  // The row's host has gone: none of its entries, answered or not, is kept for it.
  void ReleaseAnswersOfRow(int row) { MarkRowCollected(row, false); }
  // Replies that hosts took from the cache themselves, as their request slots
  // note them: each counts as collected by its host when its entry still holds
  // it, and is reported to `taken` (sequence, client row). Command thread only.
  void CollectTakenReplies(const std::function<void(int sequence, int clientRow)>& taken);
  // The request type and client row of the cached command that carries `sequence`.
  bool FindCommand(int sequence, int* type, int* clientRow);
  void CountCommandReply(const link::RequestRecord& reply);
  // Whether the command of this number has no reply and was resent as often
  // as the resend logic resends a command, or is no longer cached at all.
  bool GivenUp(int sequence);
  // Replies still to come of the commands filed for the row's body (any row 0..31).
  int GetPendingCount(int clientRow);
  // The body says nothing is outstanding: its oldest command still counted
  // stops counting (its reply will not come).
  void LowerPending(int deviceIndex);

  // Writes the response half and sets RES.
  void PutResponse(const link::RequestRecord& copy);

  // The process a client row belongs to, 0 for none.
  uint32_t ProcessOfRow(int row);

  // Whether every programmable switch of the body is known to be enabled: a
  // host's read of their disable flags (0B28) found none set and no host has
  // set one (0328) since. A host's end enables them again only when this is
  // not so: enabling enabled switches makes the body report its switch
  // settings changed to every other host, and changes nothing.
  bool SwitchesKnownEnabled(int deviceIndex);

  // Device index of a client row, or kFreeRow.
  int DeviceIndexOfRow(int row);

 private:
  // The INFO (or, `io`, the IOPT) events of the device index's client rows, set as NotifyClients does.
  void WakeClients(int deviceIndex, bool io);
  link::DeviceArea* Area(int deviceIndex);
  link::EventSlot* Slot(int deviceIndex);
  // The entry a new command goes to: the first from the write position whose
  // reply nobody waits for any more, else the oldest answer not taken yet of
  // the client that holds the most of them, else the one filed longest ago.
  int FreeCachePosition();
  // The row's entries (those answered, or all) are no longer kept for it.
  void MarkRowCollected(int row, bool answeredOnly);
  // Whether the entry holds a command whose reply its client has not taken yet.
  bool Held(int position) const;
  int* Pending(int deviceIndex);
  // The entry's command stops counting as pending, once (the caller holds CLOCK).
  void StopCounting(int position);
  // What a host's switch command filed at `position` (a set, or a read of the
  // flags) and its reply tell of the body's switches (the caller holds CLOCK).
  void NoteSwitchCommand(int position, int deviceIndex, uint16_t code);
  void NoteSwitchReply(int position);

  platform::Event closeEvent_;
  link::CCommMsgBuffer buffer_;
  link::CCommMsgPrc prc_;
  link::CCommRequestSlots slots_;
  int cachePosition_ = 0;
  // Private to the server, beside the shared entries (whose layout is fixed):
  // whether the command's own client has taken the entry's reply, and when the
  // command was filed (the order of filings).
  bool collected_[link::kCacheEntries] = {};
  uint64_t filedAt_[link::kCacheEntries] = {};
  uint64_t filings_ = 0;
  // Whether the entry's command counts in the pending counter of the body it
  // was sent to (`sentTo_`, the device index of its row then): each command
  // leaves the count once, by its reply or by being given up, whichever comes
  // first, and from that body, whatever became of its row since.
  bool counted_[link::kCacheEntries] = {};
  int sentTo_[link::kCacheEntries] = {};
  uint32_t takenRead_[link::kRequestSlots] = {};  // notes of each slot read so far
  int pending_[17] = {};
  // The programmable switches per body (index as the pending counters): the
  // switch sets filed so far, whether all are known enabled, and for a filed
  // read of the flags the number of sets filed before it (a read filed before
  // a set tells nothing of the switches after it). Under CLOCK.
  uint32_t switchSets_[17] = {};
  bool switchesEnabled_[17] = {};
  uint32_t switchSetsBeforeRead_[link::kCacheEntries] = {};
};

// The command codes whose replies count in a BinaryCounters entry: group*8+bit, or -1.
int CommandCounterEntry(uint16_t code);

}  // namespace ka7::server
