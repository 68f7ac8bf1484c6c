// The stream side of the camera API: open, start, stop and close the camera's
// stream channel, size the stream buffers, and copy out assembled frames.
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "AppConfig.h"
#include "CamLog.h"
#include "GigECamApi.h"
#include "StreamDataController.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"

namespace {

// WithLatestFrame sleeps this long before it answers kNoFrameYet, which paces a caller that polls
// an empty stream. FetchImage gives up once more than kMaxEmptyFetches (20) such answers are
// counted, so after 21 of them, about 2.1 seconds of sleeping.
constexpr int kNoFrameSleepMs = 100;
// Number of the frame handed out last since the stream start; -1 none yet.
std::atomic<int> g_lastHandedNumber{-1};
// The longest RefleshFrameBuffer waits for readers to leave the buffers before it gives up with
// -1.
constexpr int kBufferLockWaitMs = 2000;

// Guards Source(). Both are function statics, made at first use, so a source can be set however
// early in the program's start.
QMutex& SourceMutex() {
  static QMutex mutex;
  return mutex;
}

// The source named by SetHostAddressSource; while it is empty, HostAddresses asks the system
// instead.
GigECamApi::HostAddressSource& Source() {
  static GigECamApi::HostAddressSource source;
  return source;
}

// Gives one entry for each IPv4 address, so an interface with several addresses appears several
// times. toIPv4Address puts the first octet in the most significant byte, as FromBytes does, so
// the numbers can be masked and compared directly.
QList<GigECamApi::HostAddress> SystemHostAddresses() {
  QList<GigECamApi::HostAddress> list;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto flags = i.flags();
    if (!flags.testFlag(QNetworkInterface::IsRunning) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
    for (const QNetworkAddressEntry& e : i.addressEntries()) {
      if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
      list.append({e.ip().toIPv4Address(), e.netmask().toIPv4Address()});
    }
  }
  return list;
}

// The source runs with the mutex held, and the mutex is not recursive: a source must not itself
// call SetHostAddressSource.
QList<GigECamApi::HostAddress> HostAddresses() {
  QMutexLocker lock(&SourceMutex());
  return Source() ? Source()() : SystemHostAddresses();
}

QString Dotted(quint32 a) {
  return QString::asprintf("%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

// The reverse of Dotted's order: {192, 168, 1, 5} becomes 0xC0A80105. Each byte is widened before
// its shift, because a first octet of 128 or more shifted by 24 would not fit a signed int.
quint32 FromBytes(const uint8_t b[4]) {
  return (quint32{b[0]} << 24) | (quint32{b[1]} << 16) | (quint32{b[2]} << 8) | quint32{b[3]};
}

}  // namespace

// An empty source brings the system's interfaces back. A change counts from the next search
// attempt of StrmOpen, as each attempt asks for the list anew.
void GigECamApi::SetHostAddressSource(HostAddressSource source) {
  QMutexLocker lock(&SourceMutex());
  Source() = std::move(source);
}

// Null until StrmOpen has made a controller and again after StrmClose. Being a QPointer, it also
// turns null when the controller's parent deletes it.
StreamDataController* GigECamApi::StreamController() { return _stream_data_controller.data(); }

// Needs the camera of this index to be the active one. It makes or reuses the controller, binds
// the socket, looks for the host address on the camera's subnet, then writes address, message port
// and stream port to the camera. A failed write is undone through StrmClose, and every failure
// answers -1.
CAM_API_STATUS GigECamApi::StrmOpen(int cam_index, QObject* parent, ushort* port) {
  camlog::Write(QStringLiteral("[[CCC]] StrmOpen  IN"));
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error !_udp_socket"));
    return -1;
  }
  // The sign is tested as well as equality, because _active_cam_index starts at -1 and a cam_index
  // of -1 would match it and then index cameras_.
  if (cam_index != _active_cam_index || cam_index < 0 || cam_index >= kMaxCameras) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error _active_cam_index != cam_index"));
    return -1;
  }
  if (!_stream_data_controller) {
    if (!parent || parent->thread() == QThread::currentThread()) {
      _stream_data_controller = new StreamDataController(parent);
    } else {
      // Opened off the parent's thread (the front end's start runs on a
      // thread of its own): no child is added to an object another thread
      // uses. It belongs with the parent's thread, and is deleted by
      // StrmClose, CamDrop or Sys_Terminate as ever.
      auto* controller = new StreamDataController(nullptr);
      // Qt moves only an object without a parent, and only from the thread it lives in now, hence
      // the null parent above and the move before the controller is published.
      controller->moveToThread(parent->thread());
      _stream_data_controller = controller;
    }
  }
  StreamDataController* controller = _stream_data_controller.data();
  if (!controller) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error !_stream_data_controller"));
    return -1;
  }
  // The socket is bound before its port is written to the camera.
  if (!port) controller->OpenSocket(&_stream_socket, kSocketWaitMs);

  const CameraInfo& camera = cameras_[cam_index];
  const quint32 cameraIp = FromBytes(camera.currentIp);
  const quint32 cameraMask = FromBytes(camera.subnetMask);
  // Must be at least 1: with 0 the loop below does not run and the open fails as if no address had
  // been found.
  const int tries = g_appConfig.testSearchIpv4AdrRetry;
  quint32 host = 0;
  bool found = false;
  // The addresses are read again on each attempt, so an interface that comes up during the retries
  // is still found.
  for (int attempt = 1; attempt <= tries && !found; ++attempt) {
    for (const HostAddress& entry : HostAddresses()) {
      if (camlog::DetailOn())
        camlog::Detail(camlog::Format("[[CCC]] StrmOpen  host%s, subnet=%s", qPrintable(Dotted(entry.address)),
                                      qPrintable(Dotted(entry.netmask))));
      // A camera that reports no subnet mask is on the host network whose
      // own mask takes in its address.
      const quint32 mask = cameraMask != 0 ? cameraMask : entry.netmask;
      if (entry.netmask == mask && mask != 0 && (entry.address & mask) == (cameraIp & mask)) {
        host = entry.address;
        found = true;
        break;
      }
    }
    // Leaves before the retry message and the pause, so the last attempt costs no needless wait.
    if (found || attempt == tries) break;
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen Get ipv4address  Retry[%1/%2]...").arg(attempt).arg(tries));
    if (g_appConfig.testSearchIpv4AdrInterval > 0) QThread::msleep(g_appConfig.testSearchIpv4AdrInterval);
  }
  if (!found) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error !ipv4address"));
    return -1;
  }
  const quint8 hostBytes[4] = {static_cast<quint8>(host >> 24), static_cast<quint8>(host >> 16),
                               static_cast<quint8>(host >> 8), static_cast<quint8>(host)};
  if (camlog::DetailOn())
    camlog::Detail(camlog::Format("[[CCC]] StrmOpen SetSCDA : %d.%d.%d.%d", hostBytes[0], hostBytes[1],
                                  hostBytes[2], hostBytes[3]));

  // Later steps still run after a failure, so the log names each one that failed, and the undo
  // below happens once for all of them.
  bool failed = false;
  if (SetSCDA(hostBytes) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error SetSCDA"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmOpen() Setting GevSCDA is failed."));
    failed = true;
  }
  // These signals return values, which in Qt works only over direct or blocking connections, so
  // each request is finished when its line is. The control socket's own port is what the camera
  // gets as its message port below.
  const ushort controlPort = emit socket->GetReceivePort();
  QByteArray destination;
  // The address is read back for the log only: failing here does not fail the open. The size is
  // tested before four bytes are indexed.
  if (emit socket->GetRegA(QStringLiteral("GevSCDAReg"), &destination) != 0 || destination.size() < 4) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error GetSCDA"));
  } else if (camlog::DetailOn()) {
    const auto* b = reinterpret_cast<const uint8_t*>(destination.constData());
    camlog::Detail(camlog::Format("GigECamApi::StrmOpen() Stream Channel Destination : %d.%d.%d.%d:%d", b[0], b[1],
                                  b[2], b[3], controlPort));
  }
  if (emit socket->SetRegI16(QStringLiteral("GevMCPHostPortReg"), controlPort) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error SetMCPHostPort"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmOpen() Setting GevMCPHostPort is failed."));
    failed = true;
  }
  // A given port of 0 counts as none and falls back to the controller's receive port. If that is 0
  // too, nothing is written and the open fails.
  const ushort streamPort = (port && *port != 0) ? *port : controller->ReceivePort();
  // Port 0 would stop the camera's stream rather than point it here.
  const CAM_API_STATUS portStatus =
      streamPort == 0 ? -1 : Tried([&] { return emit socket->SetRegI16(QStringLiteral("GevSCPHostPortReg"), streamPort); });
  if (portStatus != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error SetSCPHostPort"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmOpen() Setting GevSCPHostPortReg is failed."));
    failed = true;
  }
  quint16 readBack = 0;
  if (emit socket->GetRegI16(QStringLiteral("GevSCPHostPortReg"), &readBack, 2) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen  error GetSCPHostPort"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmOpen() Getting GevSCPHostPortReg is failed."));
  }
  if (failed) {
    // This deletes the controller, so the local pointer must not be used past this point. The
    // result of the undo is not passed on; the caller gets -1 either way.
    StrmClose();
    camlog::Write(QStringLiteral("[[CCC]] StrmOpen Error!"));
    return -1;
  }
  if (!port) {
    quint16 sourcePort = 0;
    // Without the camera's source port there is nothing to aim the opening
    // datagram at; the stream is still taken from the camera's address only.
    if (emit socket->GetRegI16(QStringLiteral("GevSCSPReg"), &sourcePort, 2) != 0) sourcePort = 0;
    // The signal carries a pointer, so the address is first put into the controller's storage and
    // that is what gets passed, not a pointer into the camera table.
    std::copy(std::begin(camera.currentIp), std::end(camera.currentIp), controller->SourceAddress());
    emit controller->SetStreamSource(controller->SourceAddress(), sourcePort);
  }
  camlog::Write(QStringLiteral("[[CCC]] StrmOpen OUT"));
  return 0;
}

// The order matters: streaming flags and counters first, then the register check, then buffers
// that fit the camera's present settings, and the start command last, so the receiving side is
// ready when the first packets arrive.
CAM_API_STATUS GigECamApi::StrmStart() {
  camlog::Write(QStringLiteral("[[CCC]] StrmStart IN"));
  StreamDataController* controller = _stream_data_controller.data();
  if (!controller) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStart  !_stream_data_controller"));
    return -1;
  }
  // Every failure past this point leaves through here, so that neither the controller nor
  // FetchImage goes on believing a stream is running.
  const auto fail = [controller](CAM_API_STATUS status) {
    emit controller->SetIsStreamingOff();
    _is_streaming = false;
    return status;
  };
  emit controller->SetIsStreamingOn();
  _is_streaming = true;
  // 65535 is also the value held before any stream and stands for no frame handed out yet. Without
  // these resets, the last stream's numbers and empty fetches would count against the new one.
  _last_frame_id = 65535;
  g_lastHandedNumber = -1;
  error_count = 0;

  UdpSocketWithHB* socket = _udp_socket;
  bool valid = false;
  int failedTries = 0;
  // A camera whose description names no register check has none: there is
  // nothing to ask, and no vendor's address to ask it at.
  if (socket && !hasRegisterCheck_) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStart  no register check on this camera: taken as passed"));
    valid = true;
  }
  const quint32 check = CommandValue(QStringLiteral("DeviceRegistersCheckReg"));
  // Three ways out of a pass: the valid register reads non-zero and the write succeeded, which
  // passes; it reads 0, the camera's own refusal, which is not retried; or a transaction failed,
  // which counts as a failed try. A failed write followed by a non-zero read is therefore tried
  // again, as that value may not belong to this check.
  for (int i = 0; i < kStepTries && socket && !valid; ++i) {
    bool ok = true;
    if (emit socket->SetRegI32(QStringLiteral("DeviceRegistersCheckReg"), check, 0) != 0) {
      camlog::Debug(QStringLiteral("DeviceRegistersCheckReg Failed."));
      ok = false;
    }
    quint32 value = 0;
    if (emit socket->GetRegI32(QStringLiteral("DeviceRegistersValidReg"), &value, 0) != 0) {
      camlog::Debug(QStringLiteral("DeviceRegistersValidReg Failed."));
      ok = false;
    } else if (value == 0) {
      camlog::Debug(QStringLiteral("Device Registers Check: Failure."));
      break;
    } else if (ok) {
      valid = true;
      break;
    }
    ++failedTries;
  }
  // Logged only when the registers could not be asked; a camera that answered 0 was logged in the
  // loop.
  if (failedTries >= kStepTries || !socket) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStart  error Get_DeviceRegistersCheck"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmStart() Device Registers Check is failed."));
  }
  if (!valid) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStart  pDeviceRegistersCheck == 0"));
    return fail(kRegisterCheckFailed);
  }
  // Port 0 means no stream socket here, as when the caller gave a port of its own: then there are
  // no frames to assemble and no buffers to size.
  if (controller->ReceivePort() != 0) {
    const CAM_API_STATUS status = RefleshFrameBuffer();
    if (status != 0) {
      camlog::Write(QStringLiteral("[[CCC]] StrmStart  error RefleshFrameBuffer"));
      return fail(status);
    }
    emit controller->HandleStreaming();
  }
  // With this setting the command is not sent, yet the call succeeds and the streaming flags stay
  // on.
  if (g_appConfig.testStreamStartStopSkip) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStart OUT"));
    return 0;
  }
  const quint32 start = CommandValue(QStringLiteral("AcquisitionStartReg"));
  if (Tried([&] { return emit socket->SetRegI32(QStringLiteral("AcquisitionStartReg"), start, 0); }) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStart  SetAcquisitionStart Error!"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmStart() Setting AcquisitionStart is failed."));
    return fail(-1);
  }
  camlog::Write(QStringLiteral("[[CCC]] StrmStart OUT"));
  return 0;
}

// The flags go off before the camera is told, so FetchImage answers kStreamingStopped even if the
// stop command then fails. The controller and its buffers stay for another StrmStart; StrmClose is
// what removes them.
CAM_API_STATUS GigECamApi::StrmStop() {
  camlog::Write(QStringLiteral("[[CCC]] StrmStop IN"));
  StreamDataController* controller = _stream_data_controller.data();
  if (!controller) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStop  !_stream_data_controller"));
    return -1;
  }
  emit controller->SetIsStreamingOff();
  _is_streaming = false;
  if (g_appConfig.testStreamStartStopSkip) {
    camlog::Write(QStringLiteral("[[CCC]] StrmStop OUT"));
    return 0;
  }
  UdpSocketWithHB* socket = _udp_socket;
  // A standard stop command may write another value than the 1 of the program's own stop register.
  const quint32 stop = CommandValue(QStringLiteral("AcquisitionStopReg"));
  // The socket is tested first, so the step is not run on a null one.
  if (!socket || Tried([&] { return emit socket->SetRegI32(QStringLiteral("AcquisitionStopReg"), stop, 0); }) != 0) {
    camlog::Debug(QStringLiteral("GigECamApi::StrmStop() Setting AcquisitionStop is failed."));
    camlog::Write(QStringLiteral("[[CCC]] StrmStop  SetAcquisitionStop Error!"));
    return -1;
  }
  camlog::Write(QStringLiteral("[[CCC]] StrmStop OUT"));
  return 0;
}

// Also the undo of StrmOpen, so it works without a controller. Each register write is tried even
// when an earlier one failed; -1 then says the camera may still hold old settings, while the host
// side is gone in any case.
CAM_API_STATUS GigECamApi::StrmClose() {
  camlog::Write(QStringLiteral("[[CCC]] StrmClose IN"));
  if (StreamDataController* controller = _stream_data_controller.data()) {
    camlog::Write(QStringLiteral("[[CCC]] StrmClose  delete _stream_data_controller"), 2);
    // Cleared before the delete, so StreamController answers null while the controller is being
    // torn down.
    _stream_data_controller.clear();
    // Its threads end first; the stream socket goes with the receiver, on its thread.
    delete controller;
  }
  _stream_socket = nullptr;

  UdpSocketWithHB* socket = _udp_socket;
  bool failed = false;
  // The port goes to 0 before the destination address is cleared, so the stream is stopped at the
  // camera before it loses its target.
  if (!socket || Tried([&] { return emit socket->SetRegI16(QStringLiteral("GevSCPHostPortReg"), 0); }) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmClose  SetSCPHostPort Error"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmClose() Setting SCP HostPort is failed."));
    failed = true;
  }
  if (!socket || Tried([&] { return emit socket->SetRegI16(QStringLiteral("GevMCPHostPortReg"), 0); }) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmClose  SetMCPHostPort Error"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmClose() Setting MCP HostPort is failed."));
    failed = true;
  }
  const quint8 none[4] = {0, 0, 0, 0};
  if (Tried([&] { return SetSCDA(none); }) != 0) {
    camlog::Write(QStringLiteral("[[CCC]] StrmClose  SetSCDA Error"));
    camlog::Debug(QStringLiteral("GigECamApi::StrmClose() Setting SCDA is failed."));
    camlog::Write(QStringLiteral("[[CCC]] StrmClose  Error!"));
    return -1;
  }
  if (failed) {
    camlog::Write(QStringLiteral("[[CCC]] StrmClose  Error!"));
    return -1;
  }
  camlog::Write(QStringLiteral("[[CCC]] StrmClose OUT"));
  return 0;
}

// Reads the image geometry from the camera and compares it with the buffers in place. It then does
// nothing, changes only the pixel format, or allocates anew. kStreamBuffersNotSet means the
// geometry could not be read or was refused; -1 means no controller or socket, busy buffers, or a
// failed change.
CAM_API_STATUS GigECamApi::RefleshFrameBuffer() {
  StreamDataController* controller = _stream_data_controller.data();
  UdpSocketWithHB* socket = _udp_socket;
  if (!controller || !socket) return -1;
  quint32 width = 0, height = 0, format = 0;
  quint8 sizeCode = 0;
  quint16 packetSize = 0;
  CAM_API_STATUS status;
  if ((status = Tried([&] { return emit socket->GetRegI32(QStringLiteral("WidthReg"), &width, 0); })) != 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  GetCamWidth Is Failed = 0x%X", status));
    return kStreamBuffersNotSet;
  }
  if ((status = Tried([&] { return emit socket->GetRegI32(QStringLiteral("HeightReg"), &height, 0); })) != 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  GetCamHeight Is Failed = 0x%X", status));
    return kStreamBuffersNotSet;
  }
  // Without a pixel size register the pixel format's own size field tells it.
  const bool sizeOfFormat = !HasRegister(QStringLiteral("PixelSizeReg"));
  if (!sizeOfFormat &&
      (status = Tried([&] { return emit socket->GetRegI8(QStringLiteral("PixelSizeReg"), &sizeCode, 3); })) != 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  GetPixelSize Is Failed = 0x%X", status));
    return kStreamBuffersNotSet;
  }
  if ((status = Tried([&] {
         return emit socket->GetRegI16(QStringLiteral("GevSCPSPacketSizeReg"), &packetSize, 2);
       })) != 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  GetSCPSPacketSize Is Failed = 0x%X", status));
    return kStreamBuffersNotSet;
  }
  if ((status = Tried([&] { return emit socket->GetRegI32(QStringLiteral("PixelFormatReg"), &format, 0); })) != 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  GetCamPixelFormat Is Failed = 0x%X", status));
    return kStreamBuffersNotSet;
  }
  StreamGeometry g;
  g.width = width;
  g.height = height;
  g.bitsPerPixel = sizeOfFormat ? BitsPerPixelOfPixelFormat(format) : BitsPerPixelOfSizeCode(sizeCode);
  // An unknown format is marked with all bits set. The frame size does not suffer, as the bits per
  // pixel above come from the camera's raw code.
  g.pixelFormat = IsKnownPixelFormat(format) ? format : 0xFFFFFFFFu;
  g.packetSize = packetSize;
  // A packet that carries no image bytes, or an image of no bytes, cannot be streamed.
  if (PacketImageSize(packetSize) == 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  packet size %u refused", unsigned{packetSize}));
    return kStreamBuffersNotSet;
  }
  if (g.FrameSize() == 0) {
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  frame size refused %ux%u", width, height));
    return kStreamBuffersNotSet;
  }

  StreamBuffers& buffers = controller->Buffers();
  // Only the first record and first raw buffer are compared, on behalf of the whole set. If either
  // is null, new buffers are made.
  const FrameBufferRecord* first = buffers.Frame(0);
  const RawPacketBuffer* firstRaw = buffers.Raw(0);
  // Any change of the image's byte count or of the packet size makes new
  // buffers, not only a change of bits per pixel: a larger region would
  // otherwise not fit.
  const bool sameLayout = first && firstRaw && first->bitsPerPixel == g.bitsPerPixel && first->width == g.width &&
                          first->height == g.height && firstRaw->packetSize == g.packetSize;
  // Width and height are compared separately, so turning 1920x1080 into 1080x1920 allocates anew
  // although the byte count is the same.
  if (sameLayout) {
    if (first->pixelFormat == g.pixelFormat) return 0;
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  FormatChanged! 0x%08X", g.pixelFormat), 2);
    if (!buffers.SetPixelFormat(g.pixelFormat)) {
      camlog::Write(QStringLiteral("[[CCC]] RefleshFrameBuffer  current_frame_buffer error!"));
      return -1;
    }
    return 0;
  }
  if (first && first->pixelFormat != g.pixelFormat)
    camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  FormatChanged! 0x%08X", g.pixelFormat), 2);
  camlog::Write(camlog::Format("[[CCC]] RefleshFrameBuffer  SizeChanged! %u", g.FrameSize()), 2);
  // Replaced only when no thread of an earlier stream still reads them.
  std::unique_lock lock(buffers.lock, std::defer_lock);
  // WithLatestFrame holds this lock shared while it reads, so blocks are not replaced in the
  // middle of a copy. The wait is bounded so that a stuck reader makes the start fail instead of
  // hanging it.
  if (!lock.try_lock_for(std::chrono::milliseconds(kBufferLockWaitMs))) {
    camlog::Write(QStringLiteral("[[CCC]] RefleshFrameBuffer  buffers busy"));
    return -1;
  }
  if (!buffers.Allocate(g)) {
    camlog::Write(QStringLiteral("[[CCC]] RefleshFrameBuffer  alloc frame_size error!"));
    return -1;
  }
  return 0;
}

namespace {

// Looks at the newest assembled frame while the assembler keeps off it; -1
// when it cannot (the buffers are being replaced, or the assembler has lapped
// onto this very frame), 9 when none was ever assembled.
template <typename Use>
CAM_API_STATUS WithLatestFrame(StreamDataController* controller, ushort* frame_number, Use use) {
  // Set first, so the caller finds 0 after any failure.
  if (frame_number) *frame_number = 0;
  // The acquire order keeps the reads of the frame below from moving ahead of the read of its
  // index.
  const int latest = controller ? controller->Buffers().latestFrame.load(std::memory_order_acquire) : -1;
  if (latest < 0) {
    camlog::Debug(QStringLiteral("GigECamApi::GetLatestFrame() Frame has never been structured."));
    QThread::msleep(kNoFrameSleepMs);
    return GigECamApi::kNoFrameYet;
  }
  StreamBuffers& buffers = controller->Buffers();
  // Does not wait: while RefleshFrameBuffer holds the lock, the frame below stays null and the
  // answer is -1. BeginFrameRead is called only under the lock and must be paired with
  // EndFrameRead.
  std::shared_lock lock(buffers.lock, std::try_to_lock);
  if (lock.owns_lock() && !buffers.BeginFrameRead(latest)) return -1;
  // Ends the read on every way out, including an exception from `use`. It is declared after the
  // lock and so destroyed before it, which means the read ends while the buffers are still held.
  struct ReadGuard {
    StreamBuffers* buffers;
    int index;
    ~ReadGuard() {
      if (buffers) buffers->EndFrameRead(index);
    }
  } readGuard{lock.owns_lock() ? &buffers : nullptr, latest};
  const FrameBufferRecord* frame = lock.owns_lock() ? buffers.Frame(latest) : nullptr;
  if (!frame || !frame->pixels) {
    camlog::Debug(QStringLiteral("GigECamApi::GetLatestFrame() Cannot find -> %1")
                      .arg(QString::fromStdString(StreamBuffers::FrameName(latest))));
    return -1;
  }
  const uint16_t number = frame->frameNumber.load();
  if (frame_number) *frame_number = number;
  // Runs with the lock and the read mark held, so it should be brief, and must not reach
  // RefleshFrameBuffer, which waits for this same lock.
  use(*frame);
  return 0;
}

}  // namespace

// Looks neither at the streaming flag nor at what was handed out before, so repeated calls may
// give the same frame. With a null destination nothing is copied, but the number is still
// reported.
CAM_API_STATUS GigECamApi::GetLatestFrame(uchar* destination, qint64 capacity, ushort* frame_number) {
  return WithLatestFrame(_stream_data_controller.data(), frame_number, [&](const FrameBufferRecord& frame) {
    camlog::Write(QStringLiteral("[[CCC]] GetLatestFrameC memcpy bef!"), 3);
    // Never more than the destination holds: a wider pixel format than the
    // caller sized for is cut, not written past its end.
    const qint64 bytes = std::min<qint64>({qint64{frame.frameSize}, qint64(frame.pixels->size()), capacity});
    // With a frame of 307200 bytes and a capacity of 300000, 300000 are copied. The test for a
    // positive count also covers a negative capacity, which would turn into a huge size in the
    // cast.
    if (destination && bytes > 0) std::memcpy(destination, frame.pixels->data(), static_cast<size_t>(bytes));
    camlog::Write(QStringLiteral("[[CCC]] GetLatestFrameC memcpy aft! No=%1 size=%2")
                      .arg(frame.frameNumber.load())
                      .arg(frame.frameSize),
                  3);
  });
}

CAM_API_STATUS GigECamApi::TakeLatestFrame(PixelRef* taken, ushort* frame_number) {
  return WithLatestFrame(_stream_data_controller.data(), frame_number, [&](const FrameBufferRecord& frame) {
    // Copies the reference, not the pixels, while the read mark is held; the caller's reference
    // then keeps the block after the lock has gone.
    if (taken) *taken = frame.pixels;
  });
}

namespace {

// The fetch of GetImage and TakeImage: `fetch(&number)` copies or takes the
// newest frame and answers like GetLatestFrame.
template <typename Fetch>
CAM_API_STATUS FetchImage(ushort frame_index, const char* name, Fetch fetch) {
  if (camlog::DetailOn()) camlog::Detail(camlog::Format("[[CCC]] GigECamApi::GetImage Start EventIndex=%d", frame_index));
  if (!GigECamApi::_is_streaming) {
    camlog::Debug(QStringLiteral("GigECamApi::%1() Streaming is stopped.").arg(QLatin1String(name)));
    return GigECamApi::kStreamingStopped;
  }
  // A fetch that succeeds does not lower the count; StrmStart sets it back to 0, so once over the
  // limit the answer stays the same until the next start.
  if (GigECamApi::error_count > GigECamApi::kMaxEmptyFetches) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetImage  Error  error_count over"));
    camlog::Debug(QStringLiteral("GigECamApi::%1() is error count over.").arg(QLatin1String(name)));
    return GigECamApi::kStreamingStopped;
  }
  StreamDataController* controller = GigECamApi::StreamController();
  // Bounded by passes, not by time: while the newest frame is the one handed out last, each pass
  // just yields the processor, and after kSameFrameTries passes the answer is kFrameTimeout.
  for (int i = 0; i < GigECamApi::kSameFrameTries; ++i) {
    // The frame number is looked at first: a frame already handed out is not fetched again.
    const int latest = controller ? controller->Buffers().latestFrame.load(std::memory_order_acquire) : -1;
    const FrameBufferRecord* peek = latest >= 0 ? controller->Buffers().Frame(latest) : nullptr;
    if (peek && peek->frameNumber == GigECamApi::_last_frame_id) {
      QThread::yieldCurrentThread();
      continue;
    }
    ushort number = 0;
    const CAM_API_STATUS status = fetch(&number);
    if (status == GigECamApi::kNoFrameYet) {
      // Only a stream that has assembled nothing yet counts here. The caller sees -1 for this as
      // for other failed fetches, not kNoFrameYet.
      ++GigECamApi::error_count;
      return -1;
    }
    if (status != 0) return -1;
    // Tested again on the number actually fetched, because the newest frame may have changed
    // between the look above and the fetch.
    if (number == GigECamApi::_last_frame_id) continue;
    if (number != frame_index)
      camlog::Write(camlog::Format("[[CCC]] FrameID Gap -> LatestIndex=%d:EventIndex=%d", number, frame_index));
    // The caller's number is kept, not the frame's. If frame 8 is handed out for event 7, then 7
    // is kept, and the following call for event 8 gets frame 8 at once instead of spinning until
    // frame 9.
    GigECamApi::_last_frame_id = frame_index;
    // Frames a slow consumer never got: newer ones came before it asked.
    const int before = g_lastHandedNumber.exchange(number);
    if (controller && before >= 0 && before != number) {
      // From 10 to 14 the gap is 4, so 3 frames were passed over. Numbers wrap from 65535 to 1,
      // leaving out 0, hence 65535 and not 65536 is added: from 65534 to 2 gives -65532 + 65535 =
      // 3, with 65535 and 1 passed over. The first frame after a start counts nothing, as `before`
      // is then -1.
      int gap = int(number) - before;
      if (gap <= 0) gap += 65535;
      if (gap > 1) controller->Buffers().passedOver += static_cast<uint64_t>(gap - 1);
    }
    return 0;
  }
  camlog::Debug(QStringLiteral("GigECamApi::%1() is time out.").arg(QLatin1String(name)));
  return GigECamApi::kFrameTimeout;
}

}  // namespace

// Delivers the newest frame whatever `frame_index` says; the index is only compared for the log
// and remembered as the last one handed out.
CAM_API_STATUS GigECamApi::GetImage(uchar* destination, ushort frame_index, qint64 capacity) {
  return FetchImage(frame_index, "GetImage",
                    [&](ushort* number) { return GetLatestFrame(destination, capacity, number); });
}

CAM_API_STATUS GigECamApi::TakeImage(ushort frame_index, PixelRef* frame) {
  // Lets go of the block the caller still held from an earlier call, and leaves the reference
  // empty if this one fails.
  if (frame) frame->reset();
  // Taken into a local first, since FetchImage may fetch a frame and then reject it as already
  // handed out; the caller's reference is filled only on success.
  PixelRef taken;
  const CAM_API_STATUS status =
      FetchImage(frame_index, "TakeImage", [&](ushort* number) { return TakeLatestFrame(&taken, number); });
  if (status == 0 && frame) *frame = std::move(taken);
  return status;
}
