#pragma once
// The driver's handle on one body served by the server: command texts become
// device packets that travel through the server and come back as answer texts;
// raw packets, the server string commands of one body, the busy guard, the shared
// status areas and the software-trigger counters.
#include "Ka7_Mic_Driver.h"
#include "OrvelMsgController.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ka7::driver {

// Driver errors of the exchange (0xE0000000 + code).
inline constexpr uint32_t MIP_ERROR_BADRESPONSE = 0xE00004B5;
inline constexpr uint32_t MIP_ERROR_DEVICE = 0xE00004B6;
inline constexpr uint32_t MIP_ERROR_BADARGUMENT = 0xE00004BB;
inline constexpr int kBusyElsewhere = MIC_RESULT_UNAVAILABLE;

inline constexpr int kBusyRecordSize = 476;
inline constexpr int kIoRecordSize = 68;
inline constexpr int kTriggerCounters = 48;

// The body's four epi LED channels as the server keeps them (LinkLayout.h).
using EpiLedTable = std::array<link::EpiLedChannel, 4>;

// Refusal number of an answer to a driver error.
uint32_t MapServerError(int refusal);

class COrvelDevice : public COrvelMsgController {
 public:
  COrvelDevice();

  // Sends a command text and formats the accepted answer into `answer` (left as
  // it was for a group without formatter). 0 or a driver error.
  int GetStringData(const char* text, std::string* answer);
  // Sends a command text; with `overlap` returns once the server has the packet.
  int SendStringData(const char* text, int overlap);
  // A ready packet; bytes 60-61 receive the server's sequence number.
  int SendBinary(const char* label, uint8_t packet[64]);
  int ReceiveBinary(const char* label, const uint8_t sent[64], uint8_t answer[64]);
  // A host's own packet: the busy guard of command texts applies to it too. With
  // `answer` it also collects the answer.
  int SendRawPacket(uint8_t packet[64], uint8_t* answer);
  // Until the server has no reply pending for the body.
  int WaitForDevice();

  int SaveMetaDatas();
  int SetIOSignalInfo(int trigger, int value);
  int ZDriveKeep(int on, int value1, int value2);
  int SetAssayMode(int value1, int value2);
  int SetKa7Busy(int value);
  // Tells the server that this host begins (true) or ends a walk over the epi
  // LED channels. Begun: the channel the walk is to end on, as the server
  // answers it, or 0 when it cannot say (a server of an older build refuses the
  // command; the body shows no channel). `taken`, when given: the server took it.
  int EpiLedWalk(bool begin, bool* taken = nullptr);
  // Tells the server that this host chose the channel the body already shows
  // (a selection that needs no frame, which the server would otherwise not see).
  void EpiLedChosen(int channel);
  int _SoftwareTrigger(int controlMask, int extensionMask, int countFlag);
  // Copies of the trigger counters and their total, taken under the trigger lock.
  void ReadTriggerCounters(int32_t counters[kTriggerCounters], int32_t* total);
  void ClearTriggerCounters();

  void GetBusyInfo(uint8_t record[kBusyRecordSize]);
  int ReadBusyFlag(int* flag);
  // Whether the busy record is set and owned by another client of the body.
  bool BusyOwnedByOther();
  // The device area; with `epiLed`, the epi LED channel table with it, from the
  // same write of the server (the table follows the page 2 in the area).
  int ReadDeviceArea(uint8_t area[672], EpiLedTable* epiLed = nullptr);
  int ReadIoRecord(uint8_t record[kIoRecordSize]);

  int deviceNumber = 0;
  std::string name;
  std::atomic<int> controllerType{0};  // rewritten by each refresh of the list, read by the workers
  std::atomic<int> currentControllerType{0};  // the status thread writes it from page 1
  std::atomic<int> connected{0};
  int busyWaitTime = 1500;  // [BUSY] WAIT_TIME, 0..8000 ms

 private:
  bool BusyHeldByOther();
  int ServerStringCommand(const char* text);
  // A text with a number outside 32 bits: logged and refused, never sent.
  static int RefuseUnfitText(const char* label, const char* text);
  int ExchangeText(const char* text, const char* label, uint8_t packet[64], uint8_t answer[64]);
  // A packet and, with `answer`, its answer (see the definition).
  int SendAndCollect(const char* label, uint8_t packet[64], uint8_t* answer);

  std::mutex triggerLock_;
  int32_t triggers_[kTriggerCounters] = {};
  int32_t triggerTotal_ = 0;
};

}  // namespace ka7::driver
