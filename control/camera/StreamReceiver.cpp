/*
 * Drives one camera for the front end, from search and open through streaming to close, and passes
 * on its settings. Each call goes to one of three back ends: a simulation, the vendor SDK, or the
 * program's own client. Long own-client steps run through RunOpen and fill a local struct, which
 * is copied into the members once they are done. Finished frames arrive as queued signals, are
 * placed in one of three rotating slots and leave through readyFrame. Timers of the injected clock
 * restart a stream that brings no picture and notice a lost camera. The order is find, open,
 * start, stop, close, and the calls refuse steps that do not fit the current state.
 */
#include "StreamReceiver.h"

#include "TeliCamSDK.h"
#include "SimulatedCamera.h"

#include <QDebug>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <cstring>

#include "AppConfig.h"
#include "CamLog.h"
#include "ProcessFlags.h"

namespace {

// Level 1 is the default; the routine lines written for each frame in on_completeStructured pass
// 2.
void Log(const QString& text, int level = 1) { camlog::Write(text, level); }

// A setting of the camera's that it does not have is passed over, with a
// line saying so; any other failure fails the step with its error line.
bool Optional(CAM_API_STATUS status, const char* errorLine) {
  if (status == GigECamApi::kNoSuchFeature) {
    Log(QString::fromLatin1(errorLine) + QStringLiteral(": not on this camera, passed over"));
    return true;
  }
  if (status != 0) Log(QString::fromLatin1(errorLine));
  return status == 0;
}

// QBasicTimers on an object of the clock's own, living on the front end's thread.
class QtFrontEndClock : public QObject, public FrontEndClock {
 public:
  // Times from NowMs are milliseconds since this clock was built, so only differences between them
  // mean anything.
  QtFrontEndClock() { elapsed_.start(); }
  // Blocks the calling thread. This is the one clock call the steps run through RunOpen make,
  // since the timers below belong to the clock object's thread.
  void Sleep(int ms) override {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
  }
  qint64 NowMs() const override { return elapsed_.elapsed(); }
  // A Qt timer goes on firing until it is stopped, so handlers that want a single shot stop it
  // themselves. Starting a running timer restarts it with the new interval. Qt requires both start
  // and stop on the thread this object lives on.
  void Start(Timer timer, int ms) override { timers_[timer].start(ms, this); }
  void Stop(Timer timer) override { timers_[timer].stop(); }
  bool IsActive(Timer timer) const override { return timers_[timer].isActive(); }

 protected:
  void timerEvent(QTimerEvent* event) override {
    // Turns Qt's timer id back into the enum value, which doubles as the array index, so the enum
    // has to run from 0 to kTimers - 1 without gaps.
    for (int t = 0; t < kTimers; ++t)
      if (timers_[t].timerId() == event->timerId()) {
        if (handler_) handler_(Timer(t));
        return;
      }
  }

 private:
  QElapsedTimer elapsed_;
  std::array<QBasicTimer, kTimers> timers_;
};

// The frame-period part of the restart delays; a rate of 0 or less adds nothing.
int FramePeriodMs(float rate) { return rate > 0.0f ? static_cast<int>(1000.0f / rate) : 0; }

}  // namespace

// A null back end or clock is replaced by the real one, so a caller passes only those it wants to
// substitute. The back ends are in place before the body runs, because on_camera_initialize
// already uses them.
StreamReceiver::StreamReceiver(QObject* parent, CameraHost* host, std::unique_ptr<OwnClientBackEnd> own,
                               std::unique_ptr<VendorSdkBackEnd> sdk, std::unique_ptr<FrontEndClock> clock)
    : QObject(parent),
      sim(this),
      host_(host),
      own_(own ? std::move(own) : std::make_unique<OwnClientBackEnd>()),
      sdk_(sdk ? std::move(sdk) : std::make_unique<TeliCamSdkBackEnd>()),
      clock_(clock ? std::move(clock) : std::make_unique<QtFrontEndClock>()) {
  // The retry and no-image timers share OnTimerEvent, which tells them apart by retryCount and by
  // which timer is active.
  clock_->SetHandler([this](FrontEndClock::Timer timer) {
    if (timer == FrontEndClock::kSimFrameTimer)
      OnSimulatedFrame();
    else if (timer == FrontEndClock::kLostTimer)
      OnLostWatch();
    else
      OnTimerEvent();
  });
  on_camera_initialize();
  rateStartMs_ = clock_->NowMs();
}

StreamReceiver::~StreamReceiver() {
  // No event loop runs inside a destructor: the stop waits in place.
  stopInPlace_ = true;
  // The search thread works on this object's members, so it has to end before they go; destroying
  // a std::thread that is still joinable would also terminate the program.
  JoinFind();
  StopWatches();
  clock_->Stop(FrontEndClock::kSimFrameTimer);
  // The stream is stopped before the camera is closed, because on_stream_stop refuses to work once
  // the camera is no longer open.
  if (own_->IsStreaming()) on_stream_stop();
  if (own_->IsCameraOpen()) on_camera_close();
  DisconnectOwnStream();
}

bool StreamReceiver::VendorSdkMode() { return ExecType == kExecQm88 || g_appConfig.testTeliCamSdk; }

// Vendor mode alone is not enough: until the SDK holds a camera handle, calls that ask this go to
// the own client.
bool StreamReceiver::SdkApplies() const { return VendorSdkMode() && sdk_->CameraHandle() != 0; }

// Writes each byte as two upper-case hex digits joined by dots, so bytes 10 and 27 give "0A.1B".
// FindCamera compares this very text, so a change of format here changes which strings it matches.
QString StreamReceiver::MacText(const CameraInfo& info) {
  QStringList parts;
  for (const uint8_t b : info.macAddress) parts << QString::asprintf("%02X", b);
  return parts.join(QLatin1Char('.'));
}

// Runs op until it returns 0, at most n times, and returns its last result; with n of 0 or less op
// is not run and the result is -1. With n = 3 and an op that keeps failing, it runs three times,
// with the lines for 2/3 and 3/3 and two pauses in between. No line or pause follows the last try.
int StreamReceiver::TryLoop(int n, int interval, const std::function<QString(int, int)>& retryLine,
                            const std::function<int()>& op) {
  int result = -1;
  for (int k = 1; k <= n; ++k) {
    result = op();
    // Once a step has succeeded, doing it again (opening an open stream,
    // starting a started one) could only undo or disturb it.
    if (result == 0) break;
    if (k < n) {
      if (retryLine) Log(retryLine(k + 1, n));
      if (interval > 0) clock_->Sleep(interval);
    }
  }
  return result;
}

void StreamReceiver::StopWatches() {
  // -1 means no restart is pending; 0 and above makes OnTimerEvent treat a tick as a retry. The
  // simulation's frame timer is not among the watches and is stopped separately.
  retryCount = -1;
  clock_->Stop(FrontEndClock::kRetryTimer);
  clock_->Stop(FrontEndClock::kNoImageTimer);
  clock_->Stop(FrontEndClock::kLostTimer);
}

// ---- life cycle ----

bool StreamReceiver::on_camera_initialize() {
  Log(QStringLiteral("[[CCC]] on_camera_initialize IN"));
  if (simulated) {
    Log(QStringLiteral("[[CCC]] on_camera_initialize OUT (SIM)"));
    return true;
  }
  if (own_->IsCameraOpen()) {
    Log(QStringLiteral("[[CCC]] on_camera_initialize  Error opened"));
    return false;
  }
  // The two back ends report differently: the SDK wrapper returns a bool, the own client a status
  // in which 0 is success.
  if (VendorSdkMode()) return sdk_->SysInitialize();
  if (own_->Sys_Initialize() != 0) {
    Log(QStringLiteral("[[CCC]] on_camera_initialize  Error SysInitialize"));
    return false;
  }
  Log(QStringLiteral("[[CCC]] on_camera_initialize OUT"));
  return true;
}

// Fills cameraTable and cameraCount and returns whether a camera was found. Both are written
// without a lock, so when BeginFind runs this on its own thread they may be read only after
// JoinFind.
bool StreamReceiver::on_camera_find() {
  Log(QStringLiteral("[[CCC]] on_camera_find IN"));
  if (simulated) {
    Log(QStringLiteral("[[CCC]] on_camera_find OUT (SIM)"));
    return true;
  }
  if (own_->IsCameraOpen()) {
    Log(QStringLiteral("[[CCC]] on_camera_find  skip (opened)"));
    return false;
  }
  const bool sdkMode = VendorSdkMode();
  // With a setting of 0 or less the loop does not run and the search ends as "No camera".
  const int tries = g_appConfig.testCameraFindRetry;
  quint32 found = 0;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    quint32 count = 0;
    if (sdkMode) {
      // A failed query counts as no cameras, so it is retried like an empty answer.
      if (!sdk_->SysGetNumOfCameras(&count)) count = 0;
    } else {
      quint8 n = 0;
      count = own_->Sys_GetNumOfCameras(&n) == 0 ? n : 0;
    }
    if (count > 0) {
      found = count;
      break;
    }
    if (attempt < tries) {
      Log(QStringLiteral("[[CCC]] on_camera_find  Retry[%1/%2]...").arg(attempt + 1).arg(tries));
      if (g_appConfig.testCameraFindInterval > 0) clock_->Sleep(g_appConfig.testCameraFindInterval);
    }
  }
  if (found == 0) Log(QStringLiteral("[[CCC]] on_camera_find  No camera"));
  // The table has room for sixteen; cameras reported beyond them are not entered.
  const quint32 entries = std::min<quint32>(found, kMaxCameras);
  for (quint32 i = 0; i < entries; ++i) {
    if (sdkMode) {
      // Read into a local first, so that a failed read leaves the table entry as it was.
      CameraInfo info{};
      if (!sdk_->CamGetInformation(static_cast<int>(i), &info)) break;
      cameraTable[i] = info;
    } else {
      own_->Cam_GetInformation(static_cast<int>(i), &cameraTable[i]);
    }
    Log(QStringLiteral("[[CCC]] on_camera_find  %1 - %2").arg(i + 1).arg(MacText(cameraTable[i])));
  }
  if (!sdkMode && found > 0) Log(QStringLiteral("[[CCC]] on_camera_find OUT"));
  // The count is that of the entries, not of the cameras reported: with 20 found and room for 16,
  // it becomes 16.
  cameraCount = static_cast<quint8>(entries);
  return found > 0;
}

// Searches on a separate thread so that the result is ready when it is asked for. It does nothing
// while an earlier search has not been joined, even if that one has finished, and it serves the
// own client only.
void StreamReceiver::BeginFind() {
  if (findThread_.joinable() || simulated || VendorSdkMode() || own_->IsCameraOpen()) return;
  foundAheadValid_ = false;
  Log(QStringLiteral("[[CCC]] on_camera_find ahead"));
  findThread_ = std::thread([this] {
    // Written on the search thread without a lock; the join in JoinFind is what makes it visible
    // to the reader.
    foundAhead_ = on_camera_find();
    // Queued to this object, so that findEnded is emitted on its own thread and not on the search
    // thread.
    QMetaObject::invokeMethod(this, [this] { emit findEnded(); }, Qt::QueuedConnection);
  });
}

// Blocks until the search thread ends, retries and pauses included, and marks its result as
// waiting to be taken.
void StreamReceiver::JoinFind() {
  if (!findThread_.joinable()) return;
  findThread_.join();
  foundAheadValid_ = true;
}

// Hands out the result of a search begun ahead, once. The return value says whether there was such
// a result; whether cameras were found is in found. A second call without a new BeginFind returns
// false.
bool StreamReceiver::TakeFoundAhead(bool* found) {
  JoinFind();
  if (!foundAheadValid_) return false;
  foundAheadValid_ = false;
  if (found) *found = foundAhead_;
  return true;
}

// Opens a camera and brings it to a known state: gamma 0.5, gain 5.0, automatic gain off and a
// region of 1280 by 960. The simulation only sets a flag and the vendor SDK does the steps in
// place, while the own client does them in OpenOwnCamera.
bool StreamReceiver::on_camera_open(uchar index) {
  Log(QStringLiteral("[[CCC]] on_camera_open IN"));
  if (simulated) {
    if (!GigECamApi::_is_camera_open) {
      Log(QStringLiteral("[[CCC]] on_camera_open OUT (SIM)"));
      GigECamApi::_is_camera_open = true;
    } else {
      Log(QStringLiteral("[[CCC]] on_camera_open  skip (SIM)"));
    }
    return true;
  }
  if (own_->IsCameraOpen()) {
    Log(QStringLiteral("[[CCC]] on_camera_open  Error opened"));
    // The open camera is not touched: only a request for that very camera succeeds.
    return index == cameraIndex;
  }
  // Stored before the open is tried, because later calls such as StrmOpen and CamClose take the
  // camera's index from here.
  cameraIndex = index;
  if (VendorSdkMode() && sdk_->IsInitialized()) {
    // The chain ends at the first step that fails. In the SDK's numbering 1 switches automatic
    // gain off, where the own client takes 0; set_CamAutoGain keeps the same difference.
    bool ok = sdk_->CamOpen(index) && sdk_->SetCamGamma(0.5f) && sdk_->SetCamGain(5.0f) && sdk_->SetCamGainAuto(1) &&
              sdk_->GetCamRoi(&roiWidth, &roiHeight, &roiOffsetX, &roiOffsetY);
    // A region that already has this size is left where it is, offsets included. A camera at 640
    // by 480 is set to 1280 by 960 at 0,0 and read again, so that the members hold the camera's
    // own answer.
    if (ok && (roiWidth != 1280 || roiHeight != 960))
      ok = sdk_->SetCamRoi(1280, 960, 0, 0) && sdk_->GetCamRoi(&roiWidth, &roiHeight, &roiOffsetX, &roiOffsetY);
    openStatus = ok ? 0 : -1;
    if (!ok) {
      qDebug() << "StreamReceiver::on_camera_open vendor SDK step failed";
      return false;
    }
    Log(QStringLiteral("[[CCC]] on_camera_open -Teli- OUT"));
    return true;
  }
  // The camera's answers may be slow (each some tens of milliseconds): the
  // open and its register steps run off this thread while it waits, and what
  // they found is taken over here once they are done.
  OwnOpen found{0, roiWidth, roiHeight, roiOffsetX, roiOffsetY, false, {}};
  // found lives on this stack frame and is filled by reference, so RunOpen must not return before
  // the step has ended. It starts with the current region, so an open that fails before reading
  // the region leaves those members unchanged.
  const bool opened = own_->RunOpen([this, index, &found] { return OpenOwnCamera(index, &found); });
  openStatus = found.status;
  roiWidth = found.roiWidth;
  roiHeight = found.roiHeight;
  roiOffsetX = found.roiOffsetX;
  roiOffsetY = found.roiOffsetY;
  // The status has been taken over by now, so openStatus holds the reason of a failed open too.
  if (!opened) return false;
  if (found.hasFirmware) {
    firmwareVersion = found.firmware;
    Log(QStringLiteral("[[CCC]] on_camera_open FirmwareVersion : ") + found.firmware);
  }
  Log(QStringLiteral("[[CCC]] on_camera_open OUT"));
  return true;
}

// Runs off the front end's thread and therefore puts its results in o, not in the members. It
// tries the open once, once more with a freshly read description if a stored one was used, and
// then lets the camera go if the open failed or was cancelled.
bool StreamReceiver::OpenOwnCamera(uchar index, OwnOpen* o) {
  bool opened = OpenOwnCameraOnce(index, o);
  // A stored copy of the description that no longer opens the camera (the
  // camera changed since it was stored) gives way to the camera's own.
  if (!opened && o->status != GigECamApi::kOpenCancelled && !own_->OpenCancelled() && own_->IsCameraOpen() &&
      own_->DescriptionFromStoredCopy()) {
    Log(QStringLiteral("[[CCC]] on_camera_open  stored description does not open the camera: read from the camera"));
    // Let go before the second try, because OpenOwnCameraOnce begins with CamOpen again.
    own_->CamClose(index);
    own_->ReadDescriptionFromCamera();
    opened = OpenOwnCameraOnce(index, o);
  }
  QString version;
  // The version is extra information: if it cannot be read, the open still succeeds and
  // hasFirmware stays false.
  if (opened && own_->GetCamFirmwareVersion(&version) == 0) {
    o->hasFirmware = true;
    o->firmware = version;
  }
  // A Cancel that came during the last step, or one that failed, is seen here.
  if (o->status != GigECamApi::kOpenCancelled && Cancelled(index, o)) return false;
  if (!opened && o->status != GigECamApi::kOpenCancelled) {
    // A failed open keeps nothing of the camera: control it took (and the
    // heartbeat that holds it) is given back at once, not at the program's end.
    if (o->status == 0) o->status = GigECamApi::kOpenStepFailed;
    if (own_->IsCameraOpen()) {
      Log(QStringLiteral("[[CCC]] on_camera_open  failed: the camera is let go"));
      own_->CamClose(index);
    }
  }
  return opened;
}

// Returns true if a cancel has been asked for, after undoing the open. It is called between steps,
// so a cancel takes effect when the step in progress has ended, not in the middle of it.
bool StreamReceiver::Cancelled(uchar index, OwnOpen* o) {
  if (!own_->OpenCancelled()) return false;
  // Nothing of a cancelled open stays: a camera it took control of is let go.
  Log(QStringLiteral("[[CCC]] on_camera_open  cancelled"));
  if (own_->IsCameraOpen()) own_->CamClose(index);
  o->status = GigECamApi::kOpenCancelled;
  return true;
}

// One pass of opening and setting up. A false return may leave the camera open when a step failed;
// OpenOwnCamera decides whether to try again or to close it.
bool StreamReceiver::OpenOwnCameraOnce(uchar index, OwnOpen* o) {
  const auto step = [](CAM_API_STATUS status, const char* line) {
    if (status != 0) Log(QString::fromLatin1(line));
    return status == 0;
  };
  // The only step whose status is kept in o; the later ones are turned into true or false.
  o->status = own_->CamOpen(index);
  if (!step(o->status, "[[CCC]] on_camera_open  Error CamOpen")) return false;
  if (Cancelled(index, o)) return false;
  // Each register step is tried as CamOpen tries its own: one late answer
  // (a busy network) does not fail the open.
  if (!Optional(Tried([&] { return own_->SetCamGamma(0.5f); }), "[[CCC]] on_camera_open  Error SetCamGamma"))
    return false;
  if (Cancelled(index, o)) return false;
  if (!Optional(Tried([&] { return own_->SetCamGain(5.0f); }), "[[CCC]] on_camera_open  Error SetCamGain"))
    return false;
  if (Cancelled(index, o)) return false;
  // For the own client 0 is automatic gain off, so the gain just set stays in force.
  if (!Optional(Tried([&] { return own_->SetCamGainAuto(0); }), "[[CCC]] on_camera_open  Error SetCamGainAuto"))
    return false;
  if (Cancelled(index, o)) return false;
  // Used before and after the region is set: first to see whether a change is needed, then to
  // store what the camera took on.
  const auto readRoi = [&] {
    return Tried([&] { return own_->GetCamRoi(&o->roiWidth, &o->roiHeight, &o->roiOffsetX, &o->roiOffsetY); });
  };
  if (!step(readRoi(), "[[CCC]] on_camera_open  Error GetCamRoi")) return false;
  if (Cancelled(index, o)) return false;
  if (o->roiWidth != 1280 || o->roiHeight != 960) {
    if (!step(Tried([&] { return own_->SetCamRoi(1280, 960, 0, 0); }), "[[CCC]] on_camera_open  Error SetCamRoi"))
      return false;
    if (Cancelled(index, o)) return false;
    if (!step(readRoi(), "[[CCC]] on_camera_open  Error GetCamRoi")) return false;
    if (Cancelled(index, o)) return false;
  }
  return true;
}

bool StreamReceiver::on_camera_close() {
  Log(QStringLiteral("[[CCC]] on_camera_close IN"));
  if (simulated) {
    if (GigECamApi::_is_camera_open) {
      GigECamApi::_is_camera_open = false;
      Log(QStringLiteral("[[CCC]] on_camera_close OUT (SIM)"));
    } else {
      Log(QStringLiteral("[[CCC]] on_camera_close  skip (SIM)"));
    }
    return true;
  }
  // Comes before the open check, so that no watch goes on running even when the close is refused.
  StopWatches();
  if (!own_->IsCameraOpen()) {
    Log(QStringLiteral("[[CCC]] on_camera_close  Error !_is_camera_open"));
    return false;
  }
  if (SdkApplies()) {
    if (!sdk_->CamClose()) {
      Log(QStringLiteral("[[CCC]] on_camera_close  CamClose error!"));
      return false;
    }
    Log(QStringLiteral("[[CCC]] on_camera_close -Teli- OUT"));
    return true;
  }
  if (own_->CamClose(static_cast<int>(cameraIndex)) != 0) {
    Log(QStringLiteral("[[CCC]] on_camera_close  CamClose error!"));
    return false;
  }
  // Cleared only after a successful close. The vendor path above does not touch it, since only the
  // own client's open sets it.
  firmwareVersion.clear();
  Log(QStringLiteral("[[CCC]] on_camera_close OUT"));
  return true;
}

// Both short forms ask for kBayerRG8. With a rate other than 0 that also replaces the format of an
// earlier request.
bool StreamReceiver::on_stream_start(float fRate) { return on_stream_start(fRate, kBayerRG8); }
bool StreamReceiver::on_stream_start() { return on_stream_start(0.0f, kBayerRG8); }

bool StreamReceiver::on_stream_start(float fRate, CAM_PIXEL_FORMAT_TYPE pixel_format) {
  Log(QStringLiteral("[[CCC]] on_stream_start IN"));
  startCancelled_ = false;
  // A rate of 0 means "as last time": the stored rate and format are kept and the pixel_format
  // argument is ignored. After a start at 15.0, a start without arguments asks for 15.0 again.
  if (fRate != 0.0f) {
    requestedRate = fRate;
    requestedPixelFormat = pixel_format;
    Log(camlog::Format("[[CCC]] on_stream_start  FrameRate=%.1f", double{fRate}));
  }
  if (simulated) {
    if (GigECamApi::_is_camera_open && !GigECamApi::_is_streaming) {
      Log(QStringLiteral("[[CCC]] on_stream_start - Sim - StrmStart"));
      GigECamApi::_is_streaming = true;
      // All ones means that no frame has been counted yet; CountFrame restarts its time on it, and
      // its increment wraps to 0.
      frameCount = 0xFFFFFFFF;
      // The simulated camera draws its own frames at the rate asked, at the
      // full sensor size, one byte per pixel.
      width = 1280;
      height = 960;
      pixelFormat = kBayerRG8;
      frameRate = requestedRate;
      clock_->Start(FrontEndClock::kSimFrameTimer, simcam::FramePeriodMs(requestedRate));
    } else {
      Log(QStringLiteral("[[CCC]] on_stream_start - Sim - StrmStart  skip"));
    }
    Log(QStringLiteral("[[CCC]] on_stream_start OUT"));
    return true;
  }
  // These two states are asked of the own client in vendor mode as well.
  if (!own_->IsCameraOpen() || own_->IsStreaming()) {
    Log(QStringLiteral("[[CCC]] on_stream_start skip  (!_is_camera_open || _is_streaming)"));
    return false;
  }
  // Counts per start, so the abort setting and the "nothing received yet" question to the operator
  // begin afresh.
  receivedCount = 0;
  const int retryBase = g_appConfig.testStreamRetryInterval;
  // The wait before the first restart, or 0 for no restarts. A retry interval of 200 ms at 10
  // frames a second gives 200 + 100 = 300 ms; an interval of 0 gives 0 whatever the rate.
  const int firstDelay = retryBase > 0 ? retryBase + FramePeriodMs(g_appConfig.acquisitionFrameRate) : 0;
  const bool balance = g_appConfig.whiteBalanceRed != 0.0f && g_appConfig.whiteBalanceBlue != 0.0f;

  if (SdkApplies()) {
    // The settings are written first and the size, format and rate read back after them, so the
    // members describe the stream about to open. The chain stops at the first failure.
    bool ok = sdk_->SetCamPixelFormat(requestedPixelFormat) && sdk_->SetCamAcquisitionFrameRate(requestedRate);
    if (ok && balance) ok = set_CamBalanceWhite(g_appConfig.whiteBalanceRed, g_appConfig.whiteBalanceBlue);
    ok = ok && sdk_->GetCamWidth(&width) && sdk_->GetCamHeight(&height) && sdk_->GetCamPixelFormat(&pixelFormat) &&
         sdk_->GetCamAcquisitionFrameRate(&frameRate) && sdk_->StrmOpenSimple() && sdk_->StrmStart();
    if (!ok) {
      qDebug() << "StreamReceiver::on_stream_start vendor SDK step failed";
      return false;
    }
    if (StreamSignals* s = sdk_->Stream())
      sdkFrameConnection_ = connect(s, &StreamSignals::CompleteStructured, this,
                                    &StreamReceiver::on_completeStructured, Qt::QueuedConnection);
    frameCount = 0xFFFFFFFF;
    ArmWatch(firstDelay);
    // In vendor mode the stream's on and off signals are not connected, so the status is reported
    // from here and from on_stream_stop.
    emit streamStatusChanged(true);
    Log(QStringLiteral("[[CCC]] on_stream_start -Teli- OUT"));
    return true;
  }

  // Drops connections left from an earlier start; with both sets in place, each frame would be
  // handled twice.
  DisconnectOwnStream();
  StopWatches();
  // The camera's answers may be slow (about fifteen of them here): the steps
  // run off this thread while it waits, as the open's do, and what they read
  // is taken over once they are done.
  OwnStart found{width, height, pixelFormat, frameRate, false};
  // As with the open, found starts from the current values and is filled by reference until
  // RunOpen returns. What was read before a failure is still taken over, and startCancelled_ lets
  // a caller tell a cancel from a failure.
  const bool started = own_->RunOpen([this, balance, &found] { return StartOwnStream(balance, &found); });
  width = found.width;
  height = found.height;
  pixelFormat = found.pixelFormat;
  frameRate = found.frameRate;
  startCancelled_ = found.cancelled;
  if (!started) return false;
  ConnectOwnStream();
  frameCount = 0xFFFFFFFF;
  ArmWatch(firstDelay);
  // Counts the start itself as a sign of life. A time left from an earlier stream would make the
  // first tick of the lost watch question the camera at once.
  lastSignMs_ = clock_->NowMs();
  clock_->Start(FrontEndClock::kLostTimer, kLostWatchMs);
  Log(QStringLiteral("[[CCC]] on_stream_start OUT"));
  return true;
}

// undo says how far the start had come: 0 before StrmOpen, 1 with the stream open, 2 with it
// started. At 2 the stream is stopped, closed and the camera let go, in that order; at 0 only the
// camera is let go.
bool StreamReceiver::StartCancelled(OwnStart* s, int undo) {
  if (!own_->OpenCancelled()) return false;
  // Cancelled because the camera is let go (or the program ends): the stream
  // and the camera's control go with it.
  Log(QStringLiteral("[[CCC]] on_stream_start  cancelled: the stream and the camera are let go"));
  if (undo >= 2) own_->StrmStop();
  if (undo >= 1) own_->StrmClose();
  if (own_->IsCameraOpen()) own_->CamClose(static_cast<int>(cameraIndex));
  s->cancelled = true;
  return true;
}

// Runs off the front end's thread and writes its readings to s. The settings come first, then the
// readings that depend on them, then StrmOpen and StrmStart. A failed step leaves the camera open,
// whereas a cancel closes it.
bool StreamReceiver::StartOwnStream(bool balance, OwnStart* s) {
  const auto step = [](CAM_API_STATUS status, const char* line) {
    if (status != 0) Log(QString::fromLatin1(line));
    return status == 0;
  };
  if (StartCancelled(s, 0)) return false;
  if (!step(own_->SetCamPixelFormat(requestedPixelFormat), "[[CCC]] on_stream_start - SetCamPixelFormat Error"))
    return false;
  if (StartCancelled(s, 0)) return false;
  if (!Optional(own_->SetCamAcquisitionFrameRate(requestedRate),
                "[[CCC]] on_stream_start - SetCamAcquisitionFrameRate Error"))
    return false;
  if (StartCancelled(s, 0)) return false;
  if (balance && !set_CamBalanceWhite(g_appConfig.whiteBalanceRed, g_appConfig.whiteBalanceBlue)) {
    Log(QStringLiteral("[[CCC]] on_stream_start - set_CamBalanceWhite Error"));
    return false;
  }
  if (StartCancelled(s, 0)) return false;
  if (!step(own_->GetCamWidth(&s->width), "[[CCC]] on_stream_start - GetCamWidth Error")) return false;
  if (!step(own_->GetCamHeight(&s->height), "[[CCC]] on_stream_start - GetCamHeight Error")) return false;
  if (!step(own_->GetCamPixelFormat(&s->pixelFormat), "[[CCC]] on_stream_start - GetCamPixelFormat Error"))
    return false;
  // A camera that cannot be asked its rate runs at one the program does not know.
  const CAM_API_STATUS rate = own_->GetCamAcquisitionFrameRate(&s->frameRate);
  // With 0 here, LostAfterMs falls back on the requested rate.
  if (rate == GigECamApi::kNoSuchFeature) s->frameRate = 0.0f;
  if (!Optional(rate, "[[CCC]] on_stream_start - GetCamAcquisitionFrameRate Error")) return false;
  if (StartCancelled(s, 0)) return false;

  Log(QStringLiteral("[[CCC]] on_stream_start - StrmOpen"));
  const int opened = TryLoop(
      g_appConfig.testStreamOpenRetry, g_appConfig.testStreamOpenInterval,
      [](int k, int n) { return camlog::Format("[[CCC]] on_stream_start StrmOpen Retry[%d/%d]...", k, n); },
      [this] { return own_->StrmOpen(static_cast<int>(cameraIndex), parent()); });
  if (opened != 0) {
    Log(QStringLiteral("[[CCC]] on_stream_start - StrmOpen Error"));
    return false;
  }
  if (StartCancelled(s, 1)) return false;
  // The camera's heartbeat check stays on while the stream runs, and our
  // beats go on: should the program die mid-stream, the camera gives up its
  // control at the time-out instead of staying locked to a dead client.
  if (g_appConfig.testStreamStartWait > 0) {
    Log(QStringLiteral("[[CCC]] on_stream_start - Wait before StrmStart"));
    clock_->Sleep(g_appConfig.testStreamStartWait);
  }
  Log(QStringLiteral("[[CCC]] on_stream_start - StrmStart"));
  const int started = TryLoop(
      g_appConfig.testStreamStartRetry, g_appConfig.testStreamStartInterval,
      [](int k, int n) { return camlog::Format("[[CCC]] on_stream_start StrmStart Retry[%d/%d]...", k, n); },
      [this] { return own_->StrmStart(); });
  if (started != 0) {
    Log(QStringLiteral("[[CCC]] on_stream_start - StrmStart Error"));
    // The stream is open but not started, so it is closed again, with retries. The outcome of that
    // close does not alter the result: the start has failed either way.
    TryLoop(g_appConfig.testStreamCloseRetry, g_appConfig.testStreamCloseInterval, nullptr,
            [this] { return own_->StrmClose(); });
    Log(QStringLiteral("[[CCC]] on_stream_start - clean up [[HeartBeatON and StrmClose]]"));
    return false;
  }
  // Catches a cancel that came while StrmStart was running; the stream is then taken down
  // completely and the start counts as failed.
  return !StartCancelled(s, 2);
}

// Starts at most one of two watches: restarts if a first delay is given, else the no-image message
// if its mode and time are set. With a delay of 300 the first restart comes after 300 ms without a
// frame, and the no-image timer is not started.
void StreamReceiver::ArmWatch(int firstDelay) {
  if (firstDelay > 0) {
    retryCount = 0;
    clock_->Start(FrontEndClock::kRetryTimer, firstDelay);
  } else if (g_appConfig.testStreamReceiveWaitMode != 0 && g_appConfig.testStreamReceiveWait > 0) {
    clock_->Start(FrontEndClock::kNoImageTimer, g_appConfig.testStreamReceiveWait);
  }
}

// Connects this object to the stream that has just started. The frame signal is queued, so
// on_completeStructured runs from this object's event loop and not inside the emit.
void StreamReceiver::ConnectOwnStream() {
  StreamSignals* s = own_->Stream();
  if (!s) return;
  connectedStream_ = s;
  streamConnections_[0] = connect(s, &StreamSignals::SetIsStreamingOn, this, &StreamReceiver::on_streamingOn);
  streamConnections_[1] = connect(s, &StreamSignals::SetIsStreamingOff, this, &StreamReceiver::on_streamingOff);
  streamConnections_[2] = connect(s, &StreamSignals::HandleStreaming, this, &StreamReceiver::on_handleStreaming);
  streamConnections_[3] = connect(s, &StreamSignals::CompleteStructured, this, &StreamReceiver::on_completeStructured,
                                  Qt::QueuedConnection);
}

// The handles were kept so that exactly these connections are cut and those of other listeners
// stay. They are cleared, so a second call has nothing left to do.
void StreamReceiver::DisconnectOwnStream() {
  for (QMetaObject::Connection& c : streamConnections_) {
    if (c) disconnect(c);
    c = {};
  }
  connectedStream_ = nullptr;
}

bool StreamReceiver::on_stream_stop() {
  Log(QStringLiteral("[[CCC]] on_stream_stop IN"));
  // Done first, so that signals raised while the stream is ending are not handled here.
  DisconnectOwnStream();
  if (simulated) {
    if (GigECamApi::_is_camera_open && GigECamApi::_is_streaming) {
      Log(QStringLiteral("[[CCC]] on_stream_stop - Sim - StrmStop"));
      clock_->Stop(FrontEndClock::kSimFrameTimer);
      // A null pointer in readyFrame stands for "no picture"; listeners have to check for it.
      emit readyFrame(nullptr, 0.0);
      GigECamApi::_is_streaming = false;
    } else {
      Log(QStringLiteral("[[CCC]] on_stream_stop - Sim - StrmStop  skip"));
    }
    Log(QStringLiteral("[[CCC]] on_stream_stop OUT"));
    return true;
  }
  StopWatches();
  if (!own_->IsCameraOpen() || !own_->IsStreaming()) {
    Log(QStringLiteral("[[CCC]] on_stream_stop  !_is_camera_open || !_is_streaming"), 2);
    return false;
  }
  if (SdkApplies()) {
    if (!sdk_->StrmStop()) {
      Log(QStringLiteral("[[CCC]] on_stream_stop  Teli StrmStop failed"));
      return false;
    }
    if (!sdk_->StrmClose()) {
      Log(QStringLiteral("[[CCC]] on_stream_stop  Teli StrmClose failed"));
      return false;
    }
    emit streamStatusChanged(false);
    // Cut only after both SDK steps have succeeded; a stop that fails earlier returns with the
    // connection in place.
    if (sdkFrameConnection_) disconnect(sdkFrameConnection_);
    sdkFrameConnection_ = {};
    Log(QStringLiteral("[[CCC]] on_stream_stop -Teli- OUT"));
    return true;
  }
  // Off this thread while it waits, as the start; a Cancel meanwhile does not
  // cut the stop short, but the camera is let go after it.
  const bool stopped = stopInPlace_ ? StopOwnStream() : own_->RunOpen([this] { return StopOwnStream(); });
  // Skipped in the destructor, which closes the camera itself right after this call.
  if (!stopInPlace_ && own_->OpenCancelled() && own_->IsCameraOpen()) {
    Log(QStringLiteral("[[CCC]] on_stream_stop  cancelled: the camera is let go"));
    own_->CamClose(static_cast<int>(cameraIndex));
  }
  return stopped;
}

// Stops, then closes the stream, each with its own retry settings. If the stop fails after all
// tries, the close is not attempted.
bool StreamReceiver::StopOwnStream() {
  Log(QStringLiteral("[[CCC]] on_stream_stop - StrmStop"));
  const int stopped = TryLoop(
      g_appConfig.testStreamStopRetry, g_appConfig.testStreamStopInterval,
      [](int k, int n) { return QStringLiteral("[[CCC]] on_stream_stop  Retry[%1/%2]...").arg(k).arg(n); },
      [this] { return own_->StrmStop(); });
  if (stopped != 0) {
    Log(QStringLiteral("[[CCC]] on_stream_stop  StrmStop Error"));
    return false;
  }
  // The wait set for the start is used here too, as a pause between stopping and closing.
  if (g_appConfig.testStreamStartWait > 0) {
    clock_->Sleep(g_appConfig.testStreamStartWait);
    Log(QStringLiteral("[[CCC]] on_stream_stop - Wait after StrmStop"));
  }
  Log(QStringLiteral("[[CCC]] on_stream_stop - StrmClose"));
  const int closed = TryLoop(
      g_appConfig.testStreamCloseRetry, g_appConfig.testStreamCloseInterval,
      [](int k, int n) { return QStringLiteral("[[CCC]] on_stream_stop StrmClose Retry[%1/%2]...").arg(k).arg(n); },
      [this] { return own_->StrmClose(); });
  if (closed != 0) {
    Log(QStringLiteral("[[CCC]] on_stream_stop  StrmClose Error"));
    return false;
  }
  Log(QStringLiteral("[[CCC]] on_stream_stop OUT"));
  return true;
}

void StreamReceiver::on_initSocket() {}
void StreamReceiver::on_handleStreaming() {}

void StreamReceiver::on_streamingOn() {
  // Begins a new count, so the rate is measured from the first frame of this run.
  frameCount = 0xFFFFFFFF;
  lastSignMs_ = clock_->NowMs();
  emit streamStatusChanged(true);
}

void StreamReceiver::on_streamingOff() {
  emit readyFrame(nullptr, 0.0);
  emit streamStatusChanged(false);
}

// ---- watches ----

void StreamReceiver::OnTimerEvent() {
  // A retry tick: the timer is stopped and the stream restarted, and RestartStream starts the
  // timer again if it succeeds. Restarts thus repeat until a frame sets retryCount back to -1, or
  // until one fails and leaves the timer stopped.
  if (retryCount >= 0) {
    ++retryCount;
    clock_->Stop(FrontEndClock::kRetryTimer);
    RestartStream();
  }
  // A retry tick ends here, since ArmWatch starts only one of the two timers.
  if (!clock_->IsActive(FrontEndClock::kNoImageTimer)) return;
  // Stopped before anything else, so that a host call that runs an event loop, such as a message
  // box, is not interrupted by the same timeout.
  clock_->Stop(FrontEndClock::kNoImageTimer);
  QString line = QStringLiteral("[[CCC]] No receive image Error (%1msec)").arg(g_appConfig.testStreamReceiveWait);
  if (noImageReported) line += QStringLiteral(" ...Retried");
  Log(line);
  noImageReported = true;
  if (host_) host_->ControlCamera(3);

  bool restart = false;
  // The first case that fits decides. A live on/off interval restarts without asking, a one-shot
  // capture only shows a message, and with the message switched off nothing more happens.
  // Otherwise the operator decides, and is told whether any frame had come since the start.
  if (g_appConfig.testLiveOnOffInterval > 0) {
    restart = true;
  } else if (host_ && host_->IsOneShot()) {
    host_->ShowCameraMessage(QStringLiteral("Failed to capture the image."));
  } else if (!g_appConfig.testStreamUnreachMessage) {
    restart = false;
  } else if (host_) {
    restart = host_->ShowLiveTimeMessage(receivedCount == 0);
  }
  if (!restart) return;
  if (host_) host_->RestartCamera();
  Log(own_->IsStreaming() ? QStringLiteral("[[CCC]] RestartCamera OK") : QStringLiteral("[[CCC]] RestartCamera error"));
}

// How long the stream may be silent before the camera is questioned. At 30 frames a second 33 +
// 500 = 533 is raised to 1000 ms; at 0.5 a second it is 2000 + 500 = 2500 ms. With no known rate
// it is 1000 ms.
int StreamReceiver::LostAfterMs() const {
  // A second, or half a second past the frame period of a slow rate.
  const float rate = frameRate > 0.0f ? frameRate : requestedRate;
  return std::max(1000, FramePeriodMs(rate) + 500);
}

void StreamReceiver::OnLostWatch() {
  // The watch ends itself as soon as it no longer applies, so a stream that ended by another way
  // needs no extra call.
  if (simulated || SdkApplies() || !own_->IsCameraOpen() || !own_->IsStreaming()) {
    clock_->Stop(FrontEndClock::kLostTimer);
    return;
  }
  const qint64 now = clock_->NowMs();
  // Frames keep lastSignMs_ fresh, so the camera is not asked anything while pictures keep coming.
  if (now - lastSignMs_ < LostAfterMs()) return;
  quint32 privilege = 0;
  const CAM_API_STATUS status = own_->CamGetAccessPrivilege(&privilege);
  // Control (or exclusive) access still ours: the camera is there, and a
  // stalled stream is the no-image watchdog's.
  if (status == 0 && (privilege & 0x3) != 0) {
    // The answer counts as a sign of life, so the next question comes only after another full
    // silence.
    lastSignMs_ = clock_->NowMs();
    return;
  }
  Log(status != 0 ? QStringLiteral("[[CCC]] Camera lost: no answer since %1 ms").arg(now - lastSignMs_)
                  : QStringLiteral("[[CCC]] Camera lost: control is no longer ours (privilege %1)").arg(privilege));
  // The watches and connections go before the camera is dropped, so that neither can act on it
  // afterwards. cameraLost is emitted last, when listeners already know that there is no picture
  // and no stream.
  StopWatches();
  DisconnectOwnStream();
  own_->CamDrop();
  emit readyFrame(nullptr, 0.0);
  emit streamStatusChanged(false);
  emit cameraLost();
}

// Stops and starts the stream without closing it, then sets the next retry. That wait is longer
// than the first: an interval of 200 ms at 10 frames a second gives 5 * 200 + 100 = 1100 ms. On
// failure no timer is started, so the retries end.
bool StreamReceiver::RestartStream() {
  Log(QStringLiteral("[[CCC]] Camera live restart!"));
  const int delay = 5 * g_appConfig.testStreamRetryInterval + FramePeriodMs(g_appConfig.acquisitionFrameRate);
  if (SdkApplies()) {
    if (!sdk_->StrmStop() || !sdk_->StrmStart()) {
      qDebug() << "StreamReceiver::RestartStream vendor SDK restart failed";
      return false;
    }
    clock_->Start(FrontEndClock::kRetryTimer, delay);
    Log(QStringLiteral("[[CCC]] Teli Camera live restart...please wait (%1msec)").arg(delay));
    return true;
  }
  if (own_->StrmStop() != 0 || own_->StrmStart() != 0) {
    qDebug() << "StreamReceiver::RestartStream restart failed";
    return false;
  }
  Log(QStringLiteral("[[CCC]] Camera live restart...please wait (%1msec)").arg(delay));
  clock_->Start(FrontEndClock::kRetryTimer, delay);
  return true;
}

// ---- frames ----

qint64 StreamReceiver::FrameBytes() const {
  // Multiplied in 64 bits, so that a large size cannot overflow. A 1280 by 960 picture takes
  // 1,228,800 bytes in kBayerRG8 and 3,686,400 in other formats, which are counted at three bytes
  // a pixel.
  return qint64{width} * height * (pixelFormat == kBayerRG8 ? 1 : 3);
}

// Goes round the slots 0, 1, 2, 0 and releases the frame held in the slot it reaches. A pointer
// given out with readyFrame therefore lasts until the third advance after it, and a listener must
// be done with it by then.
void StreamReceiver::AdvanceSlot() {
  currentBuffer = currentBuffer + 1 >= 3 ? 0 : currentBuffer + 1;
  heldFrames[currentBuffer].reset();
}

void StreamReceiver::AdvanceFrameBuffer(qint64 size) {
  AdvanceSlot();
  EnsureFrameBuffer(size);
}

void StreamReceiver::EnsureFrameBuffer(qint64 size) {
  const int slot = currentBuffer;
  // Buffers only grow; a frame that needs no more bytes reuses its buffer.
  if (size > frameBufferSizes[slot] && size <= INT32_MAX) {
    frameBufferSizes[slot] = static_cast<qint32>(size);
    // The old buffer is freed before the new one is allocated, so the two do not take up memory
    // together.
    frameBuffers[slot].reset();
    frameBuffers[slot] = std::make_unique<uchar[]>(static_cast<size_t>(size));
  }
}

// Counts a delivered frame and returns the average rate since the first one. The first frame wraps
// the count from all ones to 0 and gives 0.0. The eleventh makes it 10, and if 1000 ms have passed
// by then, the rate is 10.0.
double StreamReceiver::CountFrame() {
  if (frameCount == 0xFFFFFFFF) rateStartMs_ = clock_->NowMs();
  ++frameCount;
  const qint64 elapsed = clock_->NowMs() - rateStartMs_;
  // The signed cast also gives 0.0 for counts past 2147483647, and the check on elapsed keeps the
  // division from zero.
  if (static_cast<qint32>(frameCount) <= 0 || elapsed <= 0) return 0.0;
  return frameCount / (elapsed / 1000.0);
}

// Takes one finished frame: notes the sign of life, settles the watches, fetches the picture into
// the next slot and announces it. A frame that cannot be fetched is neither announced nor added to
// the rate.
void StreamReceiver::on_completeStructured(ushort frame_index) {
  Log(QStringLiteral("[[CCC]] on_completeStructured IN"), 2);
  noImageReported = false;
  lastSignMs_ = clock_->NowMs();
  const int abortCount = g_appConfig.testImageReceiveAbortCount;
  // With a setting of 5, four frames pass and the fifth and later ones are dropped. The return
  // comes before the timers are touched, so a running no-image watch can time out as if the
  // pictures had ceased.
  if (abortCount > 0 && receivedCount + 1 >= static_cast<quint32>(abortCount)) {
    Log(camlog::Format("[[CCC]] on_completeStructured  over ImageReceiveAbortCount(%u)", receivedCount + 1));
    return;
  }
  // 0 is reserved for "nothing received since the start", so a count that overflows goes on from
  // 1.
  if (++receivedCount == 0) receivedCount = 1;
  // Mode 1 watches for the first picture only; from mode 2 on, each frame starts the wait anew. A
  // watch that is not running is not started here.
  if (clock_->IsActive(FrontEndClock::kNoImageTimer)) {
    clock_->Stop(FrontEndClock::kNoImageTimer);
    if (g_appConfig.testStreamReceiveWaitMode >= 2)
      clock_->Start(FrontEndClock::kNoImageTimer, g_appConfig.testStreamReceiveWait);
  }
  // The first frame shows that the stream works, so the pending restart is called off.
  if (retryCount >= 0) {
    if (retryCount > 0) Log(QStringLiteral("[[CCC]] Camera start retry  count=%1").arg(retryCount));
    retryCount = -1;
    clock_->Stop(FrontEndClock::kRetryTimer);
  }
  Log(QStringLiteral("[[CCC]] Camera image received!"), 2);
  const qint64 size = FrameBytes();
  // Decided by the SDK's stream handle, not by its camera handle as in SdkApplies, because the
  // question is who delivers this frame.
  const bool sdkFrames = VendorSdkMode() && sdk_->StreamHandle() != 0;
  if (!sdkFrames) {
    // The own client hands its frame over instead of copying it, where it can.
    AdvanceSlot();
    Log(QStringLiteral("[[CCC]] Camera get image bef!"), 2);
    PixelRef frame;
    const CAM_API_STATUS status = own_->TakeImage(frame_index, &frame);
    // kNoHandOver means that the client cannot give the frame away, and the code goes on to the
    // copy below. Any other status is settled inside this block.
    if (status != GigECamApi::kNoHandOver) {
      if (FetchFailed(status)) return;
      if (!frame || qint64(frame->size()) < size) {
        // Smaller than the picture the main window reads: copied into a
        // buffer of the front end's own, as GetImage would.
        EnsureFrameBuffer(size);
        if (frame && frameBuffers[currentBuffer])
          std::memcpy(frameBuffers[currentBuffer].get(), frame->data(),
                      std::min<size_t>(frame->size(), size_t(frameBufferSizes[currentBuffer])));
      } else {
        // Kept in the slot without a copy until AdvanceSlot comes round to it, so that the pointer
        // announced below stays valid.
        heldFrames[currentBuffer] = std::move(frame);
      }
      Log(QStringLiteral("[[CCC]] Camera get image aft!"), 2);
      emit readyFrame(const_cast<uchar*>(CurrentFrame()), CountFrame());
      Log(QStringLiteral("[[CCC]] on_completeStructured OUT"), 2);
      return;
    }
    // Copied after all: into the slot just advanced to.
    EnsureFrameBuffer(size);
  } else {
    AdvanceFrameBuffer(size);
  }
  uchar* buffer = frameBuffers[currentBuffer].get();
  // The buffer's capacity, which can exceed this frame's size because buffers only grow.
  const qint64 capacity = frameBufferSizes[currentBuffer];

  if (sdkFrames) {
    if (!sdk_->GetImage(buffer, capacity)) {
      qDebug() << "StreamReceiver::on_completeStructured vendor SDK GetImage failed";
      return;
    }
    emit readyFrame(buffer, CountFrame());
    return;
  }
  const CAM_API_STATUS status = own_->GetImage(buffer, frame_index, capacity);
  if (FetchFailed(status)) return;
  Log(QStringLiteral("[[CCC]] Camera get image aft!"), 2);
  emit readyFrame(buffer, CountFrame());
  Log(QStringLiteral("[[CCC]] on_completeStructured OUT"), 2);
}

// Returns true if there is no picture to deliver. A stopped stream gets a line of its own, since
// frames can still be queued when it stops; other statuses are logged in hex.
bool StreamReceiver::FetchFailed(CAM_API_STATUS status) {
  if (status == GigECamApi::kStreamingStopped) {
    Log(QStringLiteral("[[CCC]] Camera get image failed. (not ready)"));
    return true;
  }
  if (status != 0) {
    Log(QStringLiteral("[[CCC]] Camera get image error...!  ret=") + QString::number(status, 16));
    return true;
  }
  return false;
}

void StreamReceiver::on_completeStructuredSim(ushort frame_index) {
  (void)frame_index;
  // Moves on to the slot OnSimulatedFrame has just drawn into. That buffer is already large
  // enough, so it is not allocated again and the drawing survives.
  AdvanceFrameBuffer(FrameBytes());
  emit readyFrame(frameBuffers[currentBuffer].get(), CountFrame());
}

void StreamReceiver::OnSimulatedFrame() {
  // The timer ends itself when the simulation or its stream has been switched off.
  if (!simulated || !GigECamApi::_is_streaming) {
    clock_->Stop(FrontEndClock::kSimFrameTimer);
    return;
  }
  // Drawn into the buffer the next frame takes, then delivered as a camera frame.
  const int next = currentBuffer + 1 >= 3 ? 0 : currentBuffer + 1;
  const qint64 size = FrameBytes();
  // Mirrors AdvanceSlot and EnsureFrameBuffer without moving currentBuffer yet. The slot chosen
  // here and the one AdvanceSlot picks must stay the same, or the picture announced would not be
  // the one drawn.
  if (size > frameBufferSizes[next] && size <= INT32_MAX) {
    frameBufferSizes[next] = static_cast<qint32>(size);
    frameBuffers[next] = std::make_unique<uchar[]>(static_cast<size_t>(size));
  }
  if (frameBuffers[next] && pixelFormat == kBayerRG8)
    simcam::RenderFrame(frameBuffers[next].get(), int(width), int(height), clock_->NowMs());
  on_completeStructuredSim(0);
}

// ---- camera table ----

int StreamReceiver::FindCamera(const QString& mac) const {
  // An exact comparison with MacText's form, dots and upper-case digits included. The result is an
  // index for on_camera_open, or -1 if no entry matches.
  for (int i = 0; i < cameraCount; ++i)
    if (MacText(cameraTable[i]) == mac) return i;
  return -1;
}

void StreamReceiver::GetCameraInfo(int index, CameraInfo* info) const {
  if (!info) return;
  // Cleared first, so an index outside the table gives an all-zero entry and not whatever the
  // caller's struct held.
  std::memset(info, 0, sizeof *info);
  if (index >= 0 && index < cameraCount) *info = cameraTable[index];
}

QStringList StreamReceiver::GetCameraList() const {
  QStringList list;
  for (int i = 0; i < cameraCount; ++i) list << MacText(cameraTable[i]);
  return list;
}

// ---- parameters ----

namespace {

// Own and Sdk turn the two back ends' answers into one bool and log a failure under the given
// name. The camera call is the argument, so it has already run when they are entered.
bool Own(CAM_API_STATUS status, const char* what) {
  if (status != 0) qDebug().noquote() << "StreamReceiver::" << what << "failed, status" << status;
  return status == 0;
}

bool Sdk(bool ok, const char* what) {
  if (!ok) qDebug().noquote() << "StreamReceiver::" << what << "vendor SDK failed";
  return ok;
}

}  // namespace

bool StreamReceiver::get_CamAutoExposure(bool* on) {
  quint32 value = 0;
  const bool ok = SdkApplies() ? Sdk(sdk_->GetCamExposureTimeControl(&value), "get_CamAutoExposure")
                               : Own(own_->GetCamExposureTimeControl(&value), "get_CamAutoExposure");
  // 2 is automatic for both back ends. On failure *on is left as it was.
  if (ok && on) *on = value == 2;
  return ok;
}

bool StreamReceiver::set_CamAutoExposure(bool on) {
  // Off is 1 for the SDK but 0 for the own client; on is 2 for both. The gain functions below use
  // the same numbers.
  return SdkApplies() ? Sdk(sdk_->SetCamExposureTimeControl(on ? 2 : 1), "set_CamAutoExposure")
                      : Own(own_->SetCamExposureTimeControl(on ? 2 : 0), "set_CamAutoExposure");
}

bool StreamReceiver::get_CamAutoGain(bool* on) {
  const bool sdk = SdkApplies();
  quint32 value = 0;
  const bool ok = sdk ? Sdk(sdk_->GetCamGainAuto(&value), "get_CamAutoGain")
                      : Own(own_->GetCamGainAuto(&value), "get_CamAutoGain");
  const QString who = sdk ? QStringLiteral("Teli StreamReceiver") : QStringLiteral("StreamReceiver");
  if (!ok) {
    Log(QStringLiteral("[[CCC]] %1::get_CamAutoGain  error").arg(who));
    return false;
  }
  if (on) *on = value == 2;
  Log(QStringLiteral("[[CCC]] %1::get_CamAutoGain isAutoGain=%2").arg(who).arg(value == 2 ? 1 : 0));
  return true;
}

bool StreamReceiver::set_CamAutoGain(bool on) {
  const bool sdk = SdkApplies();
  const QString who = sdk ? QStringLiteral("Teli StreamReceiver") : QStringLiteral("StreamReceiver");
  Log(QStringLiteral("[[CCC]] %1::set_CamAutoGain isAutoGain=%2").arg(who).arg(on ? 1 : 0));
  const bool ok = sdk ? Sdk(sdk_->SetCamGainAuto(on ? 2 : 1), "set_CamAutoGain")
                      : Own(own_->SetCamGainAuto(on ? 2 : 0), "set_CamAutoGain");
  if (!ok) Log(QStringLiteral("[[CCC]] %1::set_CamAutoGain  error").arg(who));
  return ok;
}

bool StreamReceiver::get_CamExposureTime(float* t) {
  // The simulation has no exposure to report: the call fails and the output is not written. The
  // other exposure and gain value functions do the same.
  if (simulated) return false;
  return SdkApplies() ? Sdk(sdk_->GetCamExposureTime(t), "get_CamExposureTime")
                      : Own(own_->GetCamExposureTime(t), "get_CamExposureTime");
}

bool StreamReceiver::set_CamExposureTime(float t) {
  if (simulated) return false;
  return SdkApplies() ? Sdk(sdk_->SetCamExposureTime(t), "set_CamExposureTime")
                      : Own(own_->SetCamExposureTime(t), "set_CamExposureTime");
}

bool StreamReceiver::get_CamExposureTimeMinMax(float* min, float* max) {
  if (simulated) return false;
  return SdkApplies() ? Sdk(sdk_->GetCamExposureTimeMinMax(min, max), "get_CamExposureTimeMinMax")
                      : Own(own_->GetCamExposureTimeMinMax(min, max), "get_CamExposureTimeMinMax");
}

bool StreamReceiver::get_CamGain(float* g) {
  if (simulated) return false;
  return SdkApplies() ? Sdk(sdk_->GetCamGain(g), "get_CamGain") : Own(own_->GetCamGain(g), "get_CamGain");
}

bool StreamReceiver::set_CamGain(float g) {
  if (simulated) return false;
  // A gain of 0 or less asks for automatic gain, so set_CamGain(0) switches it on, while
  // set_CamGain(5) switches it off and then sets 5.
  const bool automatic = g <= 0.0f;
  if (SdkApplies()) {
    Log(QStringLiteral("[[CCC]] Teli StreamReceiver::set_CamAutoGain isAutoGain=%1").arg(automatic ? 1 : 0));
    if (!Sdk(sdk_->SetCamGainAuto(automatic ? 2 : 1), "set_CamGain")) {
      Log(QStringLiteral("[[CCC]] Teli StreamReceiver::set_CamAutoGain  error"));
      return false;
    }
    return automatic || Sdk(sdk_->SetCamGain(g), "set_CamGain");
  }
  if (automatic) return Own(own_->SetCamGainAuto(2), "set_CamGain");
  // Automatic gain goes off first, so that it does not override the value set next. If that step
  // fails, the value is not sent.
  return Own(own_->SetCamGainAuto(0), "set_CamGain") && Own(own_->SetCamGain(g), "set_CamGain");
}

bool StreamReceiver::get_CamGainMinMax(float* min, float* max) {
  if (simulated) return false;
  return SdkApplies() ? Sdk(sdk_->GetCamGainMinMax(min, max), "get_CamGainMinMax")
                      : Own(own_->GetCamGainMinMax(min, max), "get_CamGainMinMax");
}

bool StreamReceiver::set_CamGamma(float gamma) {
  if (simulated || gamma < 0.0f) return false;
  return SdkApplies() ? Sdk(sdk_->SetCamGamma(gamma), "set_CamGamma") : Own(own_->SetCamGamma(gamma), "set_CamGamma");
}

bool StreamReceiver::get_CamBalanceWhite(float* red, float* blue) {
  // The simulation reports neutral factors, so that callers can work with them as with a camera's.
  if (simulated) {
    if (red) *red = 1.0f;
    if (blue) *blue = 1.0f;
    return true;
  }
  Log(QStringLiteral("[[CCC]] StreamReceiver::get_CamBalanceWhite IN"));
  // Red is channel 1 for the SDK but 0 for the own client; blue is 2 for both. set_CamBalanceWhite
  // uses the same numbers.
  if (SdkApplies())
    return Sdk(sdk_->GetCamBalanceRatio(1, red), "get_CamBalanceWhite") &&
           Sdk(sdk_->GetCamBalanceRatio(2, blue), "get_CamBalanceWhite");
  if (!Own(own_->GetCamBalanceRatio(0, red), "get_CamBalanceWhite")) {
    Log(QStringLiteral("[[CCC]] StreamReceiver::get_CamBalanceWhite  Red Error"));
    return false;
  }
  if (!Own(own_->GetCamBalanceRatio(2, blue), "get_CamBalanceWhite")) {
    Log(QStringLiteral("[[CCC]] StreamReceiver::get_CamBalanceWhite  Blue Error"));
    return false;
  }
  Log(camlog::Format("[[CCC]] StreamReceiver::get_CamBalanceWhite OUT  Red=%.4f,Blue=%.4f", red ? double{*red} : 0.0,
                     blue ? double{*blue} : 0.0));
  return true;
}

// Red is written before blue, and a failure at blue leaves the new red in the camera.
// StartOwnStream calls this too, off the front end's thread.
bool StreamReceiver::set_CamBalanceWhite(float red, float blue) {
  if (simulated) return true;
  Log(camlog::Format("[[CCC]] StreamReceiver::set_CamBalanceWhite IN  Red=%.4f,Blue=%.4f", double{red},
                     double{blue}));
  if (SdkApplies())
    return Sdk(sdk_->SetCamBalanceRatio(1, red), "set_CamBalanceWhite") &&
           Sdk(sdk_->SetCamBalanceRatio(2, blue), "set_CamBalanceWhite");
  if (!Own(own_->SetCamBalanceRatio(0, red), "set_CamBalanceWhite")) {
    Log(QStringLiteral("[[CCC]] StreamReceiver::set_CamBalanceWhite  Red Error"));
    return false;
  }
  if (!Own(own_->SetCamBalanceRatio(2, blue), "set_CamBalanceWhite")) {
    Log(QStringLiteral("[[CCC]] StreamReceiver::set_CamBalanceWhite  Blue Error"));
    return false;
  }
  Log(QStringLiteral("[[CCC]] StreamReceiver::set_CamBalanceWhite OUT"));
  return true;
}

// Starts a single automatic adjustment and returns without waiting for its end, which
// get_CamWhiteBalanceOnce can be polled for. "Once" is 3 for the SDK and 1 for the own client.
bool StreamReceiver::set_CamBalanceWhiteOnce() {
  if (simulated) return true;
  Log(QStringLiteral("[[CCC]] StreamReceiver::set_CamBalanceWhiteOnce IN"));
  if (SdkApplies()) return Sdk(sdk_->SetCamBalanceWhiteAuto(3), "set_CamBalanceWhiteOnce");
  if (!Own(own_->SetCamBalanceWhiteAuto(1), "set_CamBalanceWhiteOnce")) {
    Log(QStringLiteral("[[CCC]] StreamReceiver::set_CamBalanceWhiteOnce  Error"));
    return false;
  }
  Log(QStringLiteral("[[CCC]] StreamReceiver::set_CamBalanceWhiteOnce OUT"));
  return true;
}

// Reports an adjustment as running while the camera still shows the "once" value that
// set_CamBalanceWhiteOnce wrote. On failure *running is not written.
bool StreamReceiver::get_CamWhiteBalanceOnce(bool* running) {
  if (simulated) {
    if (running) *running = false;
    return true;
  }
  Log(QStringLiteral("[[CCC]] StreamReceiver::get_CamWhiteBalanceOnce IN"));
  quint32 value = 0;
  if (SdkApplies()) {
    const bool ok = Sdk(sdk_->GetCamBalanceWhiteAuto(&value), "get_CamWhiteBalanceOnce");
    if (ok && running) *running = value == 3;
    return ok;
  }
  if (!Own(own_->GetCamBalanceWhiteAuto(&value), "get_CamWhiteBalanceOnce")) {
    Log(QStringLiteral("[[CCC]] StreamReceiver::get_CamWhiteBalanceOnce OUT"));
    return false;
  }
  if (running) *running = value == 1;
  Log(QStringLiteral("[[CCC]] StreamReceiver::get_CamWhiteBalanceOnce OUT  isAuto=%1").arg(value == 1 ? 1 : 0));
  return true;
}

bool StreamReceiver::set_CamRoi(uint w, uint h, uint x, uint y) {
  const bool ok = SdkApplies() ? Sdk(sdk_->SetCamRoi(w, h, x, y), "set_CamRoi")
                               : Own(own_->SetCamRoi(w, h, x, y), "set_CamRoi");
  // The members change only if the camera accepted the region, and they take the values asked for,
  // not ones read back.
  if (ok) {
    roiWidth = w;
    roiHeight = h;
    roiOffsetX = x;
    roiOffsetY = y;
  }
  return ok;
}

bool StreamReceiver::set_CamRoiPosition(uint x, uint y) {
  // Moves the region at its remembered size, so roiWidth and roiHeight must already be right from
  // the open or from set_CamRoi.
  const bool ok = SdkApplies() ? Sdk(sdk_->SetCamRoi(roiWidth, roiHeight, x, y), "set_CamRoiPosition")
                               : Own(own_->SetCamRoi(roiWidth, roiHeight, x, y), "set_CamRoiPosition");
  if (ok) {
    roiOffsetX = x;
    roiOffsetY = y;
  }
  return ok;
}

// Answers from the remembered region without asking the camera; a null pointer skips that value.
void StreamReceiver::get_CamRoiSize(uint* w, uint* h) const {
  if (w) *w = roiWidth;
  if (h) *h = roiHeight;
}

void StreamReceiver::get_CamRoiPosition(uint* x, uint* y) const {
  if (x) *x = roiOffsetX;
  if (y) *y = roiOffsetY;
}
