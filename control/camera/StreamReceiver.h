#pragma once
// The camera front end: the one object through which the main window finds,
// opens, streams from and closes the assist camera, with the watch for a
// stream that does not start and the watchdog for one that stalls. Lives on
// the GUI thread; back-end frames arrive queued.
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <thread>

#include "CameraBackEnds.h"
#include "CameraTypes.h"

// What the front end asks of the main window.
class CameraHost {
 public:
  virtual ~CameraHost() = default;
  // MainWindow::ControlCamera; the watchdog asks for code 3 (stop).
  virtual void ControlCamera(int code) = 0;
  virtual void ShowCameraMessage(const QString& message) = 0;
  // "Failed to start live." (no frame yet: true for Retry) or "Live is aborted." (false).
  virtual bool ShowLiveTimeMessage(bool noFrameYet) = 0;
  // The live view was started as a one-shot.
  virtual bool IsOneShot() const = 0;
  // The main window's RestartCamera signal, connected directly.
  virtual void RestartCamera() = 0;
};

// Time as the front end sees it: the waits of its try loops, the time base of
// the measured frame rate, and its two timers. Tests drive a clock of their own.
class FrontEndClock {
 public:
  // The simulated camera's frame timer and the watch for a camera that has
  // gone, beside the two watches.
  enum Timer { kRetryTimer = 0, kNoImageTimer = 1, kSimFrameTimer = 2, kLostTimer = 3 };
  static constexpr int kTimers = 4;
  virtual ~FrontEndClock() = default;
  virtual void Sleep(int ms) = 0;
  virtual qint64 NowMs() const = 0;
  // Repeating, like QBasicTimer, until stopped; each expiry calls the handler
  // with the timer that expired.
  virtual void Start(Timer timer, int ms) = 0;
  virtual void Stop(Timer timer) = 0;
  virtual bool IsActive(Timer timer) const = 0;
  void SetHandler(std::function<void(Timer)> handler) { handler_ = std::move(handler); }

 protected:
  std::function<void(Timer)> handler_;
};

// A member object of the simulated camera; no behaviour of its own.
class GigECamSim : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
};

class StreamReceiver : public QObject {
  Q_OBJECT
 public:
  static constexpr CAM_PIXEL_FORMAT_TYPE kBayerRG8 = 0x01080009;
  static constexpr int kMaxCameras = 16;

  explicit StreamReceiver(QObject* parent = nullptr, CameraHost* host = nullptr,
                          std::unique_ptr<OwnClientBackEnd> own = nullptr,
                          std::unique_ptr<VendorSdkBackEnd> sdk = nullptr, std::unique_ptr<FrontEndClock> clock = nullptr);
  ~StreamReceiver() override;

  // Vendor-SDK mode: the camera-control-unit start mode, or TEST/TELI_CAM_SDK.
  static bool VendorSdkMode();
  // Six bytes as upper-case hexadecimal pairs joined by ".".
  static QString MacText(const CameraInfo& info);

  // Camera table (one of the parameter calls: no camera access).
  int FindCamera(const QString& mac) const;
  void GetCameraInfo(int index, CameraInfo* info) const;
  QStringList GetCameraList() const;

  // Camera parameters; true on success.
  bool get_CamAutoExposure(bool* on);
  bool set_CamAutoExposure(bool on);
  bool get_CamAutoGain(bool* on);
  bool set_CamAutoGain(bool on);
  bool get_CamExposureTime(float* t);
  bool set_CamExposureTime(float t);
  bool get_CamExposureTimeMinMax(float* min, float* max);
  bool get_CamGain(float* g);
  bool set_CamGain(float g);
  bool get_CamGainMinMax(float* min, float* max);
  bool set_CamGamma(float gamma);
  bool get_CamBalanceWhite(float* red, float* blue);
  bool set_CamBalanceWhite(float red, float blue);
  bool set_CamBalanceWhiteOnce();
  bool get_CamWhiteBalanceOnce(bool* running);
  bool set_CamRoi(uint w, uint h, uint x, uint y);
  bool set_CamRoiPosition(uint x, uint y);
  void get_CamRoiSize(uint* w, uint* h) const;
  void get_CamRoiPosition(uint* x, uint* y) const;

  // The timer handler: start-retry watch and no-image watchdog.
  void OnTimerEvent();
  // While the own client's stream runs, the camera is asked whether it is
  // still there once no frame has come for LostAfterMs; one that does not
  // answer, or no longer holds us in control, has gone: the stream and the
  // camera are let go at once (cameraLost), instead of waiting on the
  // no-image watchdog.
  static constexpr int kLostWatchMs = 250;
  int LostAfterMs() const;
  void OnLostWatch();
  // One frame of the simulated camera, drawn for the clock's time.
  void OnSimulatedFrame();
  // Bytes a frame of the current image needs: one per pixel for BayerRG8, three otherwise.
  qint64 FrameBytes() const;
  const uchar* CurrentFrame() const {
    return heldFrames[currentBuffer] ? heldFrames[currentBuffer]->data() : frameBuffers[currentBuffer].get();
  }
  void SetHost(CameraHost* host) { host_ = host; }

  // Discovery begun ahead of its use, on a thread of its own, so that the
  // caller's other work goes on meanwhile (own client only; the vendor SDK is
  // asked on the caller's thread). Until JoinFind, nothing else may use the
  // camera table or the client. A search still running is left to run.
  void BeginFind();
  // Waits for a search begun by BeginFind (bounded as on_camera_find is).
  void JoinFind();
  // A search begun by BeginFind is not taken yet: the camera table is not to be read.
  bool FindPending() const { return findThread_.joinable(); }
  // The result of the search begun ahead, once: false when none was begun
  // since the last take; `found` says whether it found a camera.
  bool TakeFoundAhead(bool* found);
  FrontEndClock& Clock() { return *clock_; }
  // The last stream start was cancelled (the camera was let go meanwhile).
  bool StartWasCancelled() const { return startCancelled_; }
  // A frame was delivered since the stream was (re)started.
  bool FrameSinceStart() const { return frameCount != 0xFFFFFFFF; }

  // Read by the main window.
  quint32 cameraIndex = 0;
  // The result of the last open (0 after a success, or none tried; -1 for a
  // failed open of the vendor SDK): says why a camera that was found is not open.
  CAM_API_STATUS openStatus = 0;
  quint32 width = 1280;
  quint32 height = 960;
  CAM_PIXEL_FORMAT_TYPE pixelFormat = kBayerRG8;
  float frameRate = 5.0f;
  quint32 frameCount = 0xFFFFFFFF;
  bool simulated = false;
  GigECamSim sim;
  quint8 cameraCount = 0;
  std::array<CameraInfo, kMaxCameras> cameraTable{};
  std::array<std::unique_ptr<uchar[]>, 3> frameBuffers;
  std::array<qint32, 3> frameBufferSizes{};
  // Frames the own client handed over instead of copying, in the same turn
  // as the buffers: a slot holds its frame until the third advance gives it
  // back, as long as a buffer keeps its content.
  std::array<PixelRef, 3> heldFrames;
  qint32 currentBuffer = 0;
  qint32 retryCount = -1;
  float requestedRate = 5.0f;
  CAM_PIXEL_FORMAT_TYPE requestedPixelFormat = kBayerRG8;
  quint32 receivedCount = 0;
  bool noImageReported = false;
  quint32 roiWidth = 0, roiHeight = 0, roiOffsetX = 0, roiOffsetY = 0;
  QString firmwareVersion;

 signals:
  void readyFrame(uchar* frame, double rate);
  void streamStatusChanged(bool on);
  // A search begun by BeginFind has ended (told on the front end's thread);
  // JoinFind then returns at once.
  void findEnded();
  // The camera went away while it streamed: the stream and the camera were
  // let go (readyFrame(nullptr) and streamStatusChanged(false) came first).
  void cameraLost();

 public slots:
  bool on_camera_initialize();
  bool on_camera_find();
  bool on_camera_open(uchar index);
  bool on_camera_close();
  bool on_stream_start(float fRate, CAM_PIXEL_FORMAT_TYPE pixel_format);
  bool on_stream_start(float fRate);
  bool on_stream_start();
  bool on_stream_stop();
  void on_initSocket();
  void on_streamingOn();
  void on_streamingOff();
  void on_handleStreaming();
  void on_completeStructured(ushort frame_index);
  void on_completeStructuredSim(ushort frame_index);

 private:
  bool SdkApplies() const;
  // What the own client's open found, handed from the open's thread.
  struct OwnOpen {
    CAM_API_STATUS status = 0;
    quint32 roiWidth = 0, roiHeight = 0, roiOffsetX = 0, roiOffsetY = 0;
    bool hasFirmware = false;
    QString firmware;
  };
  // The own client's open and the register steps that follow it, on the
  // open's thread: they touch no member, only the back end and `o`.
  bool OpenOwnCamera(uchar index, OwnOpen* o);
  bool OpenOwnCameraOnce(uchar index, OwnOpen* o);
  // The open was cancelled: a camera it opened is closed again.
  bool Cancelled(uchar index, OwnOpen* o);
  // What the own client's stream start read, handed from its thread.
  struct OwnStart {
    quint32 width = 0, height = 0;
    CAM_PIXEL_FORMAT_TYPE pixelFormat = 0;
    float frameRate = 0.0f;
    bool cancelled = false;
  };
  // The own client's start and stop steps, on a thread of their own: they
  // touch the back end, `s` and no member the caller's thread reads meanwhile.
  bool StartOwnStream(bool balance, OwnStart* s);
  bool StopOwnStream();
  // The start was cancelled: what it set up is undone (`undo` 1: the stream
  // was opened, 2: also started) and the camera let go.
  bool StartCancelled(OwnStart* s, int undo);
  bool RestartStream();
  void ArmWatch(int firstDelay);
  void StopWatches();
  void AdvanceFrameBuffer(qint64 size);
  // The next slot becomes current; the frame it held goes back to the back end.
  void AdvanceSlot();
  // The current slot's own buffer holds at least `size` bytes (it only grows).
  void EnsureFrameBuffer(qint64 size);
  // Logs a failed fetch of the own client; true when it failed.
  bool FetchFailed(CAM_API_STATUS status);
  double CountFrame();
  void Deliver();
  void DisconnectOwnStream();
  void ConnectOwnStream();
  // Calls `op` up to n times, `interval` ms apart, logging the retry line
  // before each further call, until it succeeds (0); the last result counts.
  int TryLoop(int n, int interval, const std::function<QString(int, int)>& retryLine, const std::function<int()>& op);

  CameraHost* host_;
  std::unique_ptr<OwnClientBackEnd> own_;
  std::unique_ptr<VendorSdkBackEnd> sdk_;
  std::unique_ptr<FrontEndClock> clock_;
  qint64 rateStartMs_ = 0;
  // When the stream last showed a sign of the camera (its start, a frame, an answer).
  qint64 lastSignMs_ = 0;
  StreamSignals* connectedStream_ = nullptr;
  std::array<QMetaObject::Connection, 4> streamConnections_;
  QMetaObject::Connection sdkFrameConnection_;
  std::thread findThread_;
  bool foundAheadValid_ = false;
  bool foundAhead_ = false;
  bool startCancelled_ = false;
  bool stopInPlace_ = false;
};
