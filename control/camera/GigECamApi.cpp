/*
 * Drives a GigE Vision camera through one UdpSocketWithHB control channel: discovery, opening and
 * closing, register features, and the GenICam description that gives registers their names.
 * Sys_Initialize comes first, then Sys_GetNumOfCameras fills the camera table whose index CamOpen
 * takes. An open sets the address, fetches or reuses the description, hands its registers to the
 * socket, takes control of the camera and settles the heartbeat. That work runs on a thread of its
 * own under RunOpen, which a waiter or CancelOpen can end early through a shared cancel flag. The
 * feature calls are thin reads and writes by register name and work on the same static state, so
 * there is one channel and one active camera at a time. Most calls return 0 on success and -1 when
 * there is no socket.
 */
#include "GigECamApi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "AppConfig.h"
#include "CamLog.h"
#include "DataFolders.h"
#include "GenICamFile.h"
#include "GvcpProtocol.h"
#include "RegisterDescription.h"
#include "StreamDataController.h"
#include "UdpSocketWithHB.h"

namespace {

constexpr uint32_t kFirstUrlRegister = 0x0200;
constexpr uint32_t kSecondUrlRegister = 0x0400;
constexpr int kUrlRegisterSize = 512;
// Size of one download request. It is a multiple of four, so only the last piece of a file can
// need rounding up to whole words.
constexpr int kPieceSize = 512;

// Camera-supplied text made safe for one log line.
QString Printable(const std::string& text) {
  // At most 128 bytes are kept, and a byte outside printable ASCII becomes a question mark, so a
  // line feed in a camera's text cannot start a new log line: "a", line feed, "b" gives "a?b". The
  // cast to unsigned matters because a plain char may be negative for bytes from 0x80 up.
  QString out;
  for (const char c : text.substr(0, 128)) {
    const auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7F) ? QChar(QLatin1Char(c)) : QChar(QLatin1Char('?'));
  }
  return out;
}

// The formats accepted in both directions: GetCamPixelFormat reports a code outside this list as
// unknown, and SetCamPixelFormat replaces it. A new format has to be added here before either call
// lets it through.
constexpr uint32_t kKnownPixelFormats[] = {0x01080009, 0x0110000D, 0x020C001E, 0x0210001F, 0x02180014};

}  // namespace

bool GigECamApi::IsKnownPixelFormat(uint32_t code) {
  return std::find(std::begin(kKnownPixelFormats), std::end(kKnownPixelFormats), code) !=
         std::end(kKnownPixelFormats);
}

// ---- system ----

CAM_API_STATUS GigECamApi::Sys_Initialize(QObject* parent) {
  // A second initialisation starts afresh: the old channel and its threads end.
  _is_camera_open = false;
  // Ends the old stream and socket before the new socket is made, so two channels never exist side
  // by side in these members.
  Sys_Terminate();
  auto* socket = new UdpSocketWithHB(parent);
  _udp_socket = socket;
  // The new channel's register table is empty: nothing is described yet,
  // and a description is read afresh.
  described_ = false;
  // What follows belongs to the previous channel or camera. A leftover dropped-stream flag would
  // make the next open stop a stream that this channel never started.
  droppedStreaming_ = false;
  // Forgetting the digest makes ReadText read the next description in full instead of answering
  // from the copy it kept.
  readDigest_.clear();
  readBefore_ = {};
  registerNames_.clear();
  commandValues_.clear();
  hasRegisterCheck_ = true;
  emit socket->InitSocket();
  // The index named a camera opened over the old channel; with -1 here, CamClose refuses the index
  // of a camera that has not been opened since.
  _active_cam_index = -1;
  _is_camera_open = false;
  return 0;
}

void GigECamApi::Sys_Terminate() {
  // The stream's threads end before the control channel they were started over.
  _is_streaming = false;
  // The member is cleared before the delete, so code that looks at it while the controller is
  // being destroyed finds none instead of a dying object.
  if (StreamDataController* controller = _stream_data_controller.data()) {
    _stream_data_controller.clear();
    delete controller;
  }
  _stream_socket = nullptr;
  // The exchange takes the pointer out in one atomic step: a later reader gets null and returns
  // its error, and a second call deletes null, which does nothing.
  UdpSocketWithHB* socket = _udp_socket.exchange(nullptr);
  delete socket;
}

// Sends discovery, then takes answers until none is left or kMaxDiscoveryAnswers have been seen.
// Each answer is decoded into the first free slot of cameras_, and the slot is kept only if the
// camera is new. The indexes given out here are what Cam_GetInformation and CamOpen accept, and a
// new search overwrites the table from slot 0.
CAM_API_STATUS GigECamApi::Sys_GetNumOfCameras(quint8* count) {
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::Sys_GetNumOfCameras() IN"));
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::Sys_GetNumOfCameras()  Error !_udp_socket"));
    return -1;
  }
  emit socket->SetDeviceDiscovery();
  int found = 0;
  QByteArray answer;
  for (int answers = 0; answers < kMaxDiscoveryAnswers && emit socket->GetDeviceDiscovery(&answer); ++answers) {
    // An answer of another size is skipped but still counts towards the limit, so a stream of odd
    // packets cannot keep the loop going.
    if (answer.size() != static_cast<qsizetype>(gvcp::kDiscoveryPayloadSize)) continue;
    // With the table full the loop goes on taking answers without storing them; writing one would
    // run past the end of cameras_.
    if (found >= kMaxCameras) {
      camlog::Debug(QStringLiteral("GigECamApi::Sys_GetNumOfCameras() no room for a further camera."));
      continue;
    }
    CameraInfo& info = cameras_[found];
    // The slot may still hold a duplicate or a camera from an earlier search, so it is emptied
    // before it is filled.
    info = CameraInfo{};
    gvcp::FillCameraInfo(reinterpret_cast<const uint8_t*>(answer.constData()), answer.size(), info);
    // Discovery goes out more than once per network: a camera answers each.
    const auto same = [&info](const CameraInfo& other) {
      return std::equal(std::begin(info.macAddress), std::end(info.macAddress), std::begin(other.macAddress)) &&
             std::equal(std::begin(info.currentIp), std::end(info.currentIp), std::begin(other.currentIp));
    };
    // A duplicate leaves found as it is, and the next answer reuses the slot. With answers A, B,
    // A, the first two take slots 0 and 1, the third is decoded into slot 2 and matches slot 0,
    // and found stays 2. MAC and IP must both match, so one device seen under two addresses counts
    // twice.
    if (std::any_of(cameras_.begin(), cameras_.begin() + found, same)) continue;
    camlog::Write(camlog::Format("GigECamApi::Device(%d) : IP=%d.%d.%d.%d Model=%s(%s) S/N=%s Manufacturer=%s(%s)",
                                 found, info.currentIp[0], info.currentIp[1], info.currentIp[2], info.currentIp[3],
                                 gvcp::FieldText(info.modelName).c_str(), gvcp::FieldText(info.deviceVersion).c_str(),
                                 gvcp::FieldText(info.serialNumber).c_str(),
                                 gvcp::FieldText(info.manufacturerName).c_str(),
                                 gvcp::FieldText(info.manufacturerSpecificInfo).c_str()));
    ++found;
  }
  _device_count = found;
  if (count) *count = static_cast<quint8>(found);
  camlog::Write(camlog::Format("[[CCC]] GigECamApi::Sys_GetNumOfCameras() OUT  camera found num=%d", found));
  return 0;
}

// Answers from the table of the last search without asking the camera, so an address changed since
// then does not show. The output is written only when the index is in range and the pointer is not
// null.
CAM_API_STATUS GigECamApi::Cam_GetInformation(int cam_index, CameraInfo* info) {
  camlog::Write(camlog::Format("[[CCC]] GigECamApi::Cam_GetInformation IN  cam_index=%d", cam_index), 2);
  if (_device_count == 0) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamGetInformation()  Error _device_count == 0"));
    return kNoCamerasFound;
  }
  if (cam_index < 0 || cam_index >= _device_count || !info) return kBadCameraIndex;
  *info = cameras_[cam_index];
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::Cam_GetInformation OUT"), 2);
  return 0;
}

// Checks what can be checked at once, then lets OpenOnItsThread do the work under RunOpen. The
// index is one from the last Sys_GetNumOfCameras.
CAM_API_STATUS GigECamApi::CamOpen(int cam_index) {
  camlog::Write(camlog::Format("[[CCC]] GigECamApi::CamOpen IN  cam_index=%d", cam_index));
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error !_udp_socket"));
    return -1;
  }
  if (_device_count == 0) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error _device_count == 0"));
    return kNoCamerasFound;
  }
  if (cam_index < 0 || cam_index >= _device_count) return kBadCameraIndex;
  // The worker writes this through the reference and RunOpen joins the worker before it returns,
  // so the read below is in order. If RunOpen refuses because another open is running, the work
  // never starts and -1 is what the caller gets.
  CAM_API_STATUS status = -1;
  RunOpen([&] {
    status = OpenOnItsThread(socket, cam_index);
    return status == 0;
  });
  return status;
}

// The steps of an open, in an order that matters: the address first, since each later step talks
// to that camera, then the registers, since control and heartbeat are set by register name, and
// control before the heartbeat settings. A failure before control is taken leaves the camera
// untouched by any register write from here.
CAM_API_STATUS GigECamApi::OpenOnItsThread(UdpSocketWithHB* socket, int cam_index) {
  // The path names the description of this open only.
  descriptionPath_.clear();
  descriptionFromStore_ = false;

  quint8 ip[4];
  std::copy(std::begin(cameras_[cam_index].currentIp), std::end(cameras_[cam_index].currentIp), ip);
  bool addressSet = false;
  for (int i = 0; i < kStepTries && !addressSet; ++i) addressSet = emit socket->SetIpAddress(ip);
  if (!addressSet) {
    camlog::Debug(QStringLiteral("GigECamApi::IP Address Set Failed."));
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error SetIpAddress"));
    return -1;
  }
  if (!GetXml()) {
    camlog::Debug(QStringLiteral("GigECamApi::Gen<i>Cam XML is Nothing."));
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error GetXml"));
    // GetXml and ParseXml return false both for a cancel and for a real failure; the flag tells
    // the caller which of the two it was.
    return cancel_ ? kOpenCancelled : kNoDescription;
  }
  if (!ParseXml()) {
    camlog::Debug(QStringLiteral("Gen<i>Cam XML parse error."));
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error ParseXml"));
    return cancel_ ? kOpenCancelled : kNoDescription;
  }
  if (cancel_) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  cancelled"));
    return kOpenCancelled;
  }

  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  SetAccessPrivilege(ACCESS_PRIVILEGE_CONTROL)"));
  // Writing 2 asks for control of the camera; CamClose writes 0 to the same register to give it
  // up.
  CAM_API_STATUS status = Tried([&] { return emit socket->SetRegI8(QStringLiteral("GevCCPReg"), 2); });
  if (status != 0) {
    camlog::Debug(QStringLiteral("GigECamApi::Error : Camera Session connect failured."));
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error SetAccessPrivilege"));
    return kNoControlAccess;
  }

  // Both are set before the heartbeat starts: its loop ends when the open flag is false, and
  // CamClose, which a cancel calls below, refuses an index that is not the active one.
  _active_cam_index = cam_index;
  _is_camera_open = true;
  const int interval = g_appConfig.testCamHeartbeatInterval;
  const int timeout = g_appConfig.testCamHeartbeatDefault;
  camlog::Write(camlog::Format("[[CCC]] GigECamApi::CamOpen  Start Heartbeat ON Interval=%d, Timeout=%d", interval,
                               timeout));
  // A negative interval from the configuration is raised to 0, because the cast to an unsigned
  // type would turn -1 into a huge wait.
  emit socket->HeartBeatStart(static_cast<ulong>(std::max(interval, 0)));

  // Cancelled once control is taken: the camera is let go again, so that
  // neither its control nor the heartbeat outlives the open.
  const auto letGo = [cam_index] {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  cancelled: the camera is let go"));
    CamClose(cam_index);
    return kOpenCancelled;
  };
  // Each try goes through the whole heartbeat setting again, and the cancel flag is looked at
  // between the camera transactions so that a cancel waits for one of them at most. A configured
  // time-out of 0 means that the camera's heartbeat is to be disabled instead of timed.
  for (int i = 0; i < kStepTries; ++i) {
    if (cancel_) return letGo();
    if (timeout != 0) {
      quint8 disabled = 0;
      const CAM_API_STATUS read =
          emit socket->GetRegI8(QStringLiteral("GevGVCPHeartbeatDisableReg"), &disabled, 3);
      if (cancel_) return letGo();
      // The heartbeat is enabled both when the register says it is disabled and when it could not
      // be read. The result is not looked at here; the time-out write that follows decides whether
      // this try succeeded.
      if (read != 0 || disabled != 0) CamSetHeartbeat(0);
      if (cancel_) return letGo();
      status = emit socket->SetRegI32(QStringLiteral("GevHeartbeatTimeoutReg"), static_cast<quint32>(timeout), 0);
      if (status == 0) {
        camlog::Debug(QStringLiteral("New HeartBeat = %1 msec").arg(timeout));
        emit socket->SetIsHeartBeat(true);
        SettleDroppedStream();
        camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen OUT"));
        return 0;
      }
      camlog::Debug(QStringLiteral("Failed."));
    } else {
      status = CamSetHeartbeat(1);
      if (status == 0) {
        // CamSetHeartbeat(1) has just signalled false on success, so true has to be signalled
        // again after it, not before.
        emit socket->SetIsHeartBeat(true);
        SettleDroppedStream();
        camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen OUT"));
        return 0;
      }
    }
  }
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  Error SetHeartbeatTimeout"));
  return status;
}

// Lets go of the active camera by writing 0 to the control register. The open flag and the
// heartbeat go off first, and they stay off even when that write fails; the caller then gets the
// status of the write. The description and the register names remain as they are.
CAM_API_STATUS GigECamApi::CamClose(int cam_index) {
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamClose IN"));
  if (cam_index != _active_cam_index) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamClose  Error active_cam_index != cam_index"));
    return -1;
  }
  _is_camera_open = false;
  UdpSocketWithHB* socket = _udp_socket;
  CAM_API_STATUS status = -1;
  if (socket) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamClose  Heartbeat OFF"));
    emit socket->SetIsHeartBeat(false);
    // Tried as the open's own steps: one lost answer would otherwise leave
    // the camera held until its heartbeat time-out.
    status = Tried([&] { return emit socket->SetRegI8(QStringLiteral("GevCCPReg"), 0); });
  }
  if (status == 0) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamClose OUT"));
    return 0;
  }
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamClose  Error SetAccessPrivilege"));
  return status;
}

// The argument is inverted against the name: nonzero switches the heartbeat off, 0 switches it on.
// The camera's register is written first and the socket is told only if that worked, so a failed
// write leaves the socket's side as it was.
CAM_API_STATUS GigECamApi::CamSetHeartbeat(int disable) {
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) return -1;
  const CAM_API_STATUS status =
      emit socket->SetRegI8(QStringLiteral("GevGVCPHeartbeatDisableReg"), disable != 0 ? 1 : 0);
  if (status != 0) {
    camlog::Debug(QStringLiteral("Heart Beat : Error"));
    return status;
  }
  if (disable != 0) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamSetHeartbeat OFF"));
    emit socket->SetIsHeartBeat(false);
  } else {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamSetHeartbeat ON"));
    emit socket->SetIsHeartBeat(true);
    quint32 timeout = 0;
    emit socket->GetRegI32(QStringLiteral("GevHeartbeatTimeoutReg"), &timeout, 0);
  }
  return 0;
}

CAM_API_STATUS GigECamApi::CamGetHeartbeat(quint32* disabled) {
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) return -1;
  quint8 value = 0;
  const CAM_API_STATUS status = emit socket->GetRegI8(QStringLiteral("GevGVCPHeartbeatDisableReg"), &value, 3);
  // Any nonzero register value is reported as 1. On a failed read the output keeps what the caller
  // had in it.
  if (status == 0 && disabled) *disabled = value != 0 ? 1 : 0;
  return status;
}

CAM_API_STATUS GigECamApi::CamGetAccessPrivilege(quint32* privilege) {
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) return -1;
  quint8 value = 0;
  const CAM_API_STATUS status = emit socket->GetRegI8(QStringLiteral("GevCCPReg"), &value, 3);
  if (status == 0 && privilege) *privilege = value;
  return status;
}

// Lets the camera go on this side only: no register is written, in contrast to CamClose. It
// remembers whether a stream was running, so that the next successful open can settle it through
// SettleDroppedStream.
void GigECamApi::CamDrop() {
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamDrop"));
  // Has to come before the next line clears the streaming flag, or the fact that a stream was
  // running would be lost.
  if (_is_streaming) droppedStreaming_ = true;
  _is_streaming = false;
  if (StreamDataController* controller = _stream_data_controller.data()) {
    _stream_data_controller.clear();
    // Its threads end first; the stream socket goes with the receiver, on its thread.
    delete controller;
  }
  _stream_socket = nullptr;
  // The heartbeat loop ends with the flag.
  _is_camera_open = false;
  if (UdpSocketWithHB* socket = _udp_socket) emit socket->SetIsHeartBeat(false);
}

void GigECamApi::SettleDroppedStream() {
  // The exchange is evaluated first and so uses up the flag even when the configuration then skips
  // the work: one drop is settled by one open at most.
  if (!std::exchange(droppedStreaming_, false) || g_appConfig.testStreamStartStopSkip) return;
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) return;
  // Let go without a word while it streamed, the camera may still be
  // acquiring toward the stream it had: a start now would find it so and
  // send nothing. Stopped here, its next start is a start.
  const bool stopped =
      HasRegister(QStringLiteral("AcquisitionStopReg")) &&
      emit socket->SetRegI32(QStringLiteral("AcquisitionStopReg"), CommandValue(QStringLiteral("AcquisitionStopReg")),
                             0) == 0;
  // Port 0 is written even if the acquisition stop failed or the camera has no such register, so
  // the stream channel is closed independently of it.
  const bool closed = emit socket->SetRegI16(QStringLiteral("GevSCPHostPortReg"), 0) == 0;
  camlog::Write(QStringLiteral("[[CCC]] GigECamApi::CamOpen  the stream it had when let go: acquisition %1, channel %2")
                    .arg(stopped ? QStringLiteral("stopped") : QStringLiteral("not stopped"),
                         closed ? QStringLiteral("closed") : QStringLiteral("not closed")));
}

// ---- features ----

namespace {

UdpSocketWithHB* Sock() { return GigECamApi::Socket(); }

// No register of that name on the open camera: 0 when there is one.
CAM_API_STATUS Absent(const char* name) {
  // The sense is that of a status, not of a yes or no: 0 means the register is there. Callers can
  // therefore return any nonzero result as it stands. Before a description has been taken in,
  // HasRegister says yes to every name and nothing is held back here.
  return GigECamApi::HasRegister(QString::fromLatin1(name)) ? 0 : GigECamApi::kNoSuchFeature;
}

// The pattern of the helpers in this group: no socket gives -1, a register the camera does not
// describe gives kNoSuchFeature without any traffic, and otherwise the socket's status is passed
// on. The value is read into a local first, so on failure the caller's variable is untouched, and
// a null pointer is accepted.
CAM_API_STATUS ReadU32(const char* name, quint32* out) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent(name)) return absent;
  quint32 value = 0;
  const CAM_API_STATUS status = emit s->GetRegI32(QString::fromLatin1(name), &value, 0);
  if (status == 0 && out) *out = value;
  return status;
}

CAM_API_STATUS WriteU32(const char* name, quint32 value) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent(name)) return absent;
  return emit s->SetRegI32(QString::fromLatin1(name), value, 0);
}

CAM_API_STATUS ReadFloat(const char* name, float* out) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent(name)) return absent;
  float value = 0.0f;
  const CAM_API_STATUS status = emit s->GetRegF(QString::fromLatin1(name), &value);
  if (status == 0 && out) *out = value;
  return status;
}

CAM_API_STATUS WriteFloat(const char* name, float value) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent(name)) return absent;
  return emit s->SetRegF(QString::fromLatin1(name), value);
}

CAM_API_STATUS ReadLowByte(const char* name, quint8* out) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent(name)) return absent;
  return emit s->GetRegI8(QString::fromLatin1(name), out, 3);
}

CAM_API_STATUS WriteByte(const char* name, quint8 value) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent(name)) return absent;
  return emit s->SetRegI8(QString::fromLatin1(name), value);
}

// Automatic modes read as `on` when the low byte is `on`, else 0.
CAM_API_STATUS ReadMode(const char* name, quint8 on, quint32* out) {
  quint8 value = 0;
  const CAM_API_STATUS status = ReadLowByte(name, &value);
  if (status == 0 && out) *out = value == on ? on : 0;
  return status;
}

}  // namespace

CAM_API_STATUS GigECamApi::GetCamWidth(quint32* width) { return ReadU32("WidthReg", width); }
CAM_API_STATUS GigECamApi::GetCamHeight(quint32* height) { return ReadU32("HeightReg", height); }

// Stops at the first read that fails and returns its status. Outputs read before that point are
// already filled, so the caller must not use any of them unless the result is 0.
CAM_API_STATUS GigECamApi::GetCamRoi(quint32* width, quint32* height, quint32* x, quint32* y) {
  if (!Sock()) return -1;
  CAM_API_STATUS status = ReadU32("WidthReg", width);
  if (status == 0) status = ReadU32("HeightReg", height);
  if (status == 0) status = ReadU32("OffsetXReg", x);
  if (status == 0) status = ReadU32("OffsetYReg", y);
  return status;
}

// Four separate writes, size before offsets, ending at the first failure. Nothing is rolled back:
// if the third write fails, the new width and height stay in the camera along with the old
// offsets.
CAM_API_STATUS GigECamApi::SetCamRoi(quint32 width, quint32 height, quint32 x, quint32 y) {
  if (!Sock()) return -1;
  CAM_API_STATUS status = WriteU32("WidthReg", width);
  if (status == 0) status = WriteU32("HeightReg", height);
  if (status == 0) status = WriteU32("OffsetXReg", x);
  if (status == 0) status = WriteU32("OffsetYReg", y);
  return status;
}

CAM_API_STATUS GigECamApi::GetCamPixelFormat(quint32* format) {
  quint32 value = 0;
  const CAM_API_STATUS status = ReadU32("PixelFormatReg", &value);
  // A code outside the known list comes back as 0xFFFFFFFF with status 0, so a caller has to check
  // the value as well as the status.
  if (status == 0 && format) *format = IsKnownPixelFormat(value) ? value : 0xFFFFFFFFu;
  return status;
}

CAM_API_STATUS GigECamApi::SetCamPixelFormat(quint32 format) {
  // An unknown code is not reported as an error; kRGB8 is written in its place.
  return WriteU32("PixelFormatReg", IsKnownPixelFormat(format) ? format : kRGB8);
}

CAM_API_STATUS GigECamApi::GetCamGain(float* gain) { return ReadFloat("GainReg", gain); }

CAM_API_STATUS GigECamApi::SetCamGain(float gain) {
  // A camera without automatic gain has none to turn off.
  CAM_API_STATUS status = WriteByte("GainAutoReg", 0);
  // Automatic gain is turned off before the value is written. Any failure of that first write
  // other than a missing register ends the call, and the gain is not sent.
  if (status == 0 || status == kNoSuchFeature) status = WriteFloat("GainReg", gain);
  return status;
}

CAM_API_STATUS GigECamApi::GetCamGainAuto(quint32* mode) { return ReadMode("GainAutoReg", 2, mode); }
CAM_API_STATUS GigECamApi::SetCamGainAuto(int mode) { return WriteByte("GainAutoReg", mode == 2 ? 2 : 0); }

// The range is fixed at 0 to 18 and is not read from the camera. The socket is checked only so
// that the call fails like its neighbours when there is no channel.
CAM_API_STATUS GigECamApi::GetCamGainMinMax(float* min, float* max) {
  if (!Sock()) return -1;
  if (min) *min = 0.0f;
  if (max) *max = 18.0f;
  return 0;
}

CAM_API_STATUS GigECamApi::SetCamGamma(float gamma) { return WriteFloat("GammaReg", gamma); }
CAM_API_STATUS GigECamApi::GetCamExposureTime(float* us) { return ReadFloat("ExposureTimeReg", us); }
CAM_API_STATUS GigECamApi::SetCamExposureTime(float us) { return WriteFloat("ExposureTimeReg", us); }

CAM_API_STATUS GigECamApi::GetCamExposureTimeMinMax(float* min, float* max) {
  if (!Sock()) return -1;
  CAM_API_STATUS status = ReadFloat("ExposureTimeMinReg", min);
  if (status == 0) status = ReadFloat("ExposureTimeMaxReg", max);
  return status;
}

CAM_API_STATUS GigECamApi::GetCamExposureTimeControl(quint32* mode) { return ReadMode("ExposureAutoReg", 2, mode); }
// Only mode 2 turns automatic exposure on; every other value, 1 included, writes 0.
CAM_API_STATUS GigECamApi::SetCamExposureTimeControl(int mode) {
  return WriteByte("ExposureAutoReg", mode == 2 ? 2 : 0);
}

CAM_API_STATUS GigECamApi::GetCamBalanceRatio(int selector, float* ratio) {
  camlog::Debug(QStringLiteral("Balance Ratio Selector : %1").arg(selector));
  // Selector 2 means blue and any other number means red, so there is no error for an unknown
  // selector. SetCamBalanceRatio uses the same rule, and the two must stay alike.
  return ReadFloat(selector == 2 ? "BalanceRatioBlueReg" : "BalanceRatioRedReg", ratio);
}

CAM_API_STATUS GigECamApi::SetCamBalanceRatio(int selector, float ratio) {
  camlog::Debug(QStringLiteral("Balance Ratio Selector : %1").arg(selector));
  return WriteFloat(selector == 2 ? "BalanceRatioBlueReg" : "BalanceRatioRedReg", ratio);
}

// White balance uses 1 as its automatic value, where gain and exposure use 2.
CAM_API_STATUS GigECamApi::GetCamBalanceWhiteAuto(quint32* mode) { return ReadMode("BalanceWhiteAutoReg", 1, mode); }
CAM_API_STATUS GigECamApi::SetCamBalanceWhiteAuto(int mode) {
  return WriteByte("BalanceWhiteAutoReg", mode == 1 ? 1 : 0);
}

CAM_API_STATUS GigECamApi::GetCamAcquisitionFrameRate(float* rate) { return ReadFloat("AcquisitionFrameRateReg", rate); }
CAM_API_STATUS GigECamApi::SetCamAcquisitionFrameRate(float rate) { return WriteFloat("AcquisitionFrameRateReg", rate); }

CAM_API_STATUS GigECamApi::GetCamFirmwareVersion(QString* version) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  if (const CAM_API_STATUS absent = Absent("DeviceFirmwareVersionReg")) return absent;
  QString text;
  const CAM_API_STATUS status = emit s->GetRegS(QStringLiteral("DeviceFirmwareVersionReg"), &text);
  if (status != 0) return status;
  // Keeps the leading run of digits and dots: "1.2.3-b4" gives "1.2.3". A text that starts with a
  // letter, such as "v1.2", gives an empty string and still status 0.
  qsizetype end = 0;
  while (end < text.size() && (text.at(end).isDigit() || text.at(end) == QLatin1Char('.'))) ++end;
  if (version) *version = text.left(end);
  return 0;
}

// Reads the two halves of the GigE Vision version separately and combines them only if both reads
// worked. There is no check for absence, as these are bootstrap registers that a description need
// not name.
CAM_API_STATUS GigECamApi::GetVersion(float* version) {
  UdpSocketWithHB* s = Sock();
  if (!s) return -1;
  quint16 major = 0;
  quint16 minor = 0;
  CAM_API_STATUS status = emit s->GetRegI16(QStringLiteral("GevVersionMajorReg"), &major, 0);
  if (status == 0) status = emit s->GetRegI16(QStringLiteral("GevVersionMinorReg"), &minor, 2);
  if (status == 0 && version) *version = gvcp::VersionNumber(major, minor);
  return status;
}

// The four bytes go out in the order in which the caller holds them. A null address is refused
// with -1, the same status as a missing socket.
CAM_API_STATUS GigECamApi::SetSCDA(const quint8 address[4]) {
  UdpSocketWithHB* s = Sock();
  if (!s || !address) return -1;
  return emit s->SetRegA(QStringLiteral("GevSCDAReg"), QByteArray(reinterpret_cast<const char*>(address), 4));
}

// ---- description ----

QString GigECamApi::DescriptionPath() { return descriptionPath_; }

// Until ParseXml has taken in a description the answer is yes for every name, so calls made
// earlier go to the socket instead of being turned away.
bool GigECamApi::HasRegister(const QString& name) { return !described_ || registerNames_.contains(name); }

// The value to write to trigger a command register, as the description gave it, or 1 when it gave
// none.
quint32 GigECamApi::CommandValue(const QString& name) { return commandValues_.value(name, 1); }

void GigECamApi::SetWaiter(Waiter waiter) { waiter_ = std::move(waiter); }

void GigECamApi::CancelOpen() {
  // With no open running the request is dropped. RunOpen clears the flag at its start, so a cancel
  // does not carry over to the next open.
  if (underWay_) cancel_ = true;
}

QString GigECamApi::CheckedMarkerPath(const QString& descriptionPath) { return descriptionPath + QStringLiteral(".checked"); }

namespace {
// The marker's first word: the reading's rules it was checked by. A change
// of the rules makes every stored copy checked again.
constexpr char kMarkerRules[] = "ka7-description-reading-2";
}  // namespace

// The marker must match byte for byte: the rules word, a space, the digest in hex and a line feed.
// For a SHA-256 digest that is 25 + 1 + 64 + 1 = 91 bytes. One byte more than that is asked for,
// so a longer file that merely begins with the right text does not match. A missing marker simply
// means not checked.
bool GigECamApi::MarkerHolds(const QString& descriptionPath, const QByteArray& digest) {
  QFile marker(CheckedMarkerPath(descriptionPath));
  if (!marker.open(QIODevice::ReadOnly)) return false;
  const QByteArray expected = QByteArray(kMarkerRules) + ' ' + digest.toHex() + '\n';
  return marker.read(expected.size() + 1) == expected;
}

// A marker that cannot be written is only logged. The description stays usable, and the next open
// that reads the stored copy checks it in full again.
void GigECamApi::WriteMarker(const QString& descriptionPath, const QByteArray& digest) {
  // Written whole or not at all, after the description itself: a marker
  // left from an older copy names another digest and is no answer.
  QSaveFile marker(CheckedMarkerPath(descriptionPath));
  const QByteArray text = QByteArray(kMarkerRules) + ' ' + digest.toHex() + '\n';
  if (!marker.open(QIODevice::WriteOnly) || marker.write(text) != text.size() || !marker.commit())
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetXml  check marker not written: ") +
                  CheckedMarkerPath(descriptionPath));
}

namespace {
// Set on an open's own thread: a RunOpen there runs its work in place.
thread_local bool t_onOpenThread = false;
}  // namespace

// Runs the work on a new thread and returns its result after that thread has ended, so the work
// may safely refer to the caller's locals. While it runs, the waiter is given a test for
// completion; without a waiter the caller blocks in join. The result is false when another open is
// already running.
bool GigECamApi::RunOpen(const std::function<bool()>& work) {
  // CamOpen's work calls GetXml and ParseXml, which use RunOpen themselves. Without this line
  // those inner calls would find underWay_ set and be refused.
  if (t_onOpenThread) return work();
  // One open at a time: the opening thread takes events while one runs.
  if (underWay_.exchange(true)) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::RunOpen  skip (an open runs)"));
    return false;
  }
  cancel_ = false;
  std::atomic<bool> done{false};
  bool result = false;
  // The work looks at the cancel flag between its steps: after a cancel it
  // ends within one camera transaction or one slice of the reading.
  std::thread worker([&] {
    t_onOpenThread = true;
    result = work();
    // Set after the result, as the last act of the work. It is atomic because the waiter looks at
    // it from the other thread, while the plain result is read only after the join.
    done = true;
  });
  if (waiter_) {
    waiter_([&done] { return done.load(); });
    if (!done) cancel_ = true;  // the wait was given up
  }
  // Joined even after a cancel: the work still holds references to this function's locals, and a
  // std::thread destroyed without a join would terminate the program.
  worker.join();
  underWay_ = false;
  return result;
}

// Turns a description text into its register list. The digest is the key: the same text as last
// time is answered from readBefore_, and otherwise the flag chooses between the full reading and
// the one for a text whose marker held. The output and the kept copy change only on success, so a
// failed or cancelled reading leaves both alone.
bool GigECamApi::ReadText(const QByteArray& xml, const QByteArray& digest, bool checked, DescribedRegisters* out,
                          QString* why) {
  // A text read before gives what it gave then: a stored copy is read once
  // however often the camera is opened.
  if (digest == readDigest_) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetXml  description as read before"), 2);
    *out = readBefore_;
    return true;
  }
  QElapsedTimer took;
  took.start();
  DescribedRegisters read;
  const bool ok = checked ? RegistersOfDescription(xml, &read, why, &cancel_) : ReadDescription(xml, &read, why, &cancel_);
  camlog::Write(camlog::Format("[[CCC]] GigECamApi::GetXml  description read: %lld bytes in %lld ms%s",
                               qlonglong(xml.size()), qlonglong(took.elapsed()), checked ? " (checked before)" : ""),
                2);
  if (!ok) return false;
  readDigest_ = digest;
  readBefore_ = read;
  *out = std::move(read);
  return true;
}

// Gets the description into read_ and its path into descriptionPath_, which ParseXml needs next. A
// cancel clears the path, and ParseXml then refuses to go on.
bool GigECamApi::GetXml() {
  if (!_udp_socket) return false;
  const bool fetched = RunOpen([] { return FetchDescription(); });
  if (cancel_) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetXml  cancelled"));
    descriptionPath_.clear();
    return false;
  }
  return fetched;
}

// Takes the first URL register that leads to an acceptable file name, then prefers the stored copy
// of that file over the camera. A stored copy that cannot be read or used is removed and the
// download is tried instead. On success read_ holds the registers, whichever way they came.
bool GigECamApi::FetchDescription() {
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket) return false;
  genicam::DescriptionLocation location;
  bool found = false;
  for (const uint32_t url : {kFirstUrlRegister, kSecondUrlRegister}) {
    QByteArray data;
    if (!emit socket->ReadDirectAddress(kUrlRegisterSize, static_cast<int>(url), &data)) continue;
    // The text is bounded by what actually arrived, which may be less than the 512 bytes asked
    // for.
    const std::string text = genicam::UrlRegisterText(reinterpret_cast<const uint8_t*>(data.constData()),
                                                      std::min<size_t>(data.size(), kUrlRegisterSize));
    if (!genicam::ParseDescriptionLocation(text, location)) continue;
    // The name comes from the camera: it may only name a file in the data folder.
    if (!genicam::IsPlainFileName(location.fileName)) {
      camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetXml  file name refused: ") + Printable(location.fileName));
      continue;
    }
    found = true;
    break;
  }
  if (!found || cancel_) return false;

  descriptionFile_ = QString::fromUtf8(location.fileName.c_str());
  descriptionAddress_ = location.address;
  descriptionLength_ = location.length;
  const QString folder = GetDataFolder2();
  descriptionPath_ = folder + QLatin1Char('/') +
                     QString::fromUtf8(genicam::StoredDescriptionName(location.fileName).c_str());
  // A second check, on the finished path: if its folder is not the data folder itself, the name is
  // refused and nothing is read or written there.
  if (QFileInfo(descriptionPath_).absolutePath() != QFileInfo(folder).absoluteFilePath()) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetXml  file name refused: ") + descriptionFile_);
    descriptionPath_.clear();
    return false;
  }
  camlog::Debug(QStringLiteral("GigECamApi::GetXml() xml path is %1").arg(descriptionPath_));

  // The request to read from the camera is used up here and counts for one fetch. With it set, a
  // stored copy is not read, and it stays on disk until the download replaces it.
  const bool fromCamera = std::exchange(descriptionFromCamera_, false);
  const QFileInfo file(descriptionPath_);
  // An empty file does not count as a stored copy; it falls to the branch below, which removes it.
  if (!fromCamera && file.exists() && file.size() > 0) {
    QFile stored(descriptionPath_);
    QString why = QStringLiteral("cannot be read");
    if (stored.open(QIODevice::ReadOnly)) {
      // One byte past the bound tells a file larger than a description may be.
      const QByteArray xml = stored.read(static_cast<qint64>(genicam::kMaxDescriptionBytes) + 1);
      const QByteArray digest = QCryptographicHash::hash(xml, QCryptographicHash::Sha256);
      const bool checked = MarkerHolds(descriptionPath_, digest);
      if (ReadText(xml, digest, checked, &read_, &why)) {
        // Reached only when the full reading has succeeded, so the marker vouches for a text that
        // passed it. The next open of the same file can then take the shorter way.
        if (!checked && !cancel_) WriteMarker(descriptionPath_, digest);
        camlog::Debug(QStringLiteral("GigECamApi::GetXml() Gen<i>Cam XML file use local file."));
        camlog::Write(camlog::Format("GigECamApi::GetXml() Target File : %s", qPrintable(descriptionPath_)));
        descriptionFromStore_ = true;
        return true;
      }
    }
    stored.close();
    // A copy whose reading was cancelled is left as it is.
    if (cancel_) return false;
    // Not kept: a stored copy is read on every later open instead of the
    // camera, whose own description may serve where the copy does not.
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::GetXml  stored description refused (") + why +
                  QStringLiteral("): ") + descriptionPath_);
    RemoveFile(descriptionPath_);
    RemoveFile(CheckedMarkerPath(descriptionPath_));
  } else if (file.exists() && file.size() == 0) {
    RemoveFile(descriptionPath_);
  }

  camlog::Write(QStringLiteral("GigECamApi::GetXml  file not found in the local."));
  camlog::Debug(QStringLiteral("GigECamApi::GetXml() Gen<i>Cam XML file not found in the local."));
  camlog::Debug(QStringLiteral("GigECamApi::GetXml() Download Xml file from Device."));
  camlog::Debug(camlog::Format("GigECamApi::GetXml() Target Data : %s (%d byte) ...... compress ZIP file.",
                               qPrintable(descriptionFile_), descriptionLength_));
  if (!DownloadGenICamFile()) {
    camlog::Debug(QStringLiteral("GigECamApi::GetXml() Gen<i>Cam XML download failure."));
    camlog::Write(QStringLiteral("GigECamApi::GetXml  download error"));
    descriptionPath_.clear();
    return false;
  }
  descriptionFromStore_ = false;
  return true;
}

// Fetches the file piece by piece from the camera's memory, unpacks it if zipped, reads it and
// only then stores it. FetchDescription must have set the address, length and path. A failure or
// cancel before the file is committed leaves an existing stored file as it was.
bool GigECamApi::DownloadGenICamFile() {
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket || descriptionPath_.isEmpty()) return false;
  // A negative length becomes 0 and is refused together with a true 0 just below.
  const int length = std::max<int>(descriptionLength_, 0);
  // The location's length is a signed 16-bit number: a file of more than
  // 32 767 bytes reads as none, and cannot be fetched.
  if (length == 0) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::DownloadGenICamFile  the location gives no length of 1 to 32767 "
                                 "bytes: ") + descriptionFile_);
    return false;
  }
  QByteArray bytes;
  bytes.reserve(length);
  for (int offset = 0; offset < length;) {
    if (cancel_) return false;
    const int piece = std::min(kPieceSize, length - offset);
    // Memory reads go by whole 32-bit words; the bytes beyond the file are dropped.
    const int request = (piece + 3) & ~3;
    bool ok = false;
    for (int attempt = 0; attempt < kPieceTries && !ok; ++attempt) {
      QByteArray data;
      // An answer shorter than the piece counts as a failed try and is asked for again; accepting
      // it would shift all the bytes after it.
      ok = (emit socket->ReadDirectAddress(static_cast<ushort>(request), static_cast<int>(descriptionAddress_ + offset),
                                           &data)) &&
           data.size() >= piece;
      if (ok) bytes.append(data.constData(), piece);
    }
    if (!ok) {
      camlog::Write(camlog::Format("[[CCC]] GigECamApi::DownloadGenICamFile  piece read error offset=%d", offset));
      return false;
    }
    offset += piece;
  }
  camlog::Debug(QStringLiteral("GigECamApi::DownloadGenICamFile() Download complate."));
  // A camera serves its description zipped or as plain XML (the URL names a
  // .zip or a .xml); either way only a description the program can use is
  // stored, as a stored file is used on every later open.
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
  QByteArray xml;
  if (genicam::IsZipArchive(raw, bytes.size())) {
    xml = ZipUncompress(bytes);
    if (xml.isEmpty()) {
      camlog::Write(QStringLiteral("GigECamApi::DownloadGenICamFile  xml ZipUncompress error"));
      return false;
    }
  } else {
    xml = bytes.left(static_cast<qsizetype>(genicam::PlainDescriptionSize(raw, bytes.size())));
  }
  QString why = QStringLiteral("empty");
  const QByteArray digest = QCryptographicHash::hash(xml, QCryptographicHash::Sha256);
  // The marker is not consulted for a fresh download: false asks for the full reading. This call
  // also leaves the registers in read_ for ParseXml.
  if (xml.isEmpty() || !ReadText(xml, digest, false, &read_, &why)) {
    if (!cancel_) camlog::Write(QStringLiteral("GigECamApi::DownloadGenICamFile  xml is not a description: ") + why);
    return false;
  }
  if (cancel_) return false;
  // Written whole or not at all: a cut file would be reused on every later open.
  QSaveFile file(descriptionPath_);
  if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
    camlog::Write(QStringLiteral("GigECamApi::DownloadGenICamFile  xml file create error"));
    return false;
  }
  // Written after the description is in place. In the other order, an interruption between the two
  // could leave a marker beside a text that it does not describe.
  WriteMarker(descriptionPath_, digest);
  camlog::Debug(QStringLiteral("GigECamApi::DownloadGenICamFile xml file create succesfuly."));
  return true;
}

// Unpacks the first entry of the archive. Every failure gives an empty array, with the reason only
// in the debug log, so callers test for emptiness; an entry that holds no data looks the same to
// them.
QByteArray GigECamApi::ZipUncompress(const QByteArray& bytes) {
  std::vector<uint8_t> out;
  const genicam::ZipResult result =
      genicam::InflateFirstZipEntry(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), out);
  switch (result) {
    case genicam::ZipResult::Ok:
      return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<qsizetype>(out.size()));
    case genicam::ZipResult::NotZip:
      camlog::Debug(QStringLiteral("GigECamApi::ZipUncompress() Specified QByteArray is not zip data."));
      break;
    case genicam::ZipResult::NotDeflated:
      camlog::Debug(QStringLiteral("GigECamApi::ZipUncompress() zip entry is not deflated."));
      break;
    case genicam::ZipResult::Truncated:
      camlog::Debug(QStringLiteral("GigECamApi::ZipUncompress() zip data ends before its end."));
      break;
    case genicam::ZipResult::TooLarge:
      camlog::Debug(QStringLiteral("GigECamApi::ZipUncompress() inflated data too large."));
      break;
    case genicam::ZipResult::StreamError:
    case genicam::ZipResult::DataError:
      camlog::Debug(QStringLiteral("GigECamApi::ZipUncompress()Inflation of zip data is failed."));
      break;
  }
  return {};
}

// Does no parsing of its own: it hands the registers that GetXml left in read_ to the socket, then
// makes their names and command values known to the feature calls. An empty path means that no
// description was fetched, and the call is refused.
bool GigECamApi::ParseXml() {
  UdpSocketWithHB* socket = _udp_socket;
  if (!socket || descriptionPath_.isEmpty()) return false;
  const DescribedRegisters& described = read_;
  // A description may give some thousands of registers, each one call to the
  // socket's thread.
  const QList<RegisterEntry>* entries = &described.entries;
  const bool entered = RunOpen([socket, entries] {
    for (const RegisterEntry& e : *entries) {
      // Looked at before each register, so a cancel need not wait for a list of thousands to go
      // through.
      if (cancel_) return false;
      emit socket->SetRegisterData(e.name, e.kind, e.addressText, e.length, e.miscellaneous);
    }
    return true;
  });
  if (!entered || cancel_) {
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::ParseXml  cancelled"));
    descriptionPath_.clear();
    return false;
  }
  // The names are replaced only after every register has been handed over, so a cancelled run
  // leaves the previous set in place.
  registerNames_.clear();
  for (const RegisterEntry& e : described.entries) registerNames_.insert(e.name);
  commandValues_ = described.commandValues;
  hasRegisterCheck_ = described.hasRegisterCheck;
  // Set after the names and values are filled: from the first time this is true, HasRegister
  // answers from the set, and an empty set would make every feature look absent.
  described_ = true;
  // The GigE Vision registers sit at their bootstrap addresses on every
  // camera; a description need not name them.
  if (!described.atBootstrap.isEmpty())
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::ParseXml  at their bootstrap addresses: ") +
                  described.atBootstrap.join(QLatin1Char(' ')));
  if (!described.fromStandardFeatures.isEmpty())
    camlog::Write(QStringLiteral("[[CCC]] GigECamApi::ParseXml  through standard features: ") +
                  described.fromStandardFeatures.join(QLatin1Char(' ')));
  return true;
}
