// A stand-in for the camera vendor's SDK library with the same 37 entry
// points: one camera, features kept in memory, and a stream that announces a
// frame of a moving test pattern every 20 ms through the image event. The
// FakeTeli_ functions let the tests script it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "TeliCamApiAbi.h"

using namespace telisdk;

// C linkage keeps the names unmangled so they can be looked up by name, and default visibility
// exports them even in a build that hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Two different values, so that a stream handle passed as a camera, or the reverse, is refused
// where handles are checked.
constexpr Handle kCamera = 0x1001;
constexpr Handle kStream = 0x2002;
constexpr uint32_t kWidth = 1280, kHeight = 960;

// Guards the scripted reads. What the producer thread shares with the callers is atomic instead.
std::mutex g_mutex;
bool g_initialised = false;
bool g_open = false;
uint8_t g_heartbeatEnabled = 1;
uint32_t g_heartbeatTime = 3000;
// Starts at a value other than 0 and 1, so a test can tell that no set call has come yet.
uint8_t g_lastSetDisable = 0xFF;
uint32_t g_lastSetTime = 0;
int g_heartbeatSets = 0;
Status g_setHeartbeatStatus = 0;
uint32_t g_roi[4] = {640, 480, 0, 0};
// g_ratio is indexed directly by the selector, 1 or 2; element 0 only fills the gap.
double g_gain = 1.0, g_gamma = 1.0, g_rate = 5.0, g_exposure = 10000.0, g_ratio[3] = {0, 1.0, 1.0};
int32_t g_gainAuto = 2, g_exposureAuto = 2, g_whiteAuto = 1;
uint32_t g_pixelFormat = 0x01080009;
std::atomic<bool> g_streaming{false};
std::atomic<intptr_t> g_event{-1};
std::thread g_producer;
std::atomic<uint32_t> g_frame{0};
std::atomic<int> g_reads{0};
std::deque<std::pair<Status, uint32_t>> g_scripted;  // status and size of the next reads

// The flag must be cleared before the join, or the producer would never leave its loop. Does
// nothing when no thread is running, so it can be called repeatedly.
void StopProducer() {
  g_streaming = false;
  if (g_producer.joinable()) g_producer.join();
}

}  // namespace

EXPORT Status Sys_Initialize(uint32_t) {
  g_initialised = true;
  return 0;
}
EXPORT Status Sys_Terminate() { return 0; }
EXPORT Status Sys_GetNumOfCameras(uint32_t* count) {
  // The count is given only after Sys_Initialize, so a caller that skips that step gets an error.
  if (!g_initialised || !count) return 1;
  *count = 1;
  return 0;
}
EXPORT Status Cam_GetInformation(Handle, uint32_t index, uint8_t* record) {
  if (index != 0 || !record) return 2;
  // Clears the whole record, so the buffer must hold kInformationBytes; fields not filled below
  // read as 0.
  std::memset(record, 0, kInformationBytes);
  std::strcpy(reinterpret_cast<char*>(record + kInfoManufacturer), "Fake Optics");
  std::strcpy(reinterpret_cast<char*>(record + kInfoModel), "FK-1280C");
  std::strcpy(reinterpret_cast<char*>(record + kInfoSerial), "SN000417");
  std::strcpy(reinterpret_cast<char*>(record + kInfoUserName), "bench");
  std::strcpy(reinterpret_cast<char*>(record + kInfoDeviceVersion), "2.1.0");
  const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, ip[4] = {10, 20, 30, 40}, mask[4] = {255, 255, 255, 0};
  std::memcpy(record + kInfoMac, mac, 6);
  std::memcpy(record + kInfoIp, ip, 4);
  std::memcpy(record + kInfoMask, mask, 4);
  return 0;
}
EXPORT Status Cam_Open(uint32_t index, Handle* camera, void*, uint8_t, void*, uint32_t) {
  // The camera can be open once at a time: a second open fails until Cam_Close or a reset.
  if (index != 0 || !camera || g_open) return 3;
  g_open = true;
  *camera = kCamera;
  return 0;
}
EXPORT Status Cam_Close(Handle camera) {
  if (camera != kCamera) return 4;
  g_open = false;
  return 0;
}
EXPORT Status Cam_GetHeartbeat(Handle, uint8_t* enabled, uint32_t* time) {
  *enabled = g_heartbeatEnabled;
  *time = g_heartbeatTime;
  return 0;
}
#ifndef KA7_FAKE_WITHOUT_HEARTBEAT_SET
// Only records the call. Cam_GetHeartbeat goes on reporting the values the test set up, and the
// call is recorded even when the scripted status is an error. Defining the macro above removes
// this entry point, to play a library that lacks it.
EXPORT Status Cam_SetHeartbeat(Handle, uint8_t disable, uint32_t time) {
  g_lastSetDisable = disable;
  g_lastSetTime = time;
  ++g_heartbeatSets;
  return g_setHeartbeatStatus;
}
#endif
EXPORT Status GetCamWidth(Handle, uint32_t* v) { *v = g_roi[0]; return 0; }
EXPORT Status GetCamHeight(Handle, uint32_t* v) { *v = g_roi[1]; return 0; }
EXPORT Status GetCamRoi(Handle, uint32_t* w, uint32_t* h, uint32_t* x, uint32_t* y) {
  *w = g_roi[0], *h = g_roi[1], *x = g_roi[2], *y = g_roi[3];
  return 0;
}
EXPORT Status SetCamRoi(Handle, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
  // A refused size leaves the old region in place: width 1281 fails, 1280 passes. The region also
  // decides the image size used by the stream functions.
  if (w > kWidth || h > kHeight) return 0x8002;
  g_roi[0] = w, g_roi[1] = h, g_roi[2] = x, g_roi[3] = y;
  return 0;
}
EXPORT Status GetCamGamma(Handle, double* v) { *v = g_gamma; return 0; }
EXPORT Status SetCamGamma(Handle, double v) { g_gamma = v; return 0; }
EXPORT Status GetCamGainMinMax(Handle, double* lo, double* hi) { *lo = 0.0; *hi = 24.0; return 0; }
EXPORT Status GetCamGain(Handle, double* v) { *v = g_gain; return 0; }
EXPORT Status SetCamGain(Handle, double v) { g_gain = v; return 0; }
EXPORT Status GetCamGainAuto(Handle, int32_t* v) { *v = g_gainAuto; return 0; }
EXPORT Status SetCamGainAuto(Handle, int32_t v) { g_gainAuto = v; return 0; }
// Selectors other than 1 and 2 are refused before the array is touched.
EXPORT Status GetCamBalanceRatio(Handle, uint32_t s, double* v) { if (s < 1 || s > 2) return 5; *v = g_ratio[s]; return 0; }
EXPORT Status SetCamBalanceRatio(Handle, uint32_t s, double v) { if (s < 1 || s > 2) return 5; g_ratio[s] = v; return 0; }
EXPORT Status GetCamBalanceWhiteAuto(Handle, int32_t* v) { *v = g_whiteAuto; return 0; }
EXPORT Status SetCamBalanceWhiteAuto(Handle, int32_t v) { g_whiteAuto = v; return 0; }
EXPORT Status GetCamPixelFormat(Handle, uint32_t* v) { *v = g_pixelFormat; return 0; }
EXPORT Status SetCamPixelFormat(Handle, uint32_t v) { g_pixelFormat = v; return 0; }
EXPORT Status GetCamAcquisitionFrameRate(Handle, double* v) { *v = g_rate; return 0; }
EXPORT Status SetCamAcquisitionFrameRate(Handle, double v) { g_rate = v; return 0; }
EXPORT Status GetCamExposureTimeControl(Handle, int32_t* v) { *v = g_exposureAuto; return 0; }
EXPORT Status SetCamExposureTimeControl(Handle, int32_t v) { g_exposureAuto = v; return 0; }
EXPORT Status GetCamExposureTimeMinMax(Handle, double* lo, double* hi) { *lo = 20.0; *hi = 1e6; return 0; }
EXPORT Status GetCamExposureTime(Handle, double* v) { *v = g_exposure; return 0; }
EXPORT Status SetCamExposureTime(Handle, double v) { g_exposure = v; return 0; }

// Reports one byte per pixel, so the default 640 x 480 region gives 307200. The event is only
// remembered here; nothing is written to it until Strm_Start.
EXPORT Status Strm_OpenSimple(Handle camera, Handle* stream, uint32_t* imageSize, EventHandle event, uint32_t, uint32_t) {
  if (camera != kCamera || !stream || !imageSize) return 6;
  *stream = kStream;
  *imageSize = g_roi[0] * g_roi[1];
  g_event = event;
  return 0;
}
EXPORT Status Strm_Start(Handle stream, uint32_t) {
  if (stream != kStream) return 7;
  // A running producer must be joined first, because assigning to a std::thread that is still
  // joinable ends the program.
  StopProducer();
  g_streaming = true;
  g_producer = std::thread([] {
    while (g_streaming.load()) {
      // The sleep comes first, so the first frame is announced about 20 ms after the start.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++g_frame;
      const uint64_t one = 1;
      const intptr_t fd = g_event.load();
      // Writes eight bytes, the form an eventfd counter takes, where several unread frames add up
      // in one count. A negative descriptor means no event; the frame number advances all the
      // same.
      if (fd >= 0) [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(fd), &one, sizeof one);
    }
  });
  return 0;
}
EXPORT Status Strm_Stop(Handle stream) {
  if (stream != kStream) return 8;
  // Waits for the producer to end, up to about one 20 ms period, so no event is written after this
  // returns.
  StopProducer();
  return 0;
}
EXPORT Status Strm_Close(Handle stream) {
  if (stream != kStream) return 9;
  // The producer is joined before the event is forgotten, so the caller may close its descriptor
  // once this returns.
  StopProducer();
  g_event = -1;
  return 0;
}
// `size` holds the buffer's capacity on entry and the image's byte count on success. A scripted
// result takes precedence over the test pattern.
EXPORT Status Strm_ReadCurrentImage(Handle stream, void* buffer, uint32_t* size, uint8_t* information) {
  if (stream != kStream || !buffer || !size) return 10;
  // Counts reads that go on to fail as well, but not those refused for bad arguments.
  ++g_reads;
  {
    std::lock_guard lock(g_mutex);
    if (!g_scripted.empty()) {
      // Each read uses up one entry. An error leaves `size` untouched; success reports the
      // scripted size without writing to the buffer or checking its capacity.
      const auto [status, bytes] = g_scripted.front();
      g_scripted.pop_front();
      if (status != 0) return status;
      *size = bytes;
      return 0;
    }
  }
  const uint32_t want = g_roi[0] * g_roi[1];
  if (*size < want) return 11;
  auto* out = static_cast<uint8_t*>(buffer);
  const uint32_t frame = g_frame.load();
  // Each byte is its index plus the frame number, modulo 256, so the pattern moves by one pixel
  // per frame. In frame 3, byte 0 is 3 and byte 253 is 0.
  for (uint32_t i = 0; i < want; ++i) out[i] = static_cast<uint8_t>(i + frame);
  *size = want;
  if (information) std::memset(information, 0, kImageInformationBytes);
  return 0;
}

// ---- test controls ----
EXPORT void FakeTeli_Reset() {
  // Stops the producer before taking the lock. Only the state listed below is restored: the frame
  // counter, and features such as gain and exposure, keep their values.
  StopProducer();
  std::lock_guard lock(g_mutex);
  g_initialised = g_open = false;
  g_heartbeatEnabled = 1;
  g_heartbeatTime = 3000;
  g_lastSetDisable = 0xFF;
  g_lastSetTime = 0;
  g_heartbeatSets = 0;
  g_setHeartbeatStatus = 0;
  g_roi[0] = 640, g_roi[1] = 480, g_roi[2] = g_roi[3] = 0;
  g_scripted.clear();
  g_reads = 0;
}
// Sets what Cam_GetHeartbeat reports as enabled and what Cam_SetHeartbeat returns; the reported
// time stays as it is.
EXPORT void FakeTeli_SetHeartbeat(uint8_t enabled, Status setStatus) {
  g_heartbeatEnabled = enabled;
  g_setHeartbeatStatus = setStatus;
}
EXPORT void FakeTeli_LastHeartbeatSet(uint8_t* disable, uint32_t* time, int* count) {
  *disable = g_lastSetDisable;
  *time = g_lastSetTime;
  *count = g_heartbeatSets;
}
// Entries are used in the order they were added, one per read; once they run out, reads return the
// pattern again. The size matters only with status 0.
EXPORT void FakeTeli_ScriptRead(Status status, uint32_t size) {
  std::lock_guard lock(g_mutex);
  g_scripted.emplace_back(status, size);
}
EXPORT int FakeTeli_Reads() { return g_reads.load(); }
// Counts frames announced since the library was loaded, so compare two readings rather than expect
// a start at 0.
EXPORT uint32_t FakeTeli_Frame() { return g_frame.load(); }
