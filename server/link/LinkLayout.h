#pragma once
// The shared-memory link between the driver library and the server: names,
// window messages and the byte layout of every shared block. Both halves include
// this one header, so that they agree byte for byte. All integers little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ka7::link {

// Product prefix formatted into every object name.
inline constexpr char kProductPrefix[] = "KA7";

// Window messages of the server's hidden window.
inline constexpr uint32_t KA7_DEVICE_MSG_PING = 0x401;
inline constexpr uint32_t KA7_DEVICE_MSG_START_SERVICE = 0x402;
inline constexpr uint32_t KA7_DEVICE_MSG_STOP_SERVICE = 0x403;
inline constexpr uint32_t KA7_DEVICE_MSG_DISABLE_AUTOSTOP = 0x404;
inline constexpr uint32_t KA7_DEVICE_MSG_SHOW_SIMGUI = 0x498;
inline constexpr uint32_t KA7_DEVICE_MSG_QUIT = 0x499;
// Answer of every handled message; a window that answers the ping with it is a running server.
inline constexpr int64_t kServerAnswer = 0x0F140716;
// Answer to a registration the server refused (its process table is full).
inline constexpr int64_t kRegistrationRefused = 0;

inline constexpr char kServerSwitch[] = "/FROM_KA7SDK";
inline constexpr char kServerProgram[] = "OrvelKa7S";

inline constexpr int kProcessSlots = 8;
inline constexpr int kClientRows = 32;
inline constexpr int kDeviceAreas = 8;
inline constexpr int kEventSlots = 8;
inline constexpr int kCacheEntries = 128;
inline constexpr int kPayloadSize = 512;
inline constexpr int kPacketSize = 64;
inline constexpr int32_t kFreeRow = -99;  // device index of a free client row

enum RequestType : int32_t { kRequestPacket = 0, kRequestString = 1, kRequestWaitReply = 2 };

struct ExeInfoBlock {
  uint32_t processId;
  uint32_t threadId;
  uint8_t zero0[8];
  uint64_t window;
  char modulePath[260];
  uint8_t zero1[3332];
};

struct ProcessSlot {
  uint32_t processId;  // 0 = free
  uint32_t reserved;
  uint64_t objectValue;
};

struct ClientRow {
  int32_t deviceIndex;  // kFreeRow = free
  uint32_t processId;   // 0 = free
  uint64_t linkObject;
};

struct CmdMsg {
  int32_t word0;  // cache: resend count; the record: the client's exchange stamp (request half), echoed (response half)
  int32_t result;
  int32_t type;
  int32_t sequence;  // low 16 bits used
  int32_t timeout;   // ms, -1 none
  int32_t clientRow;
  int32_t length;
  uint8_t payload[kPayloadSize];
};

struct RequestRecord {
  int32_t messageIndex;
  CmdMsg request;
  CmdMsg response;
};

struct DeviceArea {
  int32_t changeCounter[3];
  int32_t binaryCounters[56];
  int32_t risingEdges[24];
  int32_t fallingEdges[24];
  int32_t risingEdges29[8];
  int32_t available;
  uint8_t statusPages[3][64];
  int32_t zKeepStatus;
  int32_t zKeepTolerance;
  int32_t zKeepWaitMs;
  int32_t zKeepPosition;
};

struct MsgBuffer {
  ProcessSlot processes[kProcessSlots];
  ClientRow clients[kClientRows];
  RequestRecord record;
  DeviceArea devices[kDeviceAreas];
  RequestRecord cache[kCacheEntries];
  // Counts the server's writes of the device areas, the event part and the
  // cache (low 8 bits: writes under way, the rest: writes done), so that a
  // host copies them without a lock (CCommMsgBuffer::ReadSteady).
  uint32_t writeGeneration;
};

// One channel of the body's epi LED illuminator as the server last saw it. The
// body's status shows the selected channel only; the server learns all four
// when it connects the body and keeps each as the pages show it, so that no
// host has to select channels to learn them.
struct EpiLedChannel {
  uint8_t known;  // 1 once a status page of this connection showed it selected
  uint8_t step;   // its intensity step (page 2 byte 45 bits 4-6)
  uint8_t on;     // its switch (bit 7)
  uint8_t reserved;
};

struct EventSlot {
  int32_t busyValue;
  int32_t busyOwner;  // client row, -1 none
  // Written with the status pages, under the same write (see MsgBuffer's generation).
  EpiLedChannel epiLed[4];
  uint8_t zero0[384];
  int32_t page4Counter;
  uint8_t page4[64];
  uint8_t zero1[1572];
};

struct EventPart {
  EventSlot slots[kEventSlots];
};

// Sizes and offsets that both programs rely on.
static_assert(sizeof(ExeInfoBlock) == 3616);
static_assert(offsetof(ExeInfoBlock, threadId) == 4);
static_assert(offsetof(ExeInfoBlock, window) == 16);
static_assert(offsetof(ExeInfoBlock, modulePath) == 24);
static_assert(offsetof(ExeInfoBlock, zero1) == 284);
static_assert(sizeof(ProcessSlot) == 16 && sizeof(ClientRow) == 16);
static_assert(offsetof(ClientRow, processId) == 4 && offsetof(ClientRow, linkObject) == 8);
static_assert(sizeof(CmdMsg) == 540);
static_assert(offsetof(CmdMsg, result) == 4 && offsetof(CmdMsg, type) == 8 && offsetof(CmdMsg, sequence) == 12);
static_assert(offsetof(CmdMsg, timeout) == 16 && offsetof(CmdMsg, clientRow) == 20 && offsetof(CmdMsg, length) == 24);
static_assert(offsetof(CmdMsg, payload) == 28);
static_assert(sizeof(RequestRecord) == 1084);
static_assert(offsetof(RequestRecord, request) == 4 && offsetof(RequestRecord, response) == 544);
static_assert(sizeof(DeviceArea) == 672);
static_assert(offsetof(DeviceArea, binaryCounters) == 12 && offsetof(DeviceArea, risingEdges) == 236);
static_assert(offsetof(DeviceArea, fallingEdges) == 332 && offsetof(DeviceArea, risingEdges29) == 428);
static_assert(offsetof(DeviceArea, available) == 460 && offsetof(DeviceArea, statusPages) == 464);
static_assert(offsetof(DeviceArea, zKeepStatus) == 656 && offsetof(DeviceArea, zKeepTolerance) == 660);
static_assert(offsetof(DeviceArea, zKeepWaitMs) == 664 && offsetof(DeviceArea, zKeepPosition) == 668);
static_assert(sizeof(MsgBuffer) == 145856);
static_assert(offsetof(MsgBuffer, clients) == 128);
static_assert(offsetof(MsgBuffer, record) == 640);
static_assert(offsetof(MsgBuffer, record.request.result) == 648);
static_assert(offsetof(MsgBuffer, record.request.type) == 652);
static_assert(offsetof(MsgBuffer, record.request.sequence) == 656);
static_assert(offsetof(MsgBuffer, record.request.timeout) == 660);
static_assert(offsetof(MsgBuffer, record.request.clientRow) == 664);
static_assert(offsetof(MsgBuffer, record.request.length) == 668);
static_assert(offsetof(MsgBuffer, record.request.payload) == 672);
static_assert(offsetof(MsgBuffer, record.response) == 1184);
static_assert(offsetof(MsgBuffer, record.response.result) == 1188);
static_assert(offsetof(MsgBuffer, record.response.type) == 1192);
static_assert(offsetof(MsgBuffer, record.response.sequence) == 1196);
static_assert(offsetof(MsgBuffer, record.response.clientRow) == 1204);
static_assert(offsetof(MsgBuffer, record.response.length) == 1208);
static_assert(offsetof(MsgBuffer, record.response.payload) == 1212);
static_assert(offsetof(MsgBuffer, devices) == 1724);
static_assert(offsetof(MsgBuffer, cache) == 7100);
static_assert(offsetof(MsgBuffer, writeGeneration) == 145852);
static_assert(sizeof(EventSlot) == 2048);
static_assert(sizeof(EpiLedChannel) == 4);
static_assert(offsetof(EventSlot, epiLed) == 8 && offsetof(EventSlot, zero0) == 24);
static_assert(offsetof(EventSlot, busyOwner) == 4 && offsetof(EventSlot, page4Counter) == 408);
static_assert(offsetof(EventSlot, page4) == 412 && offsetof(EventSlot, zero1) == 476);
static_assert(sizeof(EventPart) == 16384);

// Object names (the platform layer adds the per-user prefix).
// Every named object of the server's link (the start lock of the clients aside).
std::vector<std::string> ServerLinkObjectNames();
// Removes the names of every such object (mappings already open stay valid);
// returns how many there were.
int RemoveServerLinkObjects();

std::string ExeInfoMappingName();
std::string ExeInfoMutexName();
std::string MsgBufferMappingName();
std::string EventPartMappingName();
std::string PlockName();
std::string SlockName();
std::string ClockName();
std::string ExchangeLockName();
std::string MlockName();
std::string SendEventName();
std::string AckEventName();
std::string ResEventName();
std::string InfoEventName(int row);
std::string IoptEventName(int row);

// A client row is in range and bound to a body.
inline bool ValidRow(int row) { return row >= 0 && row < kClientRows; }

}  // namespace ka7::link
