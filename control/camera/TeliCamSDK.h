/*
 * Declares three classes that work in layers. TeliCamSdkBackEnd passes the front end's calls to a
 * TeliCamSDK, which owns the library, the camera and stream handles and the buffers, and holds a
 * TeliCamThread as a member. That thread calls back into its owner for each frame, so the stream
 * handle and the newest buffer index, which both threads use, are atomic.
 */
#pragma once
// The wrapper over the camera vendor's SDK library: loaded at run time from one
// fixed install path (checked before loading: code is never taken from a place
// others can write), bound by entry-point name, with a reader thread that
// takes each frame the SDK announces into three rotating buffers.
#include <QString>
#include <QThread>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "CameraBackEnds.h"
#include "DynamicLibrary.h"
#include "StreamDataController.h"
#include "TeliCamApiAbi.h"
#include "WakeEvent.h"

class TeliCamSDK;

// Waits for image events and calls the owner's ReadOne for them. One object can be started again
// after each stop, because run clears the stop flag as it leaves.
class TeliCamThread : public QThread {
 public:
  explicit TeliCamThread(TeliCamSDK* owner) : owner_(owner) {}
  // Sets the flag without waking the thread; a waiting reader would notice after up to kWaitMs.
  // StopReader therefore signals the event as well.
  void RequestStop() { stopRequest_ = true; }
  // Time-outs of the current run, for tests.
  int Timeouts() const { return timeouts_.load(); }
  // Longest single wait in milliseconds, and so the bound on how long a stop without a signal can
  // go unnoticed.
  static constexpr int kWaitMs = 2000;

 protected:
  void run() override;

 private:
  // Not owned. The owner contains this thread and stops it in its destructor, so the pointer stays
  // valid while run is active.
  TeliCamSDK* owner_;
  std::atomic<bool> stopRequest_{false};
  std::atomic<int> timeouts_{0};
};

// Methods returning bool log the reason for a failure and return false. The getters write their
// outputs after success alone and accept null for a value that is not wanted.
class TeliCamSDK : public StreamSignals {
 public:
  // Where the SDK is installed; fixed at build time, never a data folder.
  static QString InstallPath();
  // The one wrapper of the process.
  static TeliCamSDK& Instance();

  // Another path can be given in place of the install path; SysInitialize puts it through the same
  // file check.
  explicit TeliCamSDK(const QString& libraryPath = InstallPath(), QObject* parent = nullptr);
  ~TeliCamSDK() override;

  bool SysInitialize();
  quint8 SysGetNumOfCameras();
  // The record must hold telisdk::kInformationBytes bytes, or be null to skip the copy.
  bool CamGetInformation(quint32 index, uint8_t* record);
  bool CamOpen(quint32 index);
  bool CamClose();
  bool SetHeartbeatTimeout(quint32 ms);

  bool GetCamWidth(quint32* v);
  bool GetCamHeight(quint32* v);
  bool GetCamPixelFormat(quint32* v);
  bool SetCamPixelFormat(quint32 v);
  bool GetCamRoi(quint32* w, quint32* h, quint32* x, quint32* y);
  bool SetCamRoi(quint32 w, quint32 h, quint32 x, quint32 y);
  bool SetCamGamma(float v);
  bool GetCamGain(float* v);
  bool SetCamGain(float v);
  bool GetCamGainMinMax(float* lo, float* hi);
  bool GetCamGainAuto(qint32* v);
  bool SetCamGainAuto(qint32 v);
  bool GetCamBalanceRatio(quint32 selector, float* v);
  bool SetCamBalanceRatio(quint32 selector, float v);
  bool GetCamBalanceWhiteAuto(qint32* v);
  bool SetCamBalanceWhiteAuto(qint32 v);
  bool GetCamAcquisitionFrameRate(float* v);
  bool SetCamAcquisitionFrameRate(float v);
  bool GetCamExposureTimeControl(qint32* v);
  bool SetCamExposureTimeControl(qint32 v);
  bool GetCamExposureTimeMinMax(float* lo, float* hi);
  bool GetCamExposureTime(float* v);
  bool SetCamExposureTime(float v);

  bool StrmOpenSimple();
  bool StrmStart();
  bool StrmStop();
  bool StrmClose();
  // Copies the newest frame (image-size bytes, cut to `capacity`); false before the first.
  bool GetImage(uchar* destination, qint64 capacity);

  bool IsInitialized() const { return initialized_; }
  telisdk::Handle CameraHandle() const { return camera_; }
  telisdk::Handle StreamHandle() const { return stream_.load(); }
  quint32 CameraCount() const { return cameraCount_; }
  // Bytes per image as reported at the last open that gave a size; StrmClose does not reset it.
  quint32 ImageSize() const { return imageSize_; }
  // Index 0 to 2 of the newest complete frame, or -1 when there is none.
  int CurrentBuffer() const { return current_.load(); }
  const TeliCamThread& Reader() const { return reader_; }

  // The 37 entry points in binding order, with the message of a missing one.
  struct EntryPoint {
    const char* name;
    const char* missing;
  };
  static const std::array<EntryPoint, 37>& EntryPoints();

 private:
  // The thread needs the private event_ and ReadOne.
  friend class TeliCamThread;
  bool Bind();
  bool CameraCheck(const char* name, bool closedAlready = false) const;
  void StopReader();
  // The reader's step for one signalled frame.
  void ReadOne();

  bool initialized_ = false;
  QString libraryPath_;
  ka7::platform::DynamicLibrary library_;
  // From the last successful query; indexes must be below it.
  quint32 cameraCount_ = 0;
  // Zero means that no camera is open, and the guards in the methods rely on that.
  telisdk::Handle camera_ = 0;
  // Zero means no stream. Set by the open and close calls and read by the reader thread.
  std::atomic<telisdk::Handle> stream_{0};
  std::array<uint8_t, telisdk::kInformationBytes> information_{};
  // Owns the memory of all three images; buffers_ points into it and must be cleared whenever it
  // is released.
  std::unique_ptr<uint8_t[]> block_;
  std::array<uint8_t*, 3> buffers_{};
  quint32 imageSize_ = 0;
  // Written by the reader after a buffer is complete, so the index never names a frame still being
  // filled.
  std::atomic<int> current_{-1};
  TeliCamThread reader_;
  // Declared after reader_, so it is destroyed before it. The destructor must therefore stop the
  // thread itself and not leave that to member destruction.
  std::unique_ptr<ka7::platform::WakeEvent> event_;
  // Filled by Bind in the order of EntryPoints; the library must stay loaded while these addresses
  // are in use.
  std::array<void*, 37> functions_{};
};

// The front end's vendor-SDK back end over a wrapper (the process's one by default).
class TeliCamSdkBackEnd : public VendorSdkBackEnd {
 public:
  // Null selects the process-wide wrapper. A wrapper passed in is kept by reference and must
  // outlive this object.
  explicit TeliCamSdkBackEnd(TeliCamSDK* sdk = nullptr) : sdk_(sdk ? *sdk : TeliCamSDK::Instance()) {}

  bool IsInitialized() const override { return sdk_.IsInitialized(); }
  quint64 CameraHandle() const override { return sdk_.CameraHandle(); }
  quint64 StreamHandle() const override { return sdk_.StreamHandle(); }
  // Null until a stream is open, so signals can be connected after StrmOpenSimple has succeeded
  // and not earlier.
  StreamSignals* Stream() override { return sdk_.StreamHandle() ? &sdk_ : nullptr; }
  bool SysInitialize() override { return sdk_.SysInitialize(); }
  bool SysGetNumOfCameras(quint32* count) override;
  bool CamGetInformation(int index, CameraInfo* info) override;
  // The sign is tested before the cast, so -1 is refused here and does not reach the wrapper as
  // 4294967295.
  bool CamOpen(int index) override { return index >= 0 && sdk_.CamOpen(static_cast<quint32>(index)); }
  bool CamClose() override { return sdk_.CamClose(); }
  bool StrmOpenSimple() override { return sdk_.StrmOpenSimple(); }
  bool StrmStart() override { return sdk_.StrmStart(); }
  bool StrmStop() override { return sdk_.StrmStop(); }
  bool StrmClose() override { return sdk_.StrmClose(); }
  bool GetImage(uchar* destination, qint64 capacity) override { return sdk_.GetImage(destination, capacity); }
  bool GetCamWidth(quint32* v) override { return sdk_.GetCamWidth(v); }
  bool GetCamHeight(quint32* v) override { return sdk_.GetCamHeight(v); }
  bool GetCamRoi(quint32* w, quint32* h, quint32* x, quint32* y) override { return sdk_.GetCamRoi(w, h, x, y); }
  bool SetCamRoi(quint32 w, quint32 h, quint32 x, quint32 y) override { return sdk_.SetCamRoi(w, h, x, y); }
  bool GetCamPixelFormat(quint32* v) override { return sdk_.GetCamPixelFormat(v); }
  bool SetCamPixelFormat(quint32 v) override { return sdk_.SetCamPixelFormat(v); }
  bool GetCamAcquisitionFrameRate(float* v) override { return sdk_.GetCamAcquisitionFrameRate(v); }
  bool SetCamAcquisitionFrameRate(float v) override { return sdk_.SetCamAcquisitionFrameRate(v); }
  bool GetCamGain(float* v) override { return sdk_.GetCamGain(v); }
  bool SetCamGain(float v) override { return sdk_.SetCamGain(v); }
  bool GetCamGainAuto(quint32* v) override;
  bool SetCamGainAuto(int v) override { return sdk_.SetCamGainAuto(v); }
  bool GetCamGainMinMax(float* lo, float* hi) override { return sdk_.GetCamGainMinMax(lo, hi); }
  bool SetCamGamma(float v) override { return sdk_.SetCamGamma(v); }
  bool GetCamExposureTime(float* v) override { return sdk_.GetCamExposureTime(v); }
  bool SetCamExposureTime(float v) override { return sdk_.SetCamExposureTime(v); }
  bool GetCamExposureTimeMinMax(float* lo, float* hi) override { return sdk_.GetCamExposureTimeMinMax(lo, hi); }
  bool GetCamExposureTimeControl(quint32* v) override;
  bool SetCamExposureTimeControl(int v) override { return sdk_.SetCamExposureTimeControl(v); }
  bool GetCamBalanceRatio(int selector, float* v) override { return sdk_.GetCamBalanceRatio(selector, v); }
  bool SetCamBalanceRatio(int selector, float v) override { return sdk_.SetCamBalanceRatio(selector, v); }
  bool GetCamBalanceWhiteAuto(quint32* v) override;
  bool SetCamBalanceWhiteAuto(int v) override { return sdk_.SetCamBalanceWhiteAuto(v); }

 private:
  TeliCamSDK& sdk_;
};
