#pragma once
// The program's own camera API for its GigE Vision assist camera, shaped like
// the vendor SDK the front end can use instead: find cameras, open and close
// one under control privilege, get and set features by register name. Static
// operations over static state; called from the front end's (GUI) thread,
// but for an open, which runs on a thread of its own while that thread waits.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "CameraTypes.h"
#include "RegisterDescription.h"
#include "StreamBuffers.h"

class QObject;
class StreamDataController;
class UdpSocket;
class UdpSocketWithHB;

class GigECamApi {
 public:
  // Results besides 0 and -1.
  static constexpr CAM_API_STATUS kNoCamerasFound = 1;
  static constexpr CAM_API_STATUS kBadCameraIndex = 6;
  static constexpr CAM_API_STATUS kStreamBuffersNotSet = 7;
  static constexpr CAM_API_STATUS kStreamingStopped = 8;
  static constexpr CAM_API_STATUS kNoFrameYet = 9;
  static constexpr CAM_API_STATUS kFrameTimeout = 17;
  // TakeImage of a back end that hands no frame over: copy it with GetImage.
  static constexpr CAM_API_STATUS kNoHandOver = 18;
  static constexpr CAM_API_STATUS kRegisterCheckFailed = 256;
  static constexpr CAM_API_STATUS kNoDescription = 257;
  // The camera did not grant control access: another application holds it.
  static constexpr CAM_API_STATUS kNoControlAccess = 258;
  // The open camera's description gives no register for the feature: the
  // camera does not have it (or not in a form the program can use).
  static constexpr CAM_API_STATUS kNoSuchFeature = 259;
  // The user cancelled the open while it was under way.
  static constexpr CAM_API_STATUS kOpenCancelled = 260;
  // The camera was opened, but a register step of the front end's open
  // failed: the open was undone and the camera let go.
  static constexpr CAM_API_STATUS kOpenStepFailed = 261;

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
  // The camera has gone (it answers no more, or no longer to us): its
  // stream and the camera are let go here without a word to it, as no
  // answer would come. The next use opens it again.
  static void CamDrop();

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

  // ---- stream channel ----
  // A GetImage that finds no assembled frame counts; past this many it answers 8.
  static constexpr uint32_t kMaxEmptyFetches = 20;
  // Copies of the same frame GetImage looks at before it gives up.
  static constexpr int kSameFrameTries = 3000;
  // How long StrmOpen waits for the receiver thread to bind the stream socket.
  static constexpr int kSocketWaitMs = 2000;

  // Points the camera's stream channel at this host: `port` null (the front
  // end's case) makes a stream socket on the receiver thread; a given non-zero
  // port is written instead and no socket is made.
  static CAM_API_STATUS StrmOpen(int cam_index, QObject* parent, ushort* port = nullptr);
  static CAM_API_STATUS StrmStart();
  static CAM_API_STATUS StrmStop();
  static CAM_API_STATUS StrmClose();
  // Copies the newest assembled frame to `destination`, at most `capacity` bytes.
  static CAM_API_STATUS GetImage(uchar* destination, ushort frame_index, qint64 capacity);
  static CAM_API_STATUS GetLatestFrame(uchar* destination, qint64 capacity, ushort* frame_number);
  // GetImage without the copy: `frame` takes a reference to the newest
  // assembled frame's block, to be read only and let go when done. The stream
  // does not write into a block while anyone holds it.
  static CAM_API_STATUS TakeImage(ushort frame_index, PixelRef* frame);
  static CAM_API_STATUS TakeLatestFrame(PixelRef* frame, ushort* frame_number);
  static CAM_API_STATUS RefleshFrameBuffer();
  static StreamDataController* StreamController();
  static UdpSocket* StreamSocket() { return _stream_socket.load(); }

  // The host's IPv4 addresses the stream may go to: running, non-loopback
  // interfaces by default; tests name their own.
  struct HostAddress {
    quint32 address = 0;  // first octet in the most significant byte
    quint32 netmask = 0;
  };
  using HostAddressSource = std::function<QList<HostAddress>()>;
  static void SetHostAddressSource(HostAddressSource source);

  // Read without a lock by the receiver and assembler threads.
  static inline std::atomic<bool> _is_streaming{false};
  static inline std::atomic<quint16> _last_frame_id{65535};
  static inline std::atomic<quint32> error_count{0};

  // Description steps of open, public for the stream side and tests. GetXml
  // finds the description (the stored copy, else the camera's) and reads it
  // once, as ReadDescription does; only a usable one is kept. ParseXml
  // enters what GetXml read into the register table.
  static bool GetXml();
  static bool ParseXml();
  static bool DownloadGenICamFile();
  static QByteArray ZipUncompress(const QByteArray& bytes);
  // The description in use; empty when the last open found none usable.
  static QString DescriptionPath();
  // The open took the stored copy rather than the camera's description.
  static bool DescriptionFromStoredCopy() { return descriptionFromStore_; }
  // An open's camera transactions (its description, control, heartbeat and
  // whatever the caller sets before the camera counts as opened: `work`) run
  // on a thread of their own while the opening thread waits through the
  // waiter; within that work a further RunOpen runs in place. CamOpen runs
  // itself so; the front end runs CamOpen and its register steps as one.
  // Returns what `work` returned.
  static bool RunOpen(const std::function<bool()>& work);
  // How the opening thread waits while an open runs: called with a test that
  // says whether the open is done, it returns once it is, or earlier to give
  // the wait up (the open is then cancelled). The main window's keeps its
  // window painting and taking taps meanwhile. Unset: a plain wait.
  using Waiter = std::function<void(const std::function<bool()>& done)>;
  static void SetWaiter(Waiter waiter);
  // Ends the open under way (the user's Cancel, or the program's end): it
  // fails with kOpenCancelled after its current transaction; nothing is
  // stored and no stored copy removed for it, and a camera whose control it
  // took is let go again. From any thread; nothing happens when no open runs.
  static void CancelOpen();
  // An open runs (RunOpen has not returned).
  static bool OpenUnderWay() { return underWay_.load(); }
  // Within an open's work: it was cancelled, and is to end at its next step.
  static bool OpenCancelled() { return cancel_.load(); }
  // The file beside a stored description that holds the digest of the text
  // that passed the reading: an unchanged copy is taken without the checks
  // again (a changed one, or one without it, is checked again).
  static QString CheckedMarkerPath(const QString& descriptionPath);
  // Whether the description read last gave a register of this name; true
  // for every name before a description was read.
  static bool HasRegister(const QString& name);
  // The value a command register of that name is written with: the one its
  // standard command gives, else 1.
  static quint32 CommandValue(const QString& name);
  // The next open reads the description from the camera even when a stored
  // copy is there (the description export must not report a stale file).
  // An open that reaches the description clears it.
  static void SetDescriptionFromCamera(bool fromCamera) { descriptionFromCamera_ = fromCamera; }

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
  static inline bool descriptionFromCamera_ = false;
  static inline bool descriptionFromStore_ = false;
  // What GetXml read, for ParseXml to enter.
  static inline DescribedRegisters read_;
  // The last description read, by a digest of its text: a text read once is
  // not read again.
  static inline QByteArray readDigest_;
  static inline DescribedRegisters readBefore_;
  static inline Waiter waiter_;
  static inline std::atomic<bool> underWay_{false};
  static inline std::atomic<bool> cancel_{false};
  // CamOpen's work, on the open's thread.
  static CAM_API_STATUS OpenOnItsThread(UdpSocketWithHB* socket, int cam_index);
  // GetXml's work: the location, then the stored copy or the camera's.
  static bool FetchDescription();
  // Reads a description's text (its digest given), unless read before in
  // this run; `checked`: it passed the reading before (its digest is in the
  // marker), so only what it gives is taken.
  static bool ReadText(const QByteArray& xml, const QByteArray& digest, bool checked, DescribedRegisters* out,
                       QString* why);
  static bool MarkerHolds(const QString& descriptionPath, const QByteArray& digest);
  static void WriteMarker(const QString& descriptionPath, const QByteArray& digest);
  static inline QString descriptionFile_;
  static inline uint32_t descriptionAddress_ = 0;
  static inline int16_t descriptionLength_ = 0;
  // What the description read last gave (ParseXml); written by an open's
  // work only, while nothing else uses the camera.
  static inline bool described_ = false;
  static inline QSet<QString> registerNames_;
  static inline QHash<QString, quint32> commandValues_;
  static inline bool hasRegisterCheck_ = true;
  static inline QPointer<StreamDataController> _stream_data_controller;
  // The camera was let go (CamDrop) while it streamed: the next open stops
  // what it may still be sending.
  static inline bool droppedStreaming_ = false;
  static void SettleDroppedStream();
  static inline std::atomic<UdpSocket*> _stream_socket{nullptr};
};

// Runs a register step of open up to GigECamApi::kStepTries times, until it
// succeeds; a register the camera does not have is not asked for again.
template <typename Step>
CAM_API_STATUS Tried(Step step) {
  CAM_API_STATUS status = -1;
  for (int i = 0; i < GigECamApi::kStepTries; ++i) {
    status = step();
    if (status == 0 || status == GigECamApi::kNoSuchFeature) break;
  }
  return status;
}
