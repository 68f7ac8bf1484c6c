#pragma once
// The two back ends as the camera front end sees them. The own GigE Vision
// client forwards to GigECamApi; the vendor SDK's stand-in reports that no SDK
// camera is present until the SDK wrapper exists. Tests put scripted back ends
// behind the same interfaces.
#include <QString>
#include <functional>

#include "CameraTypes.h"
#include "GigECamApi.h"
#include "StreamDataController.h"

class OwnClientBackEnd {
 public:
  virtual ~OwnClientBackEnd() = default;

  virtual bool IsCameraOpen() const { return GigECamApi::_is_camera_open; }
  virtual bool IsStreaming() const { return GigECamApi::_is_streaming; }

  virtual CAM_API_STATUS Sys_Initialize() { return GigECamApi::Sys_Initialize(); }
  virtual CAM_API_STATUS Sys_GetNumOfCameras(quint8* count) { return GigECamApi::Sys_GetNumOfCameras(count); }
  virtual CAM_API_STATUS Cam_GetInformation(int index, CameraInfo* info) {
    return GigECamApi::Cam_GetInformation(index, info);
  }
  virtual CAM_API_STATUS CamOpen(int index) { return GigECamApi::CamOpen(index); }
  virtual CAM_API_STATUS CamClose(int index) { return GigECamApi::CamClose(index); }
  virtual CAM_API_STATUS CamSetHeartbeat(int disable) { return GigECamApi::CamSetHeartbeat(disable); }
  // The control channel privilege the camera reports (2: ours); failing when
  // the camera does not answer.
  virtual CAM_API_STATUS CamGetAccessPrivilege(quint32* privilege) {
    return GigECamApi::CamGetAccessPrivilege(privilege);
  }
  // Lets a camera that has gone go, without a word to it.
  virtual void CamDrop() { GigECamApi::CamDrop(); }
  // The last open took the stored copy of the description, not the camera's.
  virtual bool DescriptionFromStoredCopy() const { return GigECamApi::DescriptionFromStoredCopy(); }
  // The next open reads the description from the camera.
  virtual void ReadDescriptionFromCamera() { GigECamApi::SetDescriptionFromCamera(true); }
  // Runs an open (CamOpen and the register steps after it) on a thread of
  // its own while the calling thread waits; within it, OpenCancelled says
  // that the user cancelled it.
  virtual bool RunOpen(const std::function<bool()>& work) { return GigECamApi::RunOpen(work); }
  virtual bool OpenCancelled() const { return GigECamApi::OpenCancelled(); }

  virtual CAM_API_STATUS StrmOpen(int index, QObject* parent) { return GigECamApi::StrmOpen(index, parent); }
  virtual CAM_API_STATUS StrmStart() { return GigECamApi::StrmStart(); }
  virtual CAM_API_STATUS StrmStop() { return GigECamApi::StrmStop(); }
  virtual CAM_API_STATUS StrmClose() { return GigECamApi::StrmClose(); }
  virtual CAM_API_STATUS GetImage(uchar* destination, ushort frame_index, qint64 capacity) {
    return GigECamApi::GetImage(destination, frame_index, capacity);
  }
  // The frame handed over instead of copied; kNoHandOver: copy it with GetImage.
  virtual CAM_API_STATUS TakeImage(ushort frame_index, PixelRef* frame) {
    return GigECamApi::TakeImage(frame_index, frame);
  }
  // The stream's signals while a stream controller exists, else null.
  virtual StreamSignals* Stream() { return GigECamApi::StreamController(); }

  virtual CAM_API_STATUS GetCamWidth(quint32* v) { return GigECamApi::GetCamWidth(v); }
  virtual CAM_API_STATUS GetCamHeight(quint32* v) { return GigECamApi::GetCamHeight(v); }
  virtual CAM_API_STATUS GetCamRoi(quint32* w, quint32* h, quint32* x, quint32* y) {
    return GigECamApi::GetCamRoi(w, h, x, y);
  }
  virtual CAM_API_STATUS SetCamRoi(quint32 w, quint32 h, quint32 x, quint32 y) {
    return GigECamApi::SetCamRoi(w, h, x, y);
  }
  virtual CAM_API_STATUS GetCamPixelFormat(quint32* v) { return GigECamApi::GetCamPixelFormat(v); }
  virtual CAM_API_STATUS SetCamPixelFormat(quint32 v) { return GigECamApi::SetCamPixelFormat(v); }
  virtual CAM_API_STATUS GetCamAcquisitionFrameRate(float* v) { return GigECamApi::GetCamAcquisitionFrameRate(v); }
  virtual CAM_API_STATUS SetCamAcquisitionFrameRate(float v) { return GigECamApi::SetCamAcquisitionFrameRate(v); }
  virtual CAM_API_STATUS GetCamFirmwareVersion(QString* v) { return GigECamApi::GetCamFirmwareVersion(v); }
  virtual CAM_API_STATUS GetCamGain(float* v) { return GigECamApi::GetCamGain(v); }
  virtual CAM_API_STATUS SetCamGain(float v) { return GigECamApi::SetCamGain(v); }
  virtual CAM_API_STATUS GetCamGainAuto(quint32* v) { return GigECamApi::GetCamGainAuto(v); }
  virtual CAM_API_STATUS SetCamGainAuto(int v) { return GigECamApi::SetCamGainAuto(v); }
  virtual CAM_API_STATUS GetCamGainMinMax(float* lo, float* hi) { return GigECamApi::GetCamGainMinMax(lo, hi); }
  virtual CAM_API_STATUS SetCamGamma(float v) { return GigECamApi::SetCamGamma(v); }
  virtual CAM_API_STATUS GetCamExposureTime(float* v) { return GigECamApi::GetCamExposureTime(v); }
  virtual CAM_API_STATUS SetCamExposureTime(float v) { return GigECamApi::SetCamExposureTime(v); }
  virtual CAM_API_STATUS GetCamExposureTimeMinMax(float* lo, float* hi) {
    return GigECamApi::GetCamExposureTimeMinMax(lo, hi);
  }
  virtual CAM_API_STATUS GetCamExposureTimeControl(quint32* v) { return GigECamApi::GetCamExposureTimeControl(v); }
  virtual CAM_API_STATUS SetCamExposureTimeControl(int v) { return GigECamApi::SetCamExposureTimeControl(v); }
  virtual CAM_API_STATUS GetCamBalanceRatio(int selector, float* v) {
    return GigECamApi::GetCamBalanceRatio(selector, v);
  }
  virtual CAM_API_STATUS SetCamBalanceRatio(int selector, float v) {
    return GigECamApi::SetCamBalanceRatio(selector, v);
  }
  virtual CAM_API_STATUS GetCamBalanceWhiteAuto(quint32* v) { return GigECamApi::GetCamBalanceWhiteAuto(v); }
  virtual CAM_API_STATUS SetCamBalanceWhiteAuto(int v) { return GigECamApi::SetCamBalanceWhiteAuto(v); }
};

// The vendor SDK as the front end uses it; every operation answers true on
// success. This base is the SDK that is not there: nothing initialises, no
// camera is found, every handle is 0.
class VendorSdkBackEnd {
 public:
  virtual ~VendorSdkBackEnd() = default;

  virtual bool IsInitialized() const { return false; }
  virtual quint64 CameraHandle() const { return 0; }
  virtual quint64 StreamHandle() const { return 0; }
  // The signal source of the SDK's frames while its stream runs, else null.
  virtual StreamSignals* Stream() { return nullptr; }

  virtual bool SysInitialize() { return false; }
  virtual bool SysGetNumOfCameras(quint32* count) {
    if (count) *count = 0;
    return false;
  }
  // Fills the entry from the SDK's information record (GigE Vision version 0).
  virtual bool CamGetInformation(int index, CameraInfo* info) { return false; }
  virtual bool CamOpen(int index) { return false; }
  virtual bool CamClose() { return false; }

  virtual bool StrmOpenSimple() { return false; }
  virtual bool StrmStart() { return false; }
  virtual bool StrmStop() { return false; }
  virtual bool StrmClose() { return false; }
  virtual bool GetImage(uchar* destination, qint64 capacity) { return false; }

  virtual bool GetCamWidth(quint32* v) { return false; }
  virtual bool GetCamHeight(quint32* v) { return false; }
  virtual bool GetCamRoi(quint32* w, quint32* h, quint32* x, quint32* y) { return false; }
  virtual bool SetCamRoi(quint32 w, quint32 h, quint32 x, quint32 y) { return false; }
  virtual bool GetCamPixelFormat(quint32* v) { return false; }
  virtual bool SetCamPixelFormat(quint32 v) { return false; }
  virtual bool GetCamAcquisitionFrameRate(float* v) { return false; }
  virtual bool SetCamAcquisitionFrameRate(float v) { return false; }
  virtual bool GetCamGain(float* v) { return false; }
  virtual bool SetCamGain(float v) { return false; }
  virtual bool GetCamGainAuto(quint32* v) { return false; }
  virtual bool SetCamGainAuto(int v) { return false; }
  virtual bool GetCamGainMinMax(float* lo, float* hi) { return false; }
  virtual bool SetCamGamma(float v) { return false; }
  virtual bool GetCamExposureTime(float* v) { return false; }
  virtual bool SetCamExposureTime(float v) { return false; }
  virtual bool GetCamExposureTimeMinMax(float* lo, float* hi) { return false; }
  virtual bool GetCamExposureTimeControl(quint32* v) { return false; }
  virtual bool SetCamExposureTimeControl(int v) { return false; }
  virtual bool GetCamBalanceRatio(int selector, float* v) { return false; }
  virtual bool SetCamBalanceRatio(int selector, float v) { return false; }
  virtual bool GetCamBalanceWhiteAuto(quint32* v) { return false; }
  virtual bool SetCamBalanceWhiteAuto(int v) { return false; }
};
