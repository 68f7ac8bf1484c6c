#pragma once
// The server's message controller: its view of the shared buffers and exchange
// objects, the fan-out of body events to the clients' INFO events, and the
// command/response cache through which replies reach their clients.
#include "CommMsgBuffer.h"
#include "CommMsgPrc.h"
#include "Event.h"
#include "LinkLayout.h"

#include <mutex>

namespace ka7::server {

class CSDKMsgController {
 public:
  CSDKMsgController();

  // Opens the shared buffers (clearing them) and then the exchange objects.
  bool Init();
  void Close();

  link::CCommMsgBuffer& buffer() { return buffer_; }
  link::CCommMsgPrc& prc() { return prc_; }
  platform::Event& closeEvent() { return closeEvent_; }

  // Sets the INFO event of every client row bound to the device index.
  void NotifyClients(int deviceIndex);
  int SetAvailable(int deviceIndex, int value);
  int GetAvailable(int deviceIndex);
  void OnSoftwareTrigger(int deviceIndex, uint32_t mask8, uint32_t mask16);

  // Files a command sent for a client (returns its position) or a reply read from
  // a body (returns the position of its command); negative when it cannot.
  int AddedToCacheCommand(const link::RequestRecord& command);
  int AddedToCacheReply(const link::RequestRecord& reply);
  bool RetrieveFromCache(int sequence, link::RequestRecord* out);
  void CountCommandReply(const link::RequestRecord& reply);
  int GetPendingCount(int clientRow);
  void LowerPending(int deviceIndex);

  // Writes the response half and sets RES.
  void PutResponse(const link::RequestRecord& copy);

  // Device index of a client row, or kFreeRow.
  int DeviceIndexOfRow(int row);

 private:
  link::DeviceArea* Area(int deviceIndex);
  int* Pending(int deviceIndex);

  platform::Event closeEvent_;
  link::CCommMsgBuffer buffer_;
  link::CCommMsgPrc prc_;
  int cachePosition_ = 0;
  int pending_[17] = {};
};

// The command codes whose replies count in a BinaryCounters entry: group*8+bit, or -1.
int CommandCounterEntry(uint16_t code);

}  // namespace ka7::server
