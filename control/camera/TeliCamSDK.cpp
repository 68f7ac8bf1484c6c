/*
 * Drives one camera at a time through a vendor library that is loaded at run time and called
 * through a table of untyped pointers. The calls build on each other: SysInitialize,
 * SysGetNumOfCameras, CamOpen, StrmOpenSimple and StrmStart, then back through StrmStop, StrmClose
 * and CamClose. StrmClose has to come before CamClose, because it refuses once the camera handle
 * is 0. Frames arrive on a second thread: an event wakes run, ReadOne fills the next buffer and
 * publishes its index in current_, and GetImage copies from that index. The back end at the bottom
 * adapts types and results for the front end.
 */
#include "TeliCamSDK.h"

#include <QDebug>
#include <cstring>

#include "AppConfig.h"
#include "GigECamApi.h"
#include "TrustedFile.h"

#ifndef KA7_TELI_SDK_PATH
// A build may define its own path; this one is the fallback. It is compiled in and reaches the
// loader through InstallPath, the constructor's default argument.
#define KA7_TELI_SDK_PATH "/opt/orvel/TeliCamSDK/lib/libTeliCamApi.so"
#endif

namespace {

using namespace telisdk;

// Indexes into the bound entry points, in binding order.
enum Fn : int {
  // Counts up from 0, so kCamOpen is 4 and kStrmReadCurrentImage is 36. Each value must equal the
  // row of the same function in EntryPoints, since Bind fills functions_ by row and the methods
  // read it by these names. Insert or move a name in both places together.
  kSysInitialize, kSysTerminate, kSysGetNumOfCameras, kCamGetInformation, kCamOpen, kCamClose, kCamGetHeartbeat,
  kCamSetHeartbeat, kGetCamWidth, kGetCamHeight, kGetCamRoi, kSetCamRoi, kGetCamGamma, kSetCamGamma,
  kGetCamGainMinMax, kGetCamGain, kSetCamGain, kGetCamGainAuto, kSetCamGainAuto, kGetCamBalanceRatio,
  kSetCamBalanceRatio, kGetCamBalanceWhiteAuto, kSetCamBalanceWhiteAuto, kGetCamPixelFormat, kSetCamPixelFormat,
  kGetCamAcquisitionFrameRate, kSetCamAcquisitionFrameRate, kGetCamExposureTimeControl, kSetCamExposureTimeControl,
  kGetCamExposureTimeMinMax, kGetCamExposureTime, kSetCamExposureTime, kStrmOpenSimple, kStrmClose, kStrmStart,
  kStrmStop, kStrmReadCurrentImage,
};

// Without noquote, qDebug would print a QString in quotation marks with its special characters
// escaped.
void Debug(const QString& text) { qDebug().noquote() << text; }

}  // namespace

// Row order is the contract with the Fn enum. A row too many fails to compile, but two swapped
// rows compile and then call a function through the wrong signature. The second column is the text
// Bind logs when the symbol is absent.
const std::array<TeliCamSDK::EntryPoint, 37>& TeliCamSDK::EntryPoints() {
  static const std::array<EntryPoint, 37> kEntries = {{
      {"Sys_Initialize", "SysInitialize: Func error!"},
      {"Sys_Terminate", "SysClose: Func error!"},
      {"Sys_GetNumOfCameras", "SysGetNumOfCameras: Func error!"},
      {"Cam_GetInformation", "CamGetInformation: Func error!"},
      {"Cam_Open", "CamOpen: Func error!"},
      {"Cam_Close", "CamClose: Func error!"},
      {"Cam_GetHeartbeat", "SetHeartbeatTimeout: Func Cam_GetHeartbeat error!"},
      {"Cam_SetHeartbeat", "SetHeartbeatTimeout: Func Cam_SetHeartbeat error!"},
      {"GetCamWidth", "GetCamWidth: Func error!"},
      {"GetCamHeight", "GetCamHeight: Func error!"},
      {"GetCamRoi", "GetCamRoi: Func error!"},
      {"SetCamRoi", "SetCamRoi: Func error!"},
      {"GetCamGamma", "GetCamGamma: Func error!"},
      {"SetCamGamma", "SetCamGamma: Func error!"},
      {"GetCamGainMinMax", "GetCamGainMinMax: Func error!"},
      {"GetCamGain", "GetCamGain: Func error!"},
      {"SetCamGain", "SetCamGain: Func error!"},
      {"GetCamGainAuto", "GetCamGainAuto: Func error!"},
      {"SetCamGainAuto", "SetCamGainAuto: Func error!"},
      {"GetCamBalanceRatio", "GetCamBalanceRatio: Func error!"},
      {"SetCamBalanceRatio", "SetCamBalanceRatio: Func error!"},
      {"GetCamBalanceWhiteAuto", "GetCamBalanceWhiteAuto: Func error!"},
      {"SetCamBalanceWhiteAuto", "SetCamBalanceWhiteAuto: Func error!"},
      {"GetCamPixelFormat", "GetCamPixelFormat: Func error!"},
      {"SetCamPixelFormat", "SetCamPixelFormat: Func error!"},
      {"GetCamAcquisitionFrameRate", "GetCamAcquisitionFrameRate: Func error!"},
      {"SetCamAcquisitionFrameRate", "SetCamAcquisitionFrameRate: Func error!"},
      {"GetCamExposureTimeControl", "GetCamExposureTimeControl: Func error!"},
      {"SetCamExposureTimeControl", "SetCamExposureTimeControl: Func error!"},
      {"GetCamExposureTimeMinMax", "GetCamExposureTimeMinMax: Func error!"},
      {"GetCamExposureTime", "GetCamExposureTime: Func error!"},
      {"SetCamExposureTime", "SetCamExposureTime: Func error!"},
      {"Strm_OpenSimple", "StrmOpenSimple: Func error!"},
      {"Strm_Close", "StrmClose: Func error!"},
      {"Strm_Start", "StrmStart: Func error!"},
      {"Strm_Stop", "StrmStop: Func error!"},
      {"Strm_ReadCurrentImage", "ReadImage: Func error!"},
  }};
  return kEntries;
}

QString TeliCamSDK::InstallPath() { return QStringLiteral(KA7_TELI_SDK_PATH); }

// Initialisation of a function-local static is thread-safe in C++, so two threads asking at once
// still get the same object.
TeliCamSDK& TeliCamSDK::Instance() {
  // Made on first use, destroyed at exit after its reader has been stopped.
  static TeliCamSDK instance;
  return instance;
}

// The reader just stores the pointer to this object here; its thread is first started in
// StrmOpenSimple, when the object is complete.
TeliCamSDK::TeliCamSDK(const QString& libraryPath, QObject* parent)
    : StreamSignals(parent), libraryPath_(libraryPath), reader_(this) {}

TeliCamSDK::~TeliCamSDK() {
  // The reader must not outlive the buffers and the library it reads through.
  StopReader();
}

// Turns a bound address back into a function pointer. The compiler cannot check that F matches the
// library's function, so the type named at a call must belong to the index used beside it.
template <typename F>
static F As(void* p) {
  return reinterpret_cast<F>(p);
}

// Resolves the whole table or fails at the first missing symbol, after logging that row's message.
// Rows before the gap stay filled, but SysInitialize then leaves initialized_ false and CamOpen
// refuses to go on.
bool TeliCamSDK::Bind() {
  const auto& entries = EntryPoints();
  for (size_t i = 0; i < entries.size(); ++i) {
    functions_[i] = library_.Symbol(entries[i].name);
    if (!functions_[i]) {
      Debug(QString::fromLatin1(entries[i].missing));
      return false;
    }
  }
  return true;
}

// Runs in a fixed order: check the file, load it, bind the symbols, call the SDK's own start. A
// failure at any step returns false with initialized_ still false, so the call can be repeated;
// after a success, further calls return true at once.
bool TeliCamSDK::SysInitialize() {
  if (initialized_) {
    Debug(QStringLiteral("SysInitialize TeliCamSDK was already initialized...skip!"));
    return true;
  }
  // An earlier try may have loaded the library and then failed in Bind or in the SDK's start call.
  // Unloading first makes the repeat begin from the file again.
  library_.Unload();
  // Receives the reason when the file check refuses. The check stands left of the ||, so a refused
  // file is never passed to Load; if this text is empty, the loader's own error is logged instead.
  std::string why;
  // Code is loaded only from where no one else could have put it.
  if (!ka7::platform::IsTrustedCodeFile(libraryPath_.toStdString(), &why) ||
      library_.Load(libraryPath_.toStdString()) != ka7::platform::DynamicLibrary::Result::Ok) {
    Debug(QStringLiteral("SysInitialize: TeliCamSDK could not load... %1")
              .arg(QString::fromStdString(why.empty() ? library_.error() : why)));
    return false;
  }
  Debug(QStringLiteral("SysInitialize: TeliCamSDK was loaded !!!"));
  if (!Bind()) {
    Debug(QStringLiteral("SysInitialize: Func error!"));
    return false;
  }
  // Status 0 means success here and in the other SDK calls of this class.
  const Status status = As<Sys_Initialize_t>(functions_[kSysInitialize])(65535);
  if (status != 0) {
    Debug(QStringLiteral("SysInitialize: Call error! ret=%1").arg(status));
    return false;
  }
  // Set after every step has succeeded, because the other methods take it as proof that functions_
  // is completely bound.
  initialized_ = true;
  GigECamApi::_active_cam_index = -1;
  GigECamApi::_is_camera_open = false;
  return true;
}

// Asks the SDK for the number of cameras, and must run before CamGetInformation or CamOpen: until
// it has stored a count, cameraCount_ is 0 and they refuse every index.
quint8 TeliCamSDK::SysGetNumOfCameras() {
  if (!initialized_) {
    Debug(QStringLiteral("SysGetNumOfCameras: TeliCamSDK is not initialized."));
    return 0;
  }
  // While a camera is open the stored count is returned and the SDK is not asked, so the range
  // that the open index was checked against does not change.
  if (camera_ != 0) {
    Debug(QStringLiteral("SysGetNumOfCameras: TeliCamSDK was already initialized..."));
    return static_cast<quint8>(cameraCount_);
  }
  uint32_t count = 0;
  const Status status = As<Sys_GetNumOfCameras_t>(functions_[kSysGetNumOfCameras])(&count);
  if (status != 0) {
    Debug(QStringLiteral("SysGetNumOfCameras: Call error! ret=%1").arg(status));
    return 0;
  }
  // Upper bound for the index in CamGetInformation and CamOpen: with 2 stored, 0 and 1 pass and 2
  // is refused. A failed call returns 0 above without touching the earlier count.
  cameraCount_ = count;
  return static_cast<quint8>(count);
}

// Reads the record into the member information_ first and copies it out after success, so on
// failure the caller's memory is untouched. A non-null record must have room for all of
// information_, telisdk::kInformationBytes bytes; null skips the copy.
bool TeliCamSDK::CamGetInformation(quint32 index, uint8_t* record) {
  if (!initialized_) {
    Debug(QStringLiteral("CamGetInformation: TeliCamSDK is not initialized."));
    return false;
  }
  if (index >= cameraCount_) {
    Debug(QStringLiteral("CamGetInformation: index error! index=%1 Num=%2").arg(index).arg(cameraCount_));
    return false;
  }
  // Cleared so that bytes the SDK does not write cannot show the data of a camera asked about
  // earlier.
  information_.fill(0);
  const Status status = As<Cam_GetInformation_t>(functions_[kCamGetInformation])(camera_, index, information_.data());
  if (status != 0) {
    Debug(QStringLiteral("CamGetInformation: Call error! ret=%1").arg(status));
    return false;
  }
  if (record) std::memcpy(record, information_.data(), information_.size());
  return true;
}

// Opens the camera at an index below the stored count. A second open is refused until CamClose has
// reset the handle, as there is room for one camera handle.
bool TeliCamSDK::CamOpen(quint32 index) {
  if (!initialized_) {
    Debug(QStringLiteral("CamOpen: TeliCamSDK is not initialized."));
    return false;
  }
  if (camera_ != 0) {
    Debug(QStringLiteral("CamOpen: Camera was already opened."));
    return false;
  }
  if (index >= cameraCount_) {
    Debug(QStringLiteral("CamOpen: index error! index=%1 Num=%2").arg(index).arg(cameraCount_));
    return false;
  }
  Handle handle = 0;
  const Status status = As<Cam_Open_t>(functions_[kCamOpen])(index, &handle, nullptr, 1, nullptr, 1);
  // A zero handle counts as a failure even with status 0, because the rest of the class reads
  // camera_ == 0 as closed.
  if (status != 0 || handle == 0) {
    Debug(QStringLiteral("CamOpen: Call error! ret=%1").arg(status));
    return false;
  }
  // Has to be stored before SetHeartbeatTimeout is called below, which refuses while camera_ is 0.
  // The configured time is raised to at least 0 there: -1 becomes 0 and takes the OFF branch,
  // where a bare cast would give 4294967295 ms.
  camera_ = handle;
  GigECamApi::_active_cam_index = static_cast<int>(index);
  GigECamApi::_is_camera_open = true;
  // Its outcome is logged; the camera stays open whatever the heartbeat step says.
  SetHeartbeatTimeout(static_cast<quint32>(std::max(0, g_appConfig.testCamHeartbeatDefault)));
  return true;
}

// Returns false both when no camera is open and when the SDK reports an error; the log tells the
// two apart.
bool TeliCamSDK::CamClose() {
  if (camera_ == 0) {
    Debug(QStringLiteral("CamClose: Camera was closeed."));
    return false;
  }
  const Status status = As<Cam_Close_t>(functions_[kCamClose])(camera_);
  if (status != 0) Debug(QStringLiteral("CamClose: Call error! ret=%1").arg(status));
  // The handle is dropped even if the SDK call failed, so CamOpen can be tried again instead of
  // being refused for an open camera.
  camera_ = 0;
  stream_ = 0;
  GigECamApi::_active_cam_index = -1;
  GigECamApi::_is_camera_open = false;
  return status == 0;
}

// Zero takes the OFF branch with a single SDK call. Other times first read the camera's present
// setting, and the new time is sent if that setting reports Enable other than 0. With 3000 and
// Enable=1, for example, the last call carries 3000.
bool TeliCamSDK::SetHeartbeatTimeout(quint32 ms) {
  if (camera_ == 0) {
    Debug(QStringLiteral("SetHeartbeatTimeout: Camera was closeed."));
    return false;
  }
  const auto set = As<Cam_SetHeartbeat_t>(functions_[kCamSetHeartbeat]);
  if (ms == 0) {
    const Status status = set(camera_, 1, 0);
    if (status != 0) Debug(QStringLiteral("SetHeartbeatTimeout: Call Cam_SetHeartbeat OFF error! ret=%1").arg(status));
    return status == 0;
  }
  uint8_t enabled = 0;
  uint32_t time = 0;
  Status status = As<Cam_GetHeartbeat_t>(functions_[kCamGetHeartbeat])(camera_, &enabled, &time);
  if (status != 0) {
    Debug(QStringLiteral("SetHeartbeatTimeout: Call Cam_GetHeartbeat ON error! ret=%1").arg(status));
    return false;
  }
  Debug(QStringLiteral("SetHeartbeatTimeout: Call Cam_GetHeartbeat ON  Enable=%1 Time=%2").arg(enabled).arg(time));
  // A camera that reports Enable=0 is left as it is, and this counts as success.
  if (enabled == 0) return true;
  status = set(camera_, 0, ms);
  if (status != 0) Debug(QStringLiteral("SetHeartbeatTimeout: Call Cam_SetHeartbeat ON error! ret=%1").arg(status));
  return status == 0;
}

// Common guard of the parameter methods: it keeps a zero handle from reaching the SDK. The
// closedAlready flag chooses between two log texts and has no effect on the result.
bool TeliCamSDK::CameraCheck(const char* name, bool closedAlready) const {
  if (camera_ != 0) return true;
  Debug(QString::fromLatin1(name) +
        (closedAlready ? QStringLiteral(": Camera alredy closeed.") : QStringLiteral(": Camera was closeed.")));
  return false;
}

namespace {

// Turns an SDK status into a bool and logs any value but 0. Callers put it after CameraCheck with
// && or an early return, so its argument, the SDK call itself, is not evaluated for a closed
// camera.
bool Checked(const char* name, Status status) {
  if (status == 0) return true;
  Debug(QStringLiteral("%1: Call error! ret=%2").arg(QString::fromLatin1(name)).arg(status));
  return false;
}

}  // namespace

// Generates a getter for an unsigned value. #Method turns the method's name into the text used in
// the log. The SDK writes to a local, and the caller's variable changes after success alone; a
// null pointer still makes the call and reports its result.
#define KA7_GET_U32(Method, Index)                                                           \
  bool TeliCamSDK::Method(quint32* v) {                                                      \
    if (!CameraCheck(#Method)) return false;                                                 \
    uint32_t value = 0;                                                                      \
    if (!Checked(#Method, As<GetU32_t>(functions_[Index])(camera_, &value))) return false;   \
    if (v) *v = value;                                                                       \
    return true;                                                                             \
  }
KA7_GET_U32(GetCamWidth, kGetCamWidth)
KA7_GET_U32(GetCamHeight, kGetCamHeight)
#undef KA7_GET_U32

bool TeliCamSDK::GetCamPixelFormat(quint32* v) {
  // Differs from the KA7_GET_U32 getters in passing true to CameraCheck, which selects the other
  // log text for a closed camera.
  if (!CameraCheck("GetCamPixelFormat", true)) return false;
  uint32_t value = 0;
  if (!Checked("GetCamPixelFormat", As<GetU32_t>(functions_[kGetCamPixelFormat])(camera_, &value))) return false;
  if (v) *v = value;
  return true;
}

bool TeliCamSDK::SetCamPixelFormat(quint32 v) {
  return CameraCheck("SetCamPixelFormat", true) &&
         Checked("SetCamPixelFormat", As<SetU32_t>(functions_[kSetCamPixelFormat])(camera_, v));
}

// The four values go over in the order width, height, x, y. Any of the pointers may be null when
// the caller does not need that value, and none is written unless the SDK call succeeded.
bool TeliCamSDK::GetCamRoi(quint32* w, quint32* h, quint32* x, quint32* y) {
  if (!CameraCheck("GetCamRoi")) return false;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  if (!Checked("GetCamRoi", As<GetCamRoi_t>(functions_[kGetCamRoi])(camera_, &a, &b, &c, &d))) return false;
  if (w) *w = a;
  if (h) *h = b;
  if (x) *x = c;
  if (y) *y = d;
  return true;
}

bool TeliCamSDK::SetCamRoi(quint32 w, quint32 h, quint32 x, quint32 y) {
  return CameraCheck("SetCamRoi") && Checked("SetCamRoi", As<SetCamRoi_t>(functions_[kSetCamRoi])(camera_, w, h, x, y));
}

// The SDK takes doubles while this class offers floats. Widening is exact, so the SDK gets
// precisely the float's value, and the range is not checked here.
#define KA7_SET_F64(Method, Index)                                                                    \
  bool TeliCamSDK::Method(float v) {                                                                  \
    return CameraCheck(#Method) && Checked(#Method, As<SetF64_t>(functions_[Index])(camera_, double(v))); \
  }
// Narrowing to float rounds to the nearest float, so a value read and then written back may differ
// slightly from what the SDK reported.
#define KA7_GET_F64(Method, Index, ClosedAlready)                                             \
  bool TeliCamSDK::Method(float* v) {                                                         \
    if (!CameraCheck(#Method, ClosedAlready)) return false;                                   \
    double value = 0;                                                                         \
    if (!Checked(#Method, As<GetF64_t>(functions_[Index])(camera_, &value))) return false;    \
    if (v) *v = static_cast<float>(value);                                                    \
    return true;                                                                              \
  }
// Both limits come from one SDK call and so belong together; each pointer may be null on its own.
#define KA7_GET_RANGE(Method, Index)                                                                \
  bool TeliCamSDK::Method(float* lo, float* hi) {                                                   \
    if (!CameraCheck(#Method)) return false;                                                        \
    double a = 0, b = 0;                                                                            \
    if (!Checked(#Method, As<GetF64Range_t>(functions_[Index])(camera_, &a, &b))) return false;     \
    if (lo) *lo = static_cast<float>(a);                                                            \
    if (hi) *hi = static_cast<float>(b);                                                            \
    return true;                                                                                    \
  }
// Signed counterpart of KA7_GET_U32, with the log wording chosen by ClosedAlready.
#define KA7_GET_I32(Method, Index, ClosedAlready)                                            \
  bool TeliCamSDK::Method(qint32* v) {                                                       \
    if (!CameraCheck(#Method, ClosedAlready)) return false;                                  \
    int32_t value = 0;                                                                       \
    if (!Checked(#Method, As<GetI32_t>(functions_[Index])(camera_, &value))) return false;   \
    if (v) *v = value;                                                                       \
    return true;                                                                             \
  }
#define KA7_SET_I32(Method, Index, ClosedAlready)                                                        \
  bool TeliCamSDK::Method(qint32 v) {                                                                    \
    return CameraCheck(#Method, ClosedAlready) && Checked(#Method, As<SetI32_t>(functions_[Index])(camera_, v)); \
  }
// Name and index must be paired by hand: an index of another function with the same signature
// would compile and silently act on a different setting. The true or false at the end of a line
// affects just the log text.
KA7_SET_F64(SetCamGamma, kSetCamGamma)
KA7_GET_F64(GetCamGain, kGetCamGain, false)
KA7_SET_F64(SetCamGain, kSetCamGain)
KA7_GET_RANGE(GetCamGainMinMax, kGetCamGainMinMax)
KA7_GET_I32(GetCamGainAuto, kGetCamGainAuto, false)
KA7_SET_I32(SetCamGainAuto, kSetCamGainAuto, false)
KA7_GET_I32(GetCamBalanceWhiteAuto, kGetCamBalanceWhiteAuto, true)
KA7_SET_I32(SetCamBalanceWhiteAuto, kSetCamBalanceWhiteAuto, true)
KA7_GET_F64(GetCamAcquisitionFrameRate, kGetCamAcquisitionFrameRate, true)
KA7_SET_F64(SetCamAcquisitionFrameRate, kSetCamAcquisitionFrameRate)
KA7_GET_I32(GetCamExposureTimeControl, kGetCamExposureTimeControl, false)
KA7_SET_I32(SetCamExposureTimeControl, kSetCamExposureTimeControl, false)
KA7_GET_RANGE(GetCamExposureTimeMinMax, kGetCamExposureTimeMinMax)
KA7_GET_F64(GetCamExposureTime, kGetCamExposureTime, false)
KA7_SET_F64(SetCamExposureTime, kSetCamExposureTime)
#undef KA7_SET_F64
#undef KA7_GET_F64
#undef KA7_GET_RANGE
#undef KA7_GET_I32
#undef KA7_SET_I32

bool TeliCamSDK::GetCamBalanceRatio(quint32 selector, float* v) {
  // The selector goes to the SDK unchanged and unchecked; an unsuitable one shows up as a non-zero
  // status.
  if (!CameraCheck("GetCamBalanceRatio")) return false;
  double value = 0;
  if (!Checked("GetCamBalanceRatio",
               As<GetCamBalanceRatio_t>(functions_[kGetCamBalanceRatio])(camera_, selector, &value)))
    return false;
  if (v) *v = static_cast<float>(value);
  return true;
}

bool TeliCamSDK::SetCamBalanceRatio(quint32 selector, float v) {
  return CameraCheck("SetCamBalanceRatio") &&
         Checked("SetCamBalanceRatio",
                 As<SetCamBalanceRatio_t>(functions_[kSetCamBalanceRatio])(camera_, selector, double(v)));
}

// Prepares a stream in the order event, SDK stream, buffers, reader thread. Members that the
// reader uses are set before it starts, and no image is requested until StrmStart.
bool TeliCamSDK::StrmOpenSimple() {
  if (camera_ == 0) {
    Debug(QStringLiteral("StrmOpenSimple: Camera was closeed."));
    return false;
  }
  if (stream_.load() != 0) {
    Debug(QStringLiteral("StrmOpenSimple: Stream was already started."));
    return false;
  }
  // Held in a local until the stream is open, so each early return below frees it without touching
  // event_.
  auto event = std::make_unique<ka7::platform::WakeEvent>();
  if (!event->Open()) {
    Debug(QStringLiteral("StrmOpenSimple: CreateEvent error."));
    return false;
  }
  Handle stream = 0;
  uint32_t size = 0;
  const Status status =
      As<Strm_OpenSimple_t>(functions_[kStrmOpenSimple])(camera_, &stream, &size, event->Descriptor(), 8, 0);
  if (status != 0 || stream == 0) {
    Debug(QStringLiteral("StrmOpenSimple: Call error! ret=%1").arg(status));
    return false;
  }
  // Marks that there is no frame yet, before the buffers change, so GetImage returns false until
  // ReadOne publishes one.
  current_ = -1;
  if (size != 0) {
    // One allocation holds all three images. For a size of 2000000 the block has 6000000 bytes and
    // the buffers start at 0, 2000000 and 4000000. Widening to size_t before multiplying avoids a
    // 32-bit overflow, and nothrow turns a lack of memory into the null pointer tested next.
    block_.reset(new (std::nothrow) uint8_t[size_t(size) * 3]);
    if (!block_) {
      // The stream must be closed by its local handle here, since stream_ has not been set and
      // StrmClose would refuse.
      As<Strm_Close_t>(functions_[kStrmClose])(stream);
      Debug(QStringLiteral("StrmOpenSimple: no memory for %1 bytes").arg(size_t(size) * 3));
      return false;
    }
    for (int i = 0; i < 3; ++i) buffers_[size_t(i)] = block_.get() + size_t(i) * size;
    imageSize_ = size;
  }
  // Moving the pointer leaves the event object itself in place, so the descriptor already given to
  // the SDK remains valid.
  event_ = std::move(event);
  // Published before the reader starts, because ReadOne takes a zero handle as a stopped stream
  // and reads nothing.
  stream_ = stream;
  if (!reader_.isRunning()) reader_.start(QThread::InheritPriority);
  GigECamApi::_is_streaming = true;
  Debug(QStringLiteral("StrmOpenSimple : finished"));
  return true;
}

// Needs an open stream. Starting and stopping leave the buffers and the reader thread as they are;
// a reader that gets no event just logs a time-out every 2000 ms.
bool TeliCamSDK::StrmStart() {
  if (stream_.load() == 0) {
    Debug(QStringLiteral("StrmOpenSimple: Stream was not opened."));
    return false;
  }
  if (!Checked("StrmStart", As<Strm_Start_t>(functions_[kStrmStart])(stream_.load(), 8))) return false;
  Debug(QStringLiteral("StrmStart : finished"));
  return true;
}

bool TeliCamSDK::StrmStop() {
  if (stream_.load() == 0) {
    Debug(QStringLiteral("StrmStop: Stream was not opened."));
    return false;
  }
  if (!Checked("StrmStop", As<Strm_Stop_t>(functions_[kStrmStop])(stream_.load()))) return false;
  Debug(QStringLiteral("StrmStop : finished"));
  return true;
}

// Ends the reader thread and returns once it has finished; used by StrmClose and the destructor.
// Does nothing if the thread is not running.
void TeliCamSDK::StopReader() {
  if (!reader_.isRunning()) return;
  // The flag is set before the signal. The other way round, the reader could use up the wake-up,
  // find no stop request and wait for another full period.
  reader_.RequestStop();
  if (event_) event_->Signal();
  // The reader's one wait is bounded; a read in progress ends first.
  reader_.wait();
}

bool TeliCamSDK::StrmClose() {
  if (camera_ == 0) {
    Debug(QStringLiteral("StrmClose: Camera was closeed."));
    return false;
  }
  if (stream_.load() == 0) {
    Debug(QStringLiteral("StrmClose: Stream was not started."));
    return false;
  }
  // The reader writes into block_ and waits on event_, so it must have ended before either is
  // released below.
  StopReader();
  // If the SDK refuses, the handle, event and buffers are kept, and StrmClose can be called again
  // with the same stream.
  if (!Checked("StrmClose", As<Strm_Close_t>(functions_[kStrmClose])(stream_.load()))) return false;
  stream_ = 0;
  event_.reset();
  block_.reset();
  buffers_.fill(nullptr);
  current_ = -1;
  GigECamApi::_is_streaming = false;
  Debug(QStringLiteral("StrmClose : finished"));
  return true;
}

// Returns false before the first frame, after StrmClose and for a null destination. True means
// that a frame exists, even if capacity cut it short: an image of 6000000 bytes with a capacity of
// 4000000 gives the first 4000000.
bool TeliCamSDK::GetImage(uchar* destination, qint64 capacity) {
  // Loaded once, so the range check and the copy use the same index even if the reader publishes a
  // newer frame in between.
  const int current = current_.load();
  if (current < 0 || current > 2 || !buffers_[size_t(current)] || !destination) return false;
  const qint64 bytes = std::min<qint64>(imageSize_, capacity);
  // A capacity of zero or less copies nothing; the test also keeps a negative number from becoming
  // a huge size_t.
  if (bytes > 0) std::memcpy(destination, buffers_[size_t(current)], size_t(bytes));
  return true;
}

// Runs on the reader thread. Every early return leaves current_ alone, so GetImage goes on serving
// the last good frame and the next attempt writes to the same buffer again.
void TeliCamSDK::ReadOne() {
  const Handle stream = stream_.load();
  if (stream == 0) {
    Debug(QStringLiteral("ReadImage: Stream was stopped!!!"));
    return;
  }
  // Steps through 0, 1, 2 and back to 0; the starting value -1 gives 0. The SDK therefore writes
  // to a buffer other than the published one, and a frame just published in 0 is overwritten after
  // 1 and 2 have been published.
  const int next = current_.load() + 1 >= 3 ? 0 : current_.load() + 1;
  // Goes in as the room in the buffer and comes back as the number of bytes received, which is
  // compared below.
  uint32_t size = imageSize_;
  uint8_t information[kImageInformationBytes] = {};
  const Status status =
      As<Strm_ReadCurrentImage_t>(functions_[kStrmReadCurrentImage])(stream, buffers_[size_t(next)], &size, information);
  // A wake-up without a new picture is normal and is not logged.
  if (status == kNoNewImage) return;
  if (status != 0) {
    Debug(QStringLiteral("ReadImage: Call error! ret=%1").arg(status));
    return;
  }
  // A frame of another length is dropped whole, since GetImage takes imageSize_ bytes of the
  // published buffer as one image.
  if (size != imageSize_) {
    Debug(QStringLiteral("ReadImage: Image size error! rcv=%1 want=%2").arg(size).arg(imageSize_));
    return;
  }
  // Stored before the signal goes out, so a slot that calls GetImage finds this frame or a newer
  // one. The signal is emitted on the reader thread; with Qt's automatic connections, receivers
  // living in another thread get it through their event loop.
  current_ = next;
  emit CompleteStructured(static_cast<ushort>(next));
}

void TeliCamThread::run() {
  timeouts_ = 0;
  if (!owner_) return;
  // A stop may be requested after start() but before this line runs. Taking the flag with exchange
  // honours that request and clears it for the next start.
  if (stopRequest_.exchange(false)) return;
  for (;;) {
    ka7::platform::WakeEvent* event = owner_->event_.get();
    if (!event || !event->Wait(kWaitMs)) {
      Debug(QStringLiteral("Image event timeout : continue... %1").arg(++timeouts_));
    } else if (!stopRequest_.load()) {
      owner_->ReadOne();
    }
    // Tested after every wait, time-outs included, so a stop takes effect within one period even
    // without a signal.
    if (stopRequest_.exchange(false)) return;
  }
}

// ---- back end ----

bool TeliCamSdkBackEnd::SysGetNumOfCameras(quint32* count) {
  // The count is handed out even when it is 0, but the result is true just for at least one
  // camera. A failed SDK call also arrives here as 0.
  const quint8 n = sdk_.SysGetNumOfCameras();
  if (count) *count = n;
  return n > 0;
}

bool TeliCamSdkBackEnd::CamGetInformation(int index, CameraInfo* info) {
  std::array<uint8_t, telisdk::kInformationBytes> record{};
  // Negative indexes are refused before the cast to unsigned.
  if (index < 0 || !sdk_.CamGetInformation(static_cast<quint32>(index), record.data())) return false;
  if (!info) return true;
  *info = CameraInfo{};
  // Copies a fixed number of bytes from an offset in the raw record. It adds no terminating zero
  // to the text fields.
  const auto copy = [&](void* to, size_t at, size_t n) { std::memcpy(to, record.data() + at, n); };
  copy(info->manufacturerName, telisdk::kInfoManufacturer, 32);
  copy(info->modelName, telisdk::kInfoModel, 32);
  copy(info->serialNumber, telisdk::kInfoSerial, 16);
  copy(info->userDefinedName, telisdk::kInfoUserName, 16);
  copy(info->deviceVersion, telisdk::kInfoDeviceVersion, 32);
  copy(info->manufacturerSpecificInfo, telisdk::kInfoManufacturerInfo, 48);
  copy(info->vendorBlock, telisdk::kInfoVendorBlock, 512);
  copy(info->macAddress, telisdk::kInfoMac, 6);
  copy(info->currentIp, telisdk::kInfoIp, 4);
  copy(info->subnetMask, telisdk::kInfoMask, 4);
  copy(info->defaultGateway, telisdk::kInfoGateway, 4);
  // No part of the record is read for this field; it is set to a constant.
  info->protocolVersion = 0.0f;
  return true;
}

// Bridges the signed mode of the wrapper to the unsigned one of the back-end interface, as the two
// getters below do. The cast keeps the bits, so -1 would come out as 4294967295; on failure the
// caller's variable is unchanged.
bool TeliCamSdkBackEnd::GetCamGainAuto(quint32* v) {
  qint32 mode = 0;
  if (!sdk_.GetCamGainAuto(&mode)) return false;
  if (v) *v = static_cast<quint32>(mode);
  return true;
}

bool TeliCamSdkBackEnd::GetCamExposureTimeControl(quint32* v) {
  qint32 mode = 0;
  if (!sdk_.GetCamExposureTimeControl(&mode)) return false;
  if (v) *v = static_cast<quint32>(mode);
  return true;
}

bool TeliCamSdkBackEnd::GetCamBalanceWhiteAuto(quint32* v) {
  qint32 mode = 0;
  if (!sdk_.GetCamBalanceWhiteAuto(&mode)) return false;
  if (v) *v = static_cast<quint32>(mode);
  return true;
}
