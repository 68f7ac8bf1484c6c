/*
 * Carries commands to one body through the server and reads that body's state from shared memory.
 * A command text becomes a 64-byte packet; the send writes the sequence number into that packet
 * and the receive finds the answer by it, so the same buffer must pass through both. Server
 * commands travel as plain strings beside this path. Status reads copy shared memory and give
 * zeros while no buffer is open. Commands under the busy guard check the busy record first and
 * return kBusyElsewhere when another client owns it. The trigger counters live in this object
 * alone, under their own mutex.
 */
#include "OrvelDevice.h"

#include "CommandCodec.h"
#include "DevicePacket.h"
#include "LastError.h"
#include "Logger.h"
#include "ReplyFormatters.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ka7::driver {

using link::kDevicePacketSize;

// Callers cast the result to int, where every nonzero code is negative. Refusal 2 gives
// 0xE00004BB, the same value as MIP_ERROR_BADARGUMENT, so the return code alone does not tell a
// server refusal from a text refused before sending. Numbers outside 0 to 9 fall to the default.
uint32_t MapServerError(int refusal) {
  switch (refusal) {
    case 0: return 0;
    case 1: case 9: return 0xE00004BA;
    case 2: return 0xE00004BB;
    case 3: return 0xE00004C2;
    case 4: return 0xE00004B4;
    case 5: return 0xE00004B8;
    case 6: return 0xE00004BD;
    case 7: return 0xE00004BE;
    case 8: return 0xE00004B3;
    default: return 0xE00004B1;
  }
}

COrvelDevice::COrvelDevice() = default;

// The record is cleared first, so a closed buffer or a device number without an event slot reads
// as "not busy, owner 0" rather than as leftover bytes.
void COrvelDevice::GetBusyInfo(uint8_t record[kBusyRecordSize]) {
  std::memset(record, 0, kBusyRecordSize);
  const int slot = deviceNumber;
  if (!buffer().isOpen() || slot < 0 || slot >= link::kEventSlots) return;
  // Without SLOCK: a host stopped while it held it once held every other host.
  buffer().ReadSteady([&] { std::memcpy(record, &buffer().eventPart()->slots[slot], kBusyRecordSize); });
}

// Returns 0 even when nothing could be read; the caller then holds an area of zeros.
int COrvelDevice::ReadDeviceArea(uint8_t area[672], EpiLedTable* epiLed) {
  std::memset(area, 0, sizeof(link::DeviceArea));
  if (epiLed) *epiLed = EpiLedTable{};
  const int slot = deviceNumber;
  if (!buffer().isOpen() || slot < 0 || slot >= link::kDeviceAreas) return 0;
  buffer().ReadSteady([&] {
    std::memcpy(area, &buffer().buffer()->devices[slot], sizeof(link::DeviceArea));
    // Areas and event slots have separate limits, so a body may have an area but no event slot;
    // its LED table then stays zeroed. Both copies belong in the same steady read, or the table
    // could come from another server write than the page it follows.
    if (epiLed && slot < link::kEventSlots)
      std::memcpy(epiLed->data(), buffer().eventPart()->slots[slot].epiLed, sizeof(EpiLedTable));
  });
  // The pages' byte 2 is the server's own; callers compare pages without it.
  area[466] = area[530] = area[594] = 0;
  return 0;
}

// The record is the tail of the bytes GetBusyInfo copies: it starts 408 bytes into the event slot
// and 408 + 68 = 476, the size of the busy record. Byte 6 is cleared before the caller sees it.
int COrvelDevice::ReadIoRecord(uint8_t record[kIoRecordSize]) {
  std::memset(record, 0, kIoRecordSize);
  const int slot = deviceNumber;
  if (!buffer().isOpen() || slot < 0 || slot >= link::kEventSlots) return 0;
  buffer().ReadSteady([&] {
    std::memcpy(record, reinterpret_cast<const uint8_t*>(&buffer().eventPart()->slots[slot]) + 408, kIoRecordSize);
  });
  record[6] = 0;
  return 0;
}

// Joins two sources, the body's own busy bit and the flag in the busy record, and reports the
// larger: bit 1 with flag 0 gives 1. They are read one after the other, not as one snapshot.
int COrvelDevice::ReadBusyFlag(int* flag) {
  uint8_t area[sizeof(link::DeviceArea)];
  ReadDeviceArea(area);
  uint8_t busy[kBusyRecordSize];
  GetBusyInfo(busy);
  int32_t busyFlag = 0;
  std::memcpy(&busyFlag, busy, sizeof busyFlag);
  // Bit 0 of byte 21 in the third 64-byte status page, 2 * 64 + 21 = 149 bytes into statusPages.
  const int bodyBit = area[offsetof(link::DeviceArea, statusPages) + 2 * 64 + 21] & 1;
  if (flag) *flag = std::max(bodyBit, static_cast<int>(busyFlag));
  return 0;
}

// Bytes 0-3 of the record are the flag and bytes 4-7 the owner's client row. A negative owner
// blocks nobody. While this object has no row, its clientRow is negative, so any owner of a set
// flag counts as another client.
bool COrvelDevice::BusyOwnedByOther() {
  uint8_t busy[kBusyRecordSize];
  GetBusyInfo(busy);
  int32_t flag = 0, owner = 0;
  std::memcpy(&flag, busy, 4);
  std::memcpy(&owner, busy + 4, 4);
  return flag != 0 && owner >= 0 && owner != clientRow;
}

bool COrvelDevice::BusyHeldByOther() {
  if (BusyOwnedByOther()) {
    log::Logger().Printf(-1, "Ka7Busy was set by another client...");
    return true;
  }
  return false;
}

int COrvelDevice::SendBinary(const char* label, uint8_t packet[64]) {
  auto& L = log::Logger();
  if (L.Writes(1)) {
    char text[link::kPacketLogTextBytes];
    L.Printf(1, " %s ->: %s : <%d>", label, link::PacketLogTextInto(text, packet), deviceNumber);
  }
  int16_t seq = 0;
  const bool ok = Request(link::kRequestPacket, packet, kDevicePacketSize, &seq, kExchangeTimeoutMs);
  // Written even when the send failed, so the caller's packet is changed either way. ReceiveBinary
  // reads the number back from here.
  link::SetPacketSequence(packet, static_cast<uint16_t>(seq));
  if (!ok) {
    L.Printf(-1, " %s : Err:%X, Index = %d, MIP_ERROR_DEVICE<End>", label, platform::GetLastError(), deviceNumber);
    return static_cast<int>(MIP_ERROR_DEVICE);
  }
  return 0;
}

// Needs the packet as SendBinary left it, with the sequence number inside. The reply is gathered
// in a local buffer, so `answer` stays untouched on failure.
int COrvelDevice::ReceiveBinary(const char* label, const uint8_t sent[64], uint8_t answer[64]) {
  auto& L = log::Logger();
  int16_t seq = static_cast<int16_t>(link::PacketSequence(sent));
  uint8_t reply[kDevicePacketSize] = {};
  // A reply the server filed before it answered the send needs no reply wait.
  const bool ok = TakeHandedReply(static_cast<uint16_t>(seq), reply) ||
                  RequestWithResponse(link::kRequestWaitReply, reply, kDevicePacketSize, &seq, kExchangeTimeoutMs,
                                      reply, kDevicePacketSize);
  if (!ok) {
    L.Printf(-1, " %s : Err:%X, Index = %d, MIP_ERROR_DEVICE<End>", label, platform::GetLastError(), deviceNumber);
    return static_cast<int>(MIP_ERROR_DEVICE);
  }
  if (L.Writes(1)) {
    char text[link::kPacketLogTextBytes];
    L.Printf(1, " %s <-: %s : <%d>", label, link::PacketLogTextInto(text, reply), deviceNumber);
  }
  std::memcpy(answer, reply, kDevicePacketSize);
  return 0;
}

// Asks for a reply with sequence 0 instead of that of a sent packet, and drops what comes back;
// only success or failure counts. The wait is limited by kExchangeTimeoutMs.
int COrvelDevice::WaitForDevice() {
  log::TraceScope scope("COrvelDevice::WaitForDevice", " MaxTimeouts=%d", -1);
  int16_t seq = 0;
  uint8_t reply[kDevicePacketSize] = {};
  const bool ok = RequestWithResponse(link::kRequestWaitReply, reply, kDevicePacketSize, &seq, kExchangeTimeoutMs,
                                      reply, kDevicePacketSize);
  if (!ok) {
    log::Logger().Printf(-1, " WaitForDevice : Err:%X, Index = %d, MIP_ERROR_DEVICE<End>", platform::GetLastError(),
                         deviceNumber);
    return static_cast<int>(MIP_ERROR_DEVICE);
  }
  return 0;
}

int COrvelDevice::RefuseUnfitText(const char* label, const char* text) {
  log::Logger().Printf(-1, " %s : a number of '%s' is not a 32-bit number, MIP_ERROR_BADARGUMENT<End>", label,
                       link::RedactCommandText(text).c_str());
  return static_cast<int>(MIP_ERROR_BADARGUMENT);
}

// Through this controller's request slot when it has one: the answer comes
// back by its sequence number through the server's cache, whatever other hosts
// send meanwhile, so no lock is held between the two and a host stopped or hung
// in between holds nobody else back. Without a slot, under one hold of the
// exchange lock through the shared record.
int COrvelDevice::SendAndCollect(const char* label, uint8_t packet[64], uint8_t* answer) {
  if (ViaSlot()) {
    int r = SendBinary(label, packet);
    // A null `answer` ends the exchange once the server has the packet; a later refusal by the
    // body is then not seen here.
    if (r == 0 && answer) r = ReceiveBinary(label, packet, answer);
    return r;
  }
  if (!LockExchange(kExchangeTimeoutMs)) {
    log::Logger().Printf(-1, " %s : Err:%X, Index = %d, MIP_ERROR_DEVICE<End>", label, platform::GetLastError(),
                         deviceNumber);
    return static_cast<int>(MIP_ERROR_DEVICE);
  }
  int r = SendBinary(label, packet);
  if (r == 0 && answer) r = ReceiveBinary(label, packet, answer);
  UnlockExchange();
  return r;
}

// Does not ask BuildCommandPacket whether the text is busy-guarded, so texts sent through
// GetStringData go out even while another client holds the body.
int COrvelDevice::ExchangeText(const char* text, const char* label, uint8_t packet[64], uint8_t answer[64]) {
  if (!BuildCommandPacket(packet, text, controllerType)) return RefuseUnfitText(label, text);
  return SendAndCollect(label, packet, answer);
}

int COrvelDevice::GetStringData(const char* text, std::string* answer) {
  log::TraceScope scope("COrvelDevice::GetStringData");
  if (!text || !answer) return static_cast<int>(MIP_ERROR_BADARGUMENT);
  auto& L = log::Logger();
  const bool secret = link::IsSecretCommandText(text);
  if (L.Writes(5)) L.Printf(5, "COrvelDevice::GetStringData: %s", link::RedactCommandText(text).c_str());
  uint8_t packet[kDevicePacketSize], reply[kDevicePacketSize] = {};
  const int r = ExchangeText(text, " GetStringData", packet, reply);
  if (r != 0) return r;
  const int refusal = link::RefusalOf(reply);
  if (refusal != 0) {
    L.Printf(-1, "COrvelDevice::GetStringData: Command error.[code:%d,%X]", refusal, MapServerError(refusal));
    return static_cast<int>(MapServerError(refusal));
  }
  // Reached only for an accepted reply, so a refused or failed exchange leaves the caller's string
  // alone. The text's first parameter goes along with the reply to the formatter.
  FormatReply({FirstParameterOf(text), reply}, *answer);
  if (L.Writes(5))
    L.Printf(5, "  GetStringData <-: %s [%s]", secret ? "***" : answer->c_str(), link::RedactCommandText(text).c_str());
  return 0;
}

int COrvelDevice::SendStringData(const char* text, int overlap) {
  if (!text) return static_cast<int>(MIP_ERROR_BADARGUMENT);
  auto& L = log::Logger();
  // The text is shown only when it is written.
  const std::string shown = L.Writes(5) ? link::RedactCommandText(text) : std::string();
  L.Printf(5, "COrvelDevice::SendStringData: %s [Overlap=%d]", shown.c_str(), overlap);
  uint8_t packet[kDevicePacketSize], reply[kDevicePacketSize] = {};
  bool busyGuarded = false;
  if (!BuildCommandPacket(packet, text, controllerType, &busyGuarded)) return RefuseUnfitText("SendStringData", text);
  // Checked after the packet is built, since only the build tells whether the command is guarded,
  // and before anything is sent.
  if (busyGuarded && BusyHeldByOther()) return kBusyElsewhere;
  // Only an overlap of exactly 1 skips the answer; 0, 2 or any other value waits for it.
  const int r = SendAndCollect("SendStringData", packet, overlap != 1 ? reply : nullptr);
  if (r != 0 || overlap == 1) return r;
  // Both tests must hold: an answer marked as refused but carrying number 0 counts as accepted.
  if (link::IsRefusedAnswer(reply) && link::RefusalOf(reply) != 0) {
    const int refusal = link::RefusalOf(reply);
    L.Printf(5, " SendStringData <-: NG [%s (Error.%d,%X)]", shown.c_str(), refusal, MapServerError(refusal));
    return static_cast<int>(MapServerError(refusal));
  }
  L.Printf(5, " SendStringData <-: OK [%s]", shown.c_str());
  return 0;
}

// With no command text to judge by, the guard goes by the packet's code. A refusal inside `answer`
// is not turned into an error here; the caller has to look for it.
int COrvelDevice::SendRawPacket(uint8_t packet[64], uint8_t* answer) {
  if (!packet) return static_cast<int>(MIP_ERROR_BADARGUMENT);
  if (IsBusyGuardedGroup(link::PacketCode(packet)) && BusyHeldByOther()) return kBusyElsewhere;
  return SendAndCollect(" SendBinaryData", packet, answer);
}

// Passes kNoTimeout, unlike the LED commands below, and asks for no answer text. The text is
// logged unredacted, so it should carry nothing secret; the callers here build it from numbers
// only.
int COrvelDevice::ServerStringCommand(const char* text) {
  log::TraceScope scope("COrvelDevice::GetStringDataText");
  auto& L = log::Logger();
  L.Printf(5, "COrvelDevice::GetStringDataText: %s", text);
  if (!SendServerCommand(text, nullptr, 0, kNoTimeout)) {
    L.Printf(-1, " %s : Err:%X, Index = %d, MIP_ERROR_BADRESPONSE<End>", text, platform::GetLastError(), deviceNumber);
    return static_cast<int>(MIP_ERROR_BADRESPONSE);
  }
  L.Printf(5, "COrvelDevice::GetStringDataText: -->'%s'", "");
  return 0;
}

int COrvelDevice::SaveMetaDatas() {
  char text[64];
  std::snprintf(text, sizeof text, "SaveMetaDatas(%d)", deviceNumber);
  return ServerStringCommand(text);
}

int COrvelDevice::SetIOSignalInfo(int trigger, int value) {
  // Trigger 0 is answered as success without a word to the server.
  if (trigger == 0) return 0;
  char text[96];
  // Fits with room to spare: 16 characters up to the bracket, three numbers of at most 11, two
  // commas and the closing bracket make 52.
  std::snprintf(text, sizeof text, "SetIOSignalInfo(%d,%d,%d)", deviceNumber, trigger, value);
  return ServerStringCommand(text);
}

int COrvelDevice::ZDriveKeep(int on, int value1, int value2) {
  // Controller type 13 is refused with the same code as a body busy elsewhere, so callers cannot
  // tell the two apart.
  if (BusyHeldByOther() || controllerType == 13) return kBusyElsewhere;
  char text[96];
  std::snprintf(text, sizeof text, "ZDriveKeep(%d,%d,%d,%d)", deviceNumber, on ? 1 : 0, value1, value2);
  return ServerStringCommand(text);
}

int COrvelDevice::SetAssayMode(int value1, int value2) {
  char text[96];
  std::snprintf(text, sizeof text, "SetAssayMode(%d,%d,%d)", deviceNumber, value1, value2);
  return ServerStringCommand(text);
}

int COrvelDevice::SetKa7Busy(int value) {
  if (BusyHeldByOther()) return kBusyElsewhere;
  int current = 0;
  ReadBusyFlag(&current);
  // Compares with the combined flag of ReadBusyFlag, so a body that reports itself busy already
  // counts as 1.
  if (current == value) return 0;
  // Held from the status query to the end of the wait, so every path after this line has to
  // release it.
  if (!LockExchange(kExchangeTimeoutMs)) return static_cast<int>(MIP_ERROR_DEVICE);
  // A status query first; its outcome does not stop the change.
  std::string ignored;
  GetStringData("0200,3", &ignored);
  char text[64];
  std::snprintf(text, sizeof text, "Ka7IsBusy(%d,%d)", deviceNumber, value);
  if (ServerStringCommand(text) != 0) {
    UnlockExchange();
    return static_cast<int>(MIP_ERROR_BADRESPONSE);
  }
  log::Logger().Printf(1, " ---> Wait busy status( %dms )", busyWaitTime);
  // Sleeps in slices of at most 500 ms against a fixed deadline, so a lost connection ends the
  // wait early. The default 1500 ms takes about three slices; an unconnected body is not waited
  // for.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyWaitTime);
  while (connected != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(500)));
  }
  UnlockExchange();
  return 0;
}

// A result of 0 is ambiguous: the server did not take the command, or it named no channel. `taken`
// tells the two apart.
int COrvelDevice::EpiLedWalk(bool begin, bool* taken) {
  char text[64];
  std::snprintf(text, sizeof text, "EpiLedWalk(%d,%d)", deviceNumber, begin ? 1 : 0);
  char answer[32] = {};
  const bool sent = SendServerCommand(text, answer, sizeof answer, kExchangeTimeoutMs);
  if (taken) *taken = sent;
  if (!sent) {
    // A server of an older build knows no such command.
    if (begin)
      log::Logger().Printf(-1, " %s : not taken by the server; should this host end in the walk, nobody puts "
                               "back the channel it found.", text);
    return 0;
  }
  const int channel = std::atoi(answer);
  if (begin) log::Logger().Printf(5, " %s : the walk ends on channel %d.", text, channel);
  // Only 1 to 4 are channels: "3" gives 3, while "7", an empty answer or one that is no number
  // gives 0.
  return channel >= 1 && channel <= 4 ? channel : 0;
}

void COrvelDevice::EpiLedChosen(int channel) {
  char text[64];
  std::snprintf(text, sizeof text, "EpiLedChosen(%d,%d)", deviceNumber, channel);
  if (!SendServerCommand(text, nullptr, 0, kExchangeTimeoutMs))
    log::Logger().Printf(-1, " %s : not taken by the server; a walk of another host may put back its own channel "
                             "over this choice.", text);
}

int COrvelDevice::_SoftwareTrigger(int controlMask, int extensionMask, int countFlag) {
  // A call that names no line still counts as one trigger in the total.
  if (controlMask == 0 && extensionMask == 0) countFlag = 1;
  log::Logger().Printf(5, " _SoftwareTrigger(%04X,%04X,%04X)", controlMask, extensionMask, countFlag);
  std::lock_guard<std::mutex> lock(triggerLock_);
  if (countFlag != 0) ++triggerTotal_;
  // Control bits 0-7 count in entries 0-7 and extension bits 0-15 in entries 8-23. Masks 0x0005
  // and 0x0002 raise entries 0, 2 and 9. Higher bits are ignored.
  for (int k = 0; k < 8; ++k)
    if (controlMask & (1 << k)) ++triggers_[k];
  for (int k = 0; k < 16; ++k)
    if (extensionMask & (1 << k)) ++triggers_[8 + k];
  return 0;
}

// Counters and total are copied under one lock, so they belong to the same moment. `counters` must
// have room for all 48 entries.
void COrvelDevice::ReadTriggerCounters(int32_t counters[kTriggerCounters], int32_t* total) {
  std::lock_guard<std::mutex> lock(triggerLock_);
  std::memcpy(counters, triggers_, sizeof triggers_);
  if (total) *total = triggerTotal_;
}

void COrvelDevice::ClearTriggerCounters() {
  std::lock_guard<std::mutex> lock(triggerLock_);
  std::memset(triggers_, 0, sizeof triggers_);
  triggerTotal_ = 0;
}

}  // namespace ka7::driver
