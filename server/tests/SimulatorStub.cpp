// A stand-in for the simulator library in the server's tests: the same exports
// with the same result and last-error conventions, and a body that answers every
// packet at once with an accepted answer carrying the command's code, parameters
// and sequence number. It calls itself "Ka7 Loopback", not the simulator's name. A status request (0200 with page 1-4) makes that page the
// next one GetEventData hands out. A few extra exports let tests look inside.
#include "LastError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint32_t kErrorBadUnit = 20;
constexpr uint32_t kErrorCrc = 23;
constexpr uint32_t kErrorSemTimeout = 121;
constexpr int kReplySlots = 48;
constexpr int kReceiveWaitMs = 1000;

struct Packet {
  uint8_t b[64];
};

struct Stub {
  std::mutex m;
  std::condition_variable cv;
  bool available = true;
  bool stopped = false;
  std::deque<Packet> replies;
  unsigned requestedPages = 0;  // bit n-1 for page n
  int sent = 0;
  int connects = 0;
  uintptr_t showParent = 0;
  int show = -1;
  int io1 = 0, io2 = 0;
};

Stub& S() {
  static Stub s;
  return s;
}

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// While the file "ka7-stub-silent-pages" is in the runtime folder, the body answers
// status requests but never sends the page asked for.
bool SilentPages() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && ::access((std::string(dir) + "/ka7-stub-silent-pages").c_str(), F_OK) == 0;
}

// While the file "ka7-stub-held-replies" is in the runtime folder, the body
// keeps its replies: they come once the file is gone.
bool HeldReplies() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && ::access((std::string(dir) + "/ka7-stub-held-replies").c_str(), F_OK) == 0;
}

// While the file "ka7-stub-held-code" is in the runtime folder, the body keeps
// its reply to the command whose code the file holds (four hexadecimal
// digits), and the replies after it: they come once the file is gone.
bool HeldAtFront(const Packet& front) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir) return false;
  FILE* f = std::fopen((std::string(dir) + "/ka7-stub-held-code").c_str(), "r");
  if (!f) return false;
  unsigned code = 0x10000;
  if (std::fscanf(f, "%4x", &code) != 1) code = 0x10000;
  std::fclose(f);
  return code == (static_cast<unsigned>(front.b[2]) << 8 | front.b[3]);
}

// While the file "ka7-stub-held-disconnect" is in the runtime folder, Disconnect
// writes the file "ka7-stub-disconnect-held" there and waits for the first to go
// (a minute at most): a test holds the server's end at that step.
void HoldDisconnect() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (!dir) return;
  const std::string held = std::string(dir) + "/ka7-stub-held-disconnect";
  if (::access(held.c_str(), F_OK) != 0) return;
  if (FILE* f = std::fopen((std::string(dir) + "/ka7-stub-disconnect-held").c_str(), "w")) std::fclose(f);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (::access(held.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

STUB_EXPORT int Connect() {
  std::lock_guard<std::mutex> l(S().m);
  S().available = true;
  S().stopped = false;
  S().replies.clear();
  S().requestedPages = 0;
  ++S().connects;
  return 0;
}

STUB_EXPORT int Disconnect() {
  HoldDisconnect();
  {
    std::lock_guard<std::mutex> l(S().m);
    S().stopped = true;
    S().available = false;
  }
  S().cv.notify_all();
  return 0;
}

STUB_EXPORT int GetControllerType() { return 11; }
STUB_EXPORT int GetDeviceDriverVersion() { return 300901; }
STUB_EXPORT int InitDevice() { return 0; }
STUB_EXPORT int Overlapped() { return 0; }

STUB_EXPORT int GetDeviceName(char* buffer, int size) {
  if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", "Ka7 Loopback");
  return 0;
}

STUB_EXPORT int ReceivePNPDataFromDevice(uint8_t* buffer, int length) {
  std::lock_guard<std::mutex> l(S().m);
  if (!S().available) {
    ka7::platform::SetLastError(kErrorBadUnit);
    return -1;
  }
  static const uint8_t pnp[8] = {0x01, 0x00, 0x5D, 0x9E, 0x36, 0x78, 0x58, 0x58};
  if (buffer && length > 0) std::memcpy(buffer, pnp, static_cast<size_t>(std::min(length, 8)));
  return 1;
}

STUB_EXPORT int Send(const uint8_t* packet) {
  std::unique_lock<std::mutex> l(S().m);
  if (!S().available) {
    ka7::platform::SetLastError(kErrorCrc);
    return -1;
  }
  Packet a{};
  a.b[0] = 1;
  a.b[1] = 0xA0;
  std::memcpy(&a.b[2], packet + 2, 50);   // code, carried bytes, parameters
  std::memcpy(&a.b[52], packet + 56, 4);  // client id and its echo change places
  std::memcpy(&a.b[56], packet + 52, 4);
  std::memcpy(&a.b[60], packet + 60, 2);  // sequence number
  const uint16_t code = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  if (code == 0x0200) {
    const uint32_t page = Be32(packet + 6);
    if (page >= 1 && page <= 4 && !SilentPages()) S().requestedPages |= 1u << (page - 1);
  } else if (code == 0x0800) {
    std::memset(&a.b[6], 0, 46);
    std::memcpy(&a.b[7], "1.50", 4);
  }
  if (S().replies.size() < kReplySlots) S().replies.push_back(a);
  ++S().sent;
  l.unlock();
  S().cv.notify_all();
  return 0;
}

STUB_EXPORT int Receive(uint8_t* packet) {
  std::unique_lock<std::mutex> l(S().m);
  if (!S().available) {
    ka7::platform::SetLastError(kErrorCrc);
    return -1;
  }
  if (!S().cv.wait_for(l, std::chrono::milliseconds(kReceiveWaitMs),
                       [] {
                         return (!S().replies.empty() && !HeldReplies() && !HeldAtFront(S().replies.front())) ||
                                !S().available;
                       })) {
    ka7::platform::SetLastError(kErrorSemTimeout);
    return -1;
  }
  if (S().replies.empty()) {
    ka7::platform::SetLastError(kErrorCrc);
    return -1;
  }
  std::memcpy(packet, S().replies.front().b, 64);
  S().replies.pop_front();
  return 0;
}

STUB_EXPORT int GetEventData(uint8_t* page) {
  std::unique_lock<std::mutex> l(S().m);
  // Bounded slices: the wait ends on Disconnect or when a page is asked for.
  while (S().requestedPages == 0 && !S().stopped && S().available) S().cv.wait_for(l, std::chrono::milliseconds(100));
  if (S().stopped || !S().available) {
    ka7::platform::SetLastError(kErrorCrc);
    return -1;
  }
  int n = 1;
  while (!(S().requestedPages & (1u << (n - 1)))) ++n;
  S().requestedPages &= ~(1u << (n - 1));
  std::memset(page, 0, 64);
  page[0] = 0x40;  // E body
  page[1] = static_cast<uint8_t>(n << 4);
  if (n == 1) page[16] = 0x01;  // Z keeping permitted
  return 0;
}

STUB_EXPORT int ShowSimulatorGui(uintptr_t parent, int show) {
  std::lock_guard<std::mutex> l(S().m);
  S().showParent = parent;
  S().show = show;
  return 0;
}

#ifndef KA7_STUB_WITHOUT_SETIOSIGNALINFO
STUB_EXPORT int SetIOSignalInfo(int value1, int value2) {
  std::lock_guard<std::mutex> l(S().m);
  S().io1 = value1;
  S().io2 = value2;
  return 0;
}
#endif

// Test views.
STUB_EXPORT void Ka7StubState(int* sent, int* connects, uintptr_t* showParent, int* show, int* io1, int* io2) {
  std::lock_guard<std::mutex> l(S().m);
  if (sent) *sent = S().sent;
  if (connects) *connects = S().connects;
  if (showParent) *showParent = S().showParent;
  if (show) *show = S().show;
  if (io1) *io1 = S().io1;
  if (io2) *io2 = S().io2;
}
