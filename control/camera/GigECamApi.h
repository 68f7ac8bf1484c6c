#pragma once
// The program's own camera API for its GigE Vision assist camera, shaped like
// the vendor SDK the front end can use instead: find cameras, open and close
// one under control privilege, get and set features by register name. Static
// operations over static state; called from the front end's (GUI) thread.
#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>

#include "CameraTypes.h"

class QObject;
class UdpSocketWithHB;

class GigECamApi {
 public:
  // Results besides 0 and -1.
  static constexpr CAM_API_STATUS kNoCamerasFound = 1;
  static constexpr CAM_API_STATUS kBadCameraIndex = 6;
  static constexpr CAM_API_STATUS kRegisterCheckFailed = 256;
  static constexpr CAM_API_STATUS kNoDescription = 257;

  static constexpr int kMaxCameras = 16;
  // A failing register step of open is tried this many times.
  static constexpr int kStepTries = 3;
  // A description piece that cannot be read is asked for at most this often.
  static constexpr int kPieceTries = 3;
  // Discovery answers taken in one search, also from a camera that floods.
  static constexpr int kMaxDiscoveryAnswers = 256;

  static constexpr CAM_PIXEL_FORMAT_TYPE kBayerRG8 = 0x01080009;
  static constexpr CAM_PIXEL_FORMAT_TYPE kRGB8 = 0x02180014;
  static bool IsKnownPixelFormat(uint32_t code);

  static CAM_API_STATUS Sys_Initialize(QObject* parent = nullptr);
  // Ends the socket and heartbeat threads (the camera, if open, is left as is).
  static void Sys_Terminate();
  static CAM_API_STATUS Sys_GetNumOfCameras(quint8* count);
  static CAM_API_STATUS Cam_GetInformation(int cam_index, CameraInfo* info);
  static CAM_API_STATUS CamOpen(int cam_index);
  static CAM_API_STATUS CamClose(int cam_index);
  static CAM_API_STATUS CamSetHeartbeat(int disable);
  static CAM_API_STATUS CamGetHeartbeat(quint32* disabled);
  // The control channel privilege register's low byte (2: control, 0: open).
  static CAM_API_STATUS CamGetAccessPrivilege(quint32* privilege);

  static CAM_API_STATUS GetCamWidth(quint32* width);
  static CAM_API_STATUS GetCamHeight(quint32* height);
  static CAM_API_STATUS GetCamRoi(quint32* width, quint32* height, quint32* x, quint32* y);
  static CAM_API_STATUS SetCamRoi(quint32 width, quint32 height, quint32 x, quint32 y);
  static CAM_API_STATUS GetCamPixelFormat(quint32* format);
  static CAM_API_STATUS SetCamPixelFormat(quint32 format);
  static CAM_API_STATUS GetCamGain(float* gain);
  static CAM_API_STATUS SetCamGain(float gain);
  static CAM_API_STATUS GetCamGainAuto(quint32* mode);
  static CAM_API_STATUS SetCamGainAuto(int mode);
  static CAM_API_STATUS GetCamGainMinMax(float* min, float* max);
  static CAM_API_STATUS SetCamGamma(float gamma);
  static CAM_API_STATUS GetCamExposureTime(float* us);
  static CAM_API_STATUS SetCamExposureTime(float us);
  static CAM_API_STATUS GetCamExposureTimeMinMax(float* min, float* max);
  static CAM_API_STATUS GetCamExposureTimeControl(quint32* mode);
  static CAM_API_STATUS SetCamExposureTimeControl(int mode);
  static CAM_API_STATUS GetCamBalanceRatio(int selector, float* ratio);
  static CAM_API_STATUS SetCamBalanceRatio(int selector, float ratio);
  static CAM_API_STATUS GetCamBalanceWhiteAuto(quint32* mode);
  static CAM_API_STATUS SetCamBalanceWhiteAuto(int mode);
  static CAM_API_STATUS GetCamAcquisitionFrameRate(float* rate);
  static CAM_API_STATUS SetCamAcquisitionFrameRate(float rate);
  static CAM_API_STATUS GetCamFirmwareVersion(QString* version);
  static CAM_API_STATUS GetVersion(float* version);
  static CAM_API_STATUS SetSCDA(const quint8 address[4]);

  // Description steps of open, public for the stream side and tests.
  static bool GetXml();
  static bool ParseXml();
  static bool DownloadGenICamFile();
  static QByteArray ZipUncompress(const QByteArray& bytes);
  static QString DescriptionPath();

  // The control channel; null before Sys_Initialize. The stream side uses it.
  static UdpSocketWithHB* Socket() { return _udp_socket.load(); }

  // Read without a lock by the heartbeat, receiver and assembler threads.
  static inline std::atomic<bool> _is_camera_open{false};
  static inline std::atomic<int> _active_cam_index{-1};

 private:
  static inline std::atomic<UdpSocketWithHB*> _udp_socket{nullptr};
  static inline std::array<CameraInfo, kMaxCameras> cameras_{};
  static inline int _device_count = 0;
  static inline QString descriptionPath_;
  static inline QString descriptionFile_;
  static inline uint32_t descriptionAddress_ = 0;
  static inline int16_t descriptionLength_ = 0;
};
