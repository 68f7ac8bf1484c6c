// The main window's assist camera: the one place that drives the camera front
// end (ControlCamera and its getters and setters), composes every frame for
// the visible form, answers the front end's notices, and runs the two camera
// start modes. Forms reach it through CameraServices.
#include "MainWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <utility>

#include "AppConfig.h"
#include "CameraServices.h"
#include "DataFolders.h"
#include "DialogMsgBox.h"
#include "EquipmentRules.h"
#include "FormAssistCamera.h"
#include "FormAssistWizard.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "GigECamApi.h"
#include "FormSettings.h"
#include "ImageCreater.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowRules.h"
#include "MainWindowTexts.h"
#include "ObjectiveQueries.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "SendEndText.h"
#include "Settings.h"
#include "StreamReceiver.h"
#include "Utilities.h"
#include "WidgetMicroscopeBase.h"

using namespace mainwindow;

namespace {

// How often the wait for the camera's open looks whether it is done.
constexpr int kOpenPollMs = 10;

void CamLine(const QString& text, int level) {
  MainWindow::WatchLog(text, level);
  g_LogWriter.writeLine(text, level);
}

QString CamText(const char* key, const char* english, bool assist = false) {
  const QString k = QString::fromLatin1(key);
  const QString t = assist ? LanguageTable::instance().TextAssist(k) : LanguageTable::instance().Text(k);
  return t.isEmpty() || t == k ? QString::fromUtf8(english) : t;
}

}  // namespace

// The front end's requests of the main window.
class MainWindow::FrontEndHost : public CameraHost {
 public:
  explicit FrontEndHost(MainWindow* w) : w_(w) {}
  void ControlCamera(int code) override { w_->ControlCamera(code); }
  void ShowCameraMessage(const QString&) override { w_->ShowCameraMessage(); }
  bool ShowLiveTimeMessage(bool noFrameYet) override { return w_->ShowLiveTimeMessage(noFrameYet); }
  bool IsOneShot() const override { return w_->bCameraOneShot; }
  void RestartCamera() override { emit w_->RestartCamera(); }

 private:
  MainWindow* w_;
};

void MainWindow::SetUpCamera() {
  pImageCreater = new ImageCreater(this);
  connect(pImageCreater, &ImageCreater::request_CamGain, this, &MainWindow::onRequestCamGain);
  connect(pImageCreater, &ImageCreater::request_CamGamma, this, &MainWindow::onRequestCamGamma);
  connect(this, &MainWindow::RestartCamera, this, &MainWindow::onRestartCamera, Qt::DirectConnection);
  pStreamReceiver = nullptr;
  cameraHost_ = std::make_unique<FrontEndHost>(this);
  UpdateCameraOutputSize();
  if (ExecType == kExecAssistCamera || ExecType == kExecAssistGuide) ControlCamera(CAMERA_CONTROL_PING);
  ControlCamera(CAMERA_CONTROL_INITIALISE);
  if (g_appConfig.testLiveOnOffInterval > 0) connect(&liveTestTimer_, &QTimer::timeout, this, &MainWindow::testLiveOnOff);
  SetCameraServices(this);
  GigECamApi::SetWaiter([this](const std::function<bool()>& done) { WaitForCameraOpen(done); });
}

void MainWindow::ConnectCameraForms() {
  // The pads' captures are announced by the window's message box.
  for (QWidget* form : {ui->rcWidget, ui->xyzWidget})
    if (auto* page = qobject_cast<FormRemoconBase*>(form))
      connect(page, &FormRemoconBase::imageSaved, this, &MainWindow::onImageSaved);
  // So are the assist-camera form's, with the file they went to.
  if (auto* camera = qobject_cast<FormAssistCamera*>(ui->acWidget))
    connect(camera, &FormAssistCamera::imageSaved, this, &MainWindow::onImageSaved);
}

void MainWindow::TearDownCamera() {
  if (GetCameraServices() == this) SetCameraServices(nullptr);
  GigECamApi::SetWaiter(nullptr);
  if (pStreamReceiver) {
    pStreamReceiver->disconnect();
    delete pStreamReceiver;
    pStreamReceiver = nullptr;
  }
}

// ---- state ----

// An open under way counts as none until it is done: the window takes taps
// meanwhile, and nothing may reach into the camera it is setting up.
bool MainWindow::IsAssistCameraOpen() const { return GigECamApi::_is_camera_open && !GigECamApi::OpenUnderWay(); }
bool MainWindow::IsAssistCameraStreaming() const { return GigECamApi::_is_camera_open && GigECamApi::_is_streaming; }
bool MainWindow::IsAssistCameraLive() const {
  return IsAssistCameraStreaming() && pStreamReceiver && pStreamReceiver->FrameSinceStart();
}
bool MainWindow::IsAssistCameraLost() const { return cameraAway_ != CameraAway::None && !IsAssistCameraOpen(); }
bool MainWindow::IsAssistCameraSimulated() const { return pStreamReceiver && pStreamReceiver->simulated; }

QString MainWindow::GetCameraInfoText() const {
  if (!pStreamReceiver || !IsAssistCameraOpen()) return {};
  if (pStreamReceiver->simulated) return QStringLiteral("Simulator");
  CameraInfo info{};
  pStreamReceiver->GetCameraInfo(int(pStreamReceiver->cameraIndex), &info);
  const auto field = [](const char* text, size_t n) { return QString::fromLatin1(text, int(qstrnlen(text, n))).trimmed(); };
  return field(info.manufacturerName, sizeof info.manufacturerName) + QLatin1Char(' ') +
         field(info.modelName, sizeof info.modelName) + QStringLiteral(" S/N ") +
         field(info.serialNumber, sizeof info.serialNumber);
}

QString MainWindow::GetCameraMacText() const {
  if (!pStreamReceiver || !IsAssistCameraOpen()) return {};
  return g_sDedicated.sAssistCameraMAC;
}

// ---- getters and setters: false while no camera is open ----

bool MainWindow::GetCamAutoExposure(bool& on) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->get_CamAutoExposure(&on); }
bool MainWindow::GetCamAutoGain(bool& on) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->get_CamAutoGain(&on); }
bool MainWindow::GetCamExposureTime(float& t) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->get_CamExposureTime(&t); }
bool MainWindow::GetCamExposureTimeMinMax(float& lo, float& hi) {
  return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->get_CamExposureTimeMinMax(&lo, &hi);
}
bool MainWindow::GetCamGain(float& g) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->get_CamGain(&g); }
bool MainWindow::GetCamGainMinMax(float& lo, float& hi) {
  return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->get_CamGainMinMax(&lo, &hi);
}
bool MainWindow::GetCamRoiPosition(int& x, int& y) {
  if (!IsAssistCameraOpen() || !pStreamReceiver) return false;
  uint ux = 0, uy = 0;
  pStreamReceiver->get_CamRoiPosition(&ux, &uy);
  x = int(ux);
  y = int(uy);
  return true;
}
bool MainWindow::GetCamRoiSize(int& w, int& h) {
  if (!IsAssistCameraOpen() || !pStreamReceiver) return false;
  uint uw = 0, uh = 0;
  pStreamReceiver->get_CamRoiSize(&uw, &uh);
  w = int(uw);
  h = int(uh);
  return true;
}
bool MainWindow::SetCamAutoExposure(bool on) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->set_CamAutoExposure(on); }
bool MainWindow::SetCamAutoGain(bool on) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->set_CamAutoGain(on); }
bool MainWindow::SetCamExposureTime(float t) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->set_CamExposureTime(t); }
bool MainWindow::SetCamGain(float g) { return IsAssistCameraOpen() && pStreamReceiver && pStreamReceiver->set_CamGain(g); }
bool MainWindow::SetCamRoi(int w, int h, int x, int y) {
  if (!IsAssistCameraOpen() || !pStreamReceiver || w <= 0 || h <= 0 || x < 0 || y < 0) return false;
  return pStreamReceiver->set_CamRoi(uint(w), uint(h), uint(x), uint(y));
}
bool MainWindow::SetCamRoiPosition(int x, int y) {
  if (!IsAssistCameraOpen() || !pStreamReceiver || x < 0 || y < 0) return false;
  return pStreamReceiver->set_CamRoiPosition(uint(x), uint(y));
}

// ---- composer's region of interest ----

void MainWindow::ClearCameraOutputRect() {
  if (pImageCreater) pImageCreater->SetRoiRect(QRect());
}

void MainWindow::UpdateCameraOutputSize() {
  if (pImageCreater) pImageCreater->SetRoiRect(g_sData.iBertrandLens == 1 ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop);
  if (iCurrentFormId == kFormXyz)
    if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->UpdateCameraAreaButton();
  if (iCurrentFormId == kFormAssistWizard)
    if (FormAssistWizard* wizard = WizardForm()) wizard->refreshCropDialog();
}

// ---- control ----

// The connected step searches for the assist camera before it connects it;
// begun with the connection, the search overlaps the body's open and queries
// instead of holding the GUI thread after them.
void MainWindow::BeginCameraFind() {
  if (pStreamReceiver && !IsAssistCameraOpen()) pStreamReceiver->BeginFind();
}

void MainWindow::CameraFindEnded() {
  if (pStreamReceiver) pStreamReceiver->JoinFind();
  // The settings form offers the cameras found.
  if (FormSettings* form = Settings()) form->RefreshAssistCameraList();
}

void MainWindow::ControlCamera(int code) {
  const QString T = QStringLiteral("[[CCC]] ControlCamera ") + CameraControlName(code);
  StreamReceiver* sr = pStreamReceiver;
  // A request that comes while the camera is opened (the window takes taps
  // and timers meanwhile) does not reach into that open; letting the camera
  // go, or ending, cancels it.
  if (GigECamApi::OpenUnderWay()) {
    if (code == CAMERA_CONTROL_DISCONNECT || code == CAMERA_CONTROL_TERMINATE) {
      GigECamApi::CancelOpen();
      // Let go on purpose: nothing to open again.
      if (code == CAMERA_CONTROL_DISCONNECT) disconnectedMeanwhile_ = true;
    }
    CamLine(T + QStringLiteral("  skip (opening)"), 1);
    return;
  }
  // A camera that went away during live, or that was let go after a Cancel or
  // a failure, is looked for and opened again by the next start (the user's
  // Play, a Retry, or the form shown again).
  if ((code == CAMERA_CONTROL_START || code == CAMERA_CONTROL_RESTART || code == CAMERA_CONTROL_ONESHOT) && sr &&
      IsAssistCameraLost()) {
    CamLine(T + QStringLiteral("  camera let go: find and open it again"), 1);
    ReconnectLostCamera();
  }
  // Stream controls of a camera that is not open touch nothing the search
  // uses (it only lists cameras): a form switch during the search begun with
  // the connection does not wait for it.
  if (code >= CAMERA_CONTROL_START && code <= CAMERA_CONTROL_STOP && sr && !IsAssistCameraOpen() && !sr->simulated) {
    CamLine(T + QStringLiteral("  skip (Not opened)"), 2);
    return;
  }
  // A search begun with the connection ends before anything else uses the camera.
  if (sr) sr->JoinFind();
  CamLine(T + QStringLiteral(" IN"), 1);
  const auto startStream = [&]() {
    pImageCreater->ResetFrameCount();
    disconnect(sr, &StreamReceiver::readyFrame, this, &MainWindow::onReadyFrame);
    connect(sr, &StreamReceiver::readyFrame, this, &MainWindow::onReadyFrame, Qt::QueuedConnection);
    const float rate = g_appConfig.acquisitionFrameRate > 0.0f ? g_appConfig.acquisitionFrameRate : 5.0f;
    return sr->on_stream_start(rate, StreamReceiver::kBayerRG8);
  };
  const auto mayStart = [&]() {
    return (iCurrentFormId != -1 && IsAssistCameraOpen() && !GigECamApi::_is_streaming) || sr->simulated;
  };
  const auto liveStart = [&]() {
    if (g_appConfig.testStreamReceiveWaitMode != 3) return;
    LiveStartTime = QTime::currentTime();
    LiveStopTime = QTime(0, 0);
    liveSpanTimer_.start();
  };
  switch (code) {
    case CAMERA_CONTROL_START:
    case CAMERA_CONTROL_ONESHOT:
      qDebug().noquote() << (code == CAMERA_CONTROL_START ? "### ControlCamera:CAMERA_CONTROL_START"
                                                          : "### ControlCamera:CAMERA_CONTROL_ONESHOT");
      bCameraOneShot = code == CAMERA_CONTROL_ONESHOT;
      if (!sr) break;
      if (!mayStart()) {
        CamLine(T + QStringLiteral("  skip"), 1);
        break;
      }
      if (startStream()) {
        qDebug().noquote() << "### ControlCamera:Started";
        liveStart();
      } else if (sr->StartWasCancelled()) {
        // The camera was let go meanwhile (a Cancel, a Disconnect, the end).
        CamLine(T + QStringLiteral("  cancelled"), 1);
        LetCameraGo(disconnectedMeanwhile_ ? CameraAway::None : CameraAway::Cancelled);
      } else {
        CamLine(T + QStringLiteral("  error"), 1);
        if (!sr->simulated) {
          // The camera's control is given back at once; the retry opens it again.
          LetCameraGo(CameraAway::LiveFailed);
          CamLine(T + QStringLiteral("  retry..."), 1);
          emit RestartCamera();
        }
      }
      break;
    case CAMERA_CONTROL_RESTART:
      qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_RESTART";
      if (!sr) break;
      if (!mayStart()) {
        CamLine(T + QStringLiteral("  skip"), 1);
        break;
      }
      if (startStream()) {
        qDebug().noquote() << "### ControlCamera:Restarted";
        liveStart();
      } else if (sr->StartWasCancelled()) {
        CamLine(T + QStringLiteral("  cancelled"), 1);
        LetCameraGo(disconnectedMeanwhile_ ? CameraAway::None : CameraAway::Cancelled);
      } else {
        CamLine(T + QStringLiteral("  error"), 1);
        if (!sr->simulated) LetCameraGo(CameraAway::LiveFailed);
      }
      break;
    case CAMERA_CONTROL_STOP:
      qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_STOP";
      if (!sr) break;
      if ((IsAssistCameraOpen() && GigECamApi::_is_streaming) || sr->simulated) {
        disconnect(sr, &StreamReceiver::readyFrame, this, &MainWindow::onReadyFrame);
        sr->on_stream_stop();
        qDebug().noquote() << "### ControlCamera:Stoped";
        if (g_appConfig.testStreamReceiveWaitMode == 3) {
          LiveStopTime = QTime::currentTime();
          LiveSpan = int(liveSpanTimer_.isValid() ? liveSpanTimer_.elapsed() : 0);
        }
      } else {
        CamLine(T + QStringLiteral("  skip"), 1);
      }
      if (iCurrentFormId != -1 && ActiveLink())
        if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->SetCameraImage(nullptr);
      break;
    case CAMERA_CONTROL_CONNECT:
    case CAMERA_CONTROL_CONNECT_ANY: {
      const QString mac = g_sDedicated.sAssistCameraMAC;
      if (code == CAMERA_CONTROL_CONNECT) qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_CONNECT" << mac;
      if (!sr) break;
      if (IsAssistCameraOpen() || sr->simulated) {
        CamLine(T + QStringLiteral("  skip"), 1);
        break;
      }
      if (mac == QLatin1String("Simulator")) {
        sr->simulated = true;
        sr->on_camera_open(0);
        qDebug().noquote() << "### ControlCamera:Connected(SIM)";
        break;
      }
      if (code == CAMERA_CONTROL_CONNECT_ANY) {
        if (sr->cameraCount == 0) {
          CamLine(T + QStringLiteral("  no camera"), 1);
        } else if (!sr->on_camera_open(0)) {
          CamLine(T + QStringLiteral("  error"), 1);
          NoteFailedOpen();
        } else {
          cameraAway_ = CameraAway::None;
        }
        break;
      }
      const int index = sr->FindCamera(mac);
      if (index < 0) {
        CamLine(T + QStringLiteral("  no camera"), 1);
        break;
      }
      if (!sr->on_camera_open(uchar(index))) {
        CamLine(T + QStringLiteral("  error"), 1);
        NoteFailedOpen();
        break;
      }
      cameraAway_ = CameraAway::None;
      CameraInfo info{};
      sr->GetCameraInfo(index, &info);
      const QString address = IPv4BytesToText(info.currentIp);
      CamLine(T + QStringLiteral(" SaveIPV4Addr=") + address, 2);
      SaveCameraAddress(GetIniFilePath(), address);
      qDebug().noquote() << "### ControlCamera:Connected";
      if (iCurrentFormId == kFormHome)
        if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->UpdateCameraLabel(true);
      break;
    }
    case CAMERA_CONTROL_DISCONNECT:
      qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_DISCONNECT";
      // Nothing to open again once the camera is let go on purpose.
      cameraAway_ = CameraAway::None;
      if (sr) {
        if (IsAssistCameraOpen()) {
          if (GigECamApi::_is_streaming || sr->simulated) {
            disconnect(sr, &StreamReceiver::readyFrame, this, &MainWindow::onReadyFrame);
            sr->on_stream_stop();
          }
          sr->on_camera_close();
          sr->simulated = false;
        } else {
          CamLine(T + QStringLiteral("  skip"), 1);
        }
      }
      qDebug().noquote() << "### ControlCamera:Disconnected";
      break;
    case CAMERA_CONTROL_INITIALISE:
      qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_INITIALISE";
      if (sr) {
        CamLine(T + QStringLiteral("  skip"), 1);
        break;
      }
      pStreamReceiver = CreateFrontEnd();
      connect(pStreamReceiver, &StreamReceiver::streamStatusChanged, this, &MainWindow::onStreamOnOff,
              Qt::QueuedConnection);
      // Queued behind the null frame that clears the pictures.
      connect(pStreamReceiver, &StreamReceiver::cameraLost, this, &MainWindow::onCameraLost, Qt::QueuedConnection);
      connect(pStreamReceiver, &StreamReceiver::findEnded, this, &MainWindow::CameraFindEnded);
      qDebug().noquote() << "### ControlCamera:Inistialised";
      break;
    case CAMERA_CONTROL_TERMINATE:
      qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_TERMINATE";
      if (!sr) {
        CamLine(T + QStringLiteral("  skip"), 1);
        break;
      }
      sr->disconnect();
      CamLine(T + QStringLiteral("  delete"), 1);
      delete sr;
      pStreamReceiver = nullptr;
      cameraAway_ = CameraAway::None;
      qDebug().noquote() << "### ControlCamera:Terminated";
      break;
    case CAMERA_CONTROL_POWERON:
    case CAMERA_CONTROL_POWEROFF: {
      const bool on = code == CAMERA_CONTROL_POWERON;
      qDebug().noquote() << (on ? "### ControlCamera:CAMERA_CONTROL_POWERON" : "### ControlCamera:CAMERA_CONTROL_POWEROFF");
      WidgetMicroscopeBase* link = ActiveLink();
      if (link && link->m_state == ebmConnected) {
        // Said as every send of the user's: a refusal, a body locked by
        // another host, a lost body.
        SendToBody([on](BodyQueue& frames) { frames.CameraPower(on ? 1 : 0); })
            .AsUsersSend(this, [](const SendEnd& end) {
              if (end.outcome == SendOutcome::kRefused) SaySendEnd(end, {});
            });
        qDebug().noquote() << (on ? "### ControlCamera:Power ON" : "### ControlCamera:Power OFF");
      } else {
        CamLine(T + QStringLiteral("  skip"), 1);
      }
      break;
    }
    case CAMERA_CONTROL_FIND:
      qDebug().noquote() << "### ControlCamera:CAMERA_CONTROL_FIND";
      if (!sr) {
        CamLine(T + QStringLiteral("  skip"), 1);
        break;
      }
      {
        // The connected step takes the search begun with the connection, unless
        // it missed the camera the body records (the body may have just powered
        // it): then, as for every other caller, the search runs now.
        bool found = false;
        const bool ahead = sr->TakeFoundAhead(&found) && cameraFindAhead_;
        const QString mac = g_sDedicated.sAssistCameraMAC;
        const bool recorded = !mac.isEmpty() && mac != QLatin1String("Simulator");
        if (ahead && (!recorded || sr->FindCamera(mac) >= 0))
          CamLine(T + QStringLiteral("  searched ahead (%1 found)").arg(sr->cameraCount), 2);
        else
          sr->on_camera_find();
      }
      qDebug().noquote() << "### ControlCamera:CameraFind";
      break;
    case CAMERA_CONTROL_PING:
      LoadCameraAddress(GetIniFilePath(), strCameraAddress);
      if (!strCameraAddress.isEmpty()) RequestJobARP(7);
      break;
    default:
      break;
  }
  // An open may have left the camera's view saying to wait; a stream
  // stopped by the watchdog (a start that got no picture) no longer starts.
  const bool changesTheView = code == CAMERA_CONTROL_CONNECT || code == CAMERA_CONTROL_CONNECT_ANY ||
                              code == CAMERA_CONTROL_DISCONNECT || code == CAMERA_CONTROL_STOP;
  if (changesTheView && iCurrentFormId == kFormAssistCamera)
    if (auto* form = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) form->updateCameraButton();
  CamLine(T + QStringLiteral(" OUT"), 1);
}

void MainWindow::NoteFailedOpen() {
  StreamReceiver* sr = pStreamReceiver;
  const bool onPurpose = std::exchange(disconnectedMeanwhile_, false);
  if (!sr || sr->simulated) return;
  // A Cancel leaves Play to open it again; another failure keeps the reason
  // the camera was let go for (the view then says why it is not open).
  if (onPurpose)
    cameraAway_ = CameraAway::None;
  else if (sr->openStatus == GigECamApi::kOpenCancelled)
    cameraAway_ = CameraAway::Cancelled;
}

void MainWindow::LetCameraGo(CameraAway why) {
  StreamReceiver* sr = pStreamReceiver;
  disconnectedMeanwhile_ = false;
  if (!sr || sr->simulated) return;
  CamLine(QStringLiteral("[[CCC]] LetCameraGo"), 1);
  // Whatever failed, the camera is not held on to: its control (and the
  // heartbeat that keeps it) goes back at once, so that another
  // application may take it; a start opens it again.
  if (GigECamApi::_is_camera_open && !GigECamApi::OpenUnderWay()) {
    if (GigECamApi::_is_streaming) {
      disconnect(sr, &StreamReceiver::readyFrame, this, &MainWindow::onReadyFrame);
      sr->on_stream_stop();
    }
    if (GigECamApi::_is_camera_open) sr->on_camera_close();
  }
  cameraAway_ = why;
  if (auto* form = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) form->updateCameraButton();
}

void MainWindow::ReconnectLostCamera() {
  // One let go by the program is still where it was; one gone is looked for.
  if (cameraAway_ == CameraAway::Lost || !pStreamReceiver || pStreamReceiver->FindCamera(g_sDedicated.sAssistCameraMAC) < 0)
    ControlCamera(CAMERA_CONTROL_FIND);
  ControlCamera(CAMERA_CONTROL_CONNECT);
  // Still away: the camera's view says so.
  if (auto* form = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) form->updateCameraButton();
}

void MainWindow::onCameraLost() {
  if (!pStreamReceiver || IsAssistCameraOpen()) return;
  CamLine(QStringLiteral("[[CCC]] onCameraLost"), 1);
  disconnect(pStreamReceiver, &StreamReceiver::readyFrame, this, &MainWindow::onReadyFrame);
  cameraAway_ = CameraAway::Lost;
  if (g_appConfig.testStreamReceiveWaitMode == 3) {
    LiveStopTime = QTime::currentTime();
    LiveSpan = int(liveSpanTimer_.isValid() ? liveSpanTimer_.elapsed() : 0);
  }
  if (iCurrentFormId != -1 && ActiveLink())
    if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->SetCameraImage(nullptr);
  // The camera's view: as when stopped, with the reason over the last picture.
  if (auto* form = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) form->updateCameraButton();
  // Said as the watchdog says a stream that stopped, only sooner.
  if (!g_appConfig.testStreamUnreachMessage) return;
  if (bCameraOneShot)
    ShowCameraMessage();
  else
    ShowLiveTimeMessage(false);
}

void MainWindow::WaitForCameraOpen(const std::function<bool()>& done) {
  // An open on another thread (none in the program) has no window to keep.
  if (QThread::currentThread() != thread()) {
    while (!done()) QThread::msleep(kOpenPollMs);
    return;
  }
  if (done()) return;
  ShowCameraBusy();
  QEventLoop loop;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &loop, [&loop, &done] {
    if (done()) loop.quit();
  });
  poll.start(kOpenPollMs);
  // Also left when the program quits: the open is then cancelled.
  loop.exec();
}

void MainWindow::ShowCameraBusy() {
  // Widgets are this thread's only.
  if (QThread::currentThread() != thread() || iCurrentFormId != kFormAssistCamera) return;
  if (auto* form = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) form->showCameraBusy();
}

StreamReceiver* MainWindow::CreateFrontEnd() {
  if (frontEndFactory_) return frontEndFactory_(this, cameraHost_.get());
  return new StreamReceiver(this, cameraHost_.get());
}

void MainWindow::SetFrontEndFactory(FrontEndFactory factory) { frontEndFactory_ = std::move(factory); }

void MainWindow::onRestartCamera() {
  // A restart that fails is said, not only logged: the user is waiting for
  // the live picture. Retry tries once more, Cancel leaves it; nothing
  // repeats without the user.
  do {
    if (g_appConfig.testStreamRestartDiscon) {
      CamLine(QStringLiteral("[[CCC]] onRestartCamera CAMERA_CONTROL_DISCONNECT"), 1);
      ControlCamera(CAMERA_CONTROL_DISCONNECT);
      CamLine(QStringLiteral("[[CCC]] onRestartCamera CAMERA_CONTROL_CONNECT"), 1);
      ControlCamera(CAMERA_CONTROL_CONNECT);
      if (!IsAssistCameraOpen()) {
        CamLine(QStringLiteral("[[CCC]] onRestartCamera CAMERA_CONTROL_CONNECT  open error"), 1);
        continue;
      }
    }
    CamLine(QStringLiteral("[[CCC]] onRestartCamera CAMERA_CONTROL_START"), 1);
    ControlCamera(CAMERA_CONTROL_RESTART);
    if (IsAssistCameraStreaming()) return;
    // Let go meanwhile on purpose (a Cancel, a Disconnect): nothing to ask.
    if (cameraAway_ == CameraAway::Cancelled || (cameraAway_ == CameraAway::None && !IsAssistCameraOpen())) return;
    CamLine(QStringLiteral("[[CCC]] onRestartCamera CAMERA_CONTROL_START  restart error"), 1);
  } while (RetryAfterFailedRestart());
}

bool MainWindow::RetryAfterFailedRestart() {
  if (!g_appConfig.testStreamUnreachMessage) return false;
  if (bCameraOneShot) {
    ShowCameraMessage();
    return false;
  }
  return ShowLiveTimeMessage(true);
}

void MainWindow::onStreamOnOff(bool) {
  if (auto* form = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr)) form->updateCameraButton();
}

void MainWindow::onRequestCamGain(float gain) {
  if (pStreamReceiver && IsAssistCameraOpen()) pStreamReceiver->set_CamGain(gain);
}

void MainWindow::onRequestCamGamma(float gamma) {
  if (pStreamReceiver && IsAssistCameraOpen()) pStreamReceiver->set_CamGamma(gamma);
}

// ---- frames ----

const QPixmap& MainWindow::ComposeCameraFrame(const uchar* raw, const QSize& output, int effect, bool bertrandView,
                                               bool kohlerGuide) {
  pImageCreater->SetOutputSize(output);
  pImageCreater->SetEffectType(effect);
  pImageCreater->SetBertrandView(bertrandView);
  pImageCreater->SetKohlerGuide(kohlerGuide);
  pImageCreater->SetFrame(raw);
  return pImageCreater->CreateImage();
}

void MainWindow::onReadyFrame(uchar* raw_data, double fps) {
  // The home form takes the capture: the home pad, or the elements pad.
  auto* pad = qobject_cast<FormRemoconBase*>(ui ? FormWidget(kFormHome) : nullptr);
  auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr);
  auto* camera = qobject_cast<FormAssistCamera*>(ui ? ui->acWidget : nullptr);
  if (!raw_data) {
    if (pad) pad->SaveCapture(QPixmap());
    if (xyz) xyz->SetCameraImage(nullptr);
    if (camera) camera->setLiveImage(QPixmap());
    return;
  }
  if (!pStreamReceiver || !pImageCreater) return;
  CamLine(QStringLiteral("[[CCC]] onReadyFrame bef!"), 3);
  const int position = g_sData.iNosepiece;
  pImageCreater->SetObjective(GetObjectiveMagnification(position), GetCurrentObjectiveNA());
  pImageCreater->SetFrameRate(fps);
  pImageCreater->SetStageUp(IsStageUp(g_sDedicated));
  pImageCreater->CalcPHZoomMag(g_sData.iBertrandLens == 1);
  const QSize input(int(pStreamReceiver->width), int(pStreamReceiver->height));
  pImageCreater->SetInputSize(input);
  pImageCreater->SetBitDepth(pStreamReceiver->pixelFormat == StreamReceiver::kBayerRG8 ? 8 : 24);
  const QRect crop = g_sData.iBertrandLens == 0 ? g_sDedicated.rCrop : g_sDedicated.rCropBertrand;
  const QSize output = crop.width() > 0 && crop.height() > 0 ? crop.size() : input;
  switch (iCurrentFormId) {
    case kFormHome:
      if (pad) pad->SaveCapture(ComposeCameraFrame(raw_data, output, -1, false, false));
      break;
    case kFormXyz:
      if (xyz) {
        const QPixmap& picture = ComposeCameraFrame(raw_data, output, -1, false, false);
        xyz->SetCameraImage(&picture);
      }
      break;
    case kFormAssistCamera:
      if (camera) camera->setLiveImage(ComposeCameraFrame(raw_data, output, -1, false, false));
      break;
    case kFormAssistWizard:
      ShowWizardFrame(raw_data);
      break;
    case kFormSettings:
      // The crop dialog of the settings form shows the whole frame.
      if (FormSettings* settings = Settings()) settings->ForwardCameraImage(ComposeCameraFrame(raw_data, input, -1, false, false));
      break;
    default:
      // Forms without a camera view (or not built yet) leave the frame unused.
      break;
  }
  CamLine(QStringLiteral("[[CCC]] onReadyFrame aft!"), 3);
}

// ---- white balance ----

bool MainWindow::GetCameraWhiteBalance() {
  if (!IsAssistCameraOpen() || !pStreamReceiver) return false;
  const bool ok = pStreamReceiver->set_CamBalanceWhiteOnce();
  if (!ok) return ok;
  bool waited = false;
  int polls = 0;
  for (; polls < 50 && IsAssistCameraOpen(); ++polls) {
    bool running = false;
    if (!pStreamReceiver->get_CamWhiteBalanceOnce(&running)) return ok;
    if (!running) break;
    waited = true;
    whiteBalanceWait_(50);
  }
  if (polls >= 50) {
    CamLine(QStringLiteral("MainWindow::GetCameraWhiteBalance error  still once"), 1);
    return ok;
  }
  if (waited) CamLine(QStringLiteral("MainWindow::GetCameraWhiteBalance to manual"), 1);
  float red = 0.0f, blue = 0.0f;
  if (pStreamReceiver->get_CamBalanceWhite(&red, &blue)) {
    g_appConfig.whiteBalanceRed = red;
    g_appConfig.whiteBalanceBlue = blue;
  }
  return ok;
}

// ---- notices ----

void MainWindow::ShowCameraMessage() {
  bCameraOneShot = false;
  if (auto* pad = qobject_cast<FormRemoconBase*>(ui ? FormWidget(kFormHome) : nullptr)) pad->ClearCaptureBusy();
  if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->ClearCaptureBusy();
  if (!MsgBox()) return;
  ShowMessageBox({CamText("MNW_MSG_0016", "Failed to capture the image.")}, kMsgOk);
}

bool MainWindow::ShowLiveTimeMessage(bool ask) {
  // A live start that failed gives the camera's control back before the
  // question waits for the user: Retry opens it again, Cancel leaves it free.
  if (ask && IsAssistCameraOpen()) LetCameraGo(CameraAway::LiveFailed);
  if (!PrepareMessageBox()) return false;
  DialogMsgBox* box = MsgBox();
  if (QWidget* cover = Cover()) {
    cover->raise();
    cover->show();
  }
  box->SetModalClose(true);
  const bool assist = iCurrentFormId == kFormAssistWizard;
  int code = kMsgOk;
  if (ask) {
    box->AddButton(kMsgOk, CamText("MNW_ITM_0001", "Retry", assist));
    box->AddButton(kMsgCancel, CamText("MNW_ITM_0002", "Cancel", assist));
    box->SetMessage({CamText("MNW_MSG_0013", "Failed to start live.", assist)}, kMsgOk | kMsgCancel);
    code = box->ButtonCode(box->resultCode);
  } else {
    QString text = CamText("MNW_MSG_0022", "Live is aborted.", assist);
    if (g_appConfig.testStreamReceiveWaitMode == 3)
      text += QStringLiteral("\n  LiveStartTime = ") + TimeText(LiveStartTime) +
              QStringLiteral("\n  LiveStopTime = ") + TimeText(LiveStopTime) +
              QStringLiteral("\n  Span = ") + DurationText(LiveSpan);
    box->SetMessage({text}, kMsgOk);
    code = 0;
  }
  if (QWidget* cover = Cover()) cover->hide();
  return ask && code == kMsgOk;
}

// ---- start modes ----

int MainWindow::AssistCameraAbsence(QString* text) const {
  QString why;
  int result = 0;
  const QString mac = g_sDedicated.sAssistCameraMAC;
  // The simulated camera stands for a registered camera that was found and opened.
  if (IsAssistCameraSimulated() || IsAssistCameraOpen() || GigECamApi::OpenUnderWay() ||
      (pStreamReceiver && pStreamReceiver->FindPending())) {
    result = 0;
  } else if (pStreamReceiver && pStreamReceiver->FindCamera(mac) >= 0) {
    // Found but not open: the open says why, whatever the address looks
    // like. A camera without a usable description is not one in use by
    // another application.
    // One the user stopped opening: nothing to tell them.
    result = -3;
    if (pStreamReceiver->openStatus == GigECamApi::kNoDescription)
      why = CamText("MNW_MSG_0017", "Failed to get data of camera.");
    else if (pStreamReceiver->openStatus == GigECamApi::kOpenStepFailed)
      why = CamText("MNW_MSG_0013", "Failed to start live.");
    else if (pStreamReceiver->openStatus != GigECamApi::kOpenCancelled)
      why = CamText("MNW_MSG_0012", "Camera is in used by another application.");
  } else if (!IsValidMacAddress(mac)) {
    result = -2;
    why = CamText("MNW_MSG_0011", "Camera's MAC address is not registered.");
  } else {
    result = -1;
    why = CamText("MNW_MSG_0010", "Could not find camera.");
  }
  if (text) *text = why;
  return result;
}

QString MainWindow::AssistCameraNotice() const {
  // Gone during live: not found since, whatever the table found before.
  if (IsAssistCameraLost() && cameraAway_ == CameraAway::Lost) return CamText("MNW_MSG_0010", "Could not find camera.");
  // Let go after its live start failed.
  if (IsAssistCameraLost() && cameraAway_ == CameraAway::LiveFailed) return CamText("MNW_MSG_0013", "Failed to start live.");
  QString text;
  // A camera found but not opened since, nor refused (closed with the body's
  // link): nothing to say of the camera itself.
  if (AssistCameraAbsence(&text) == -3 && pStreamReceiver->openStatus == 0) return {};
  return text;
}

int MainWindow::StartAssistCameraMode() {
  qDebug().noquote() << "### StartAssistCameraMode:" << g_sDedicated.sAssistCameraMAC;
  // The camera table is read below: a search still running fills it first.
  if (pStreamReceiver) pStreamReceiver->JoinFind();
  QString text;
  const int result = AssistCameraAbsence(&text);
  if (result != 0 && !text.isEmpty()) ShowMessage(text, kMsgOk);
  qDebug().noquote() << "### StartAssistCameraMode: ret:" << result;
  return result;
}

int MainWindow::StartAssistCameraXmlMode() {
  if (ShowMessageBox({CamText("MNW_MSG_0021", "Connect only a single camera.")}, kMsgOk | kMsgCancel) != kMsgOk) return 0;
  ControlCamera(CAMERA_CONTROL_FIND);
  const int found = pStreamReceiver ? pStreamReceiver->cameraCount : 0;
  int result = 0;
  if (found == 1) {
    // The export reads the camera: a copy stored by an earlier run is no success.
    GigECamApi::SetDescriptionFromCamera(true);
    ControlCamera(CAMERA_CONTROL_CONNECT_ANY);
    GigECamApi::SetDescriptionFromCamera(false);
    lastDescriptionPath_ = GigECamApi::DescriptionPath();
    if (!IsAssistCameraOpen() && lastDescriptionPath_.isEmpty()) result = -2;
    ControlCamera(CAMERA_CONTROL_DISCONNECT);
    ControlCamera(CAMERA_CONTROL_TERMINATE);
  } else {
    result = found == 0 ? -1 : -3;
    ControlCamera(CAMERA_CONTROL_TERMINATE);
  }
  qDebug().noquote() << "### StartAssistCameraXmlMode: ret:" << result;
  switch (result) {
    case 0: ShowMessage(CamText("MNW_MSG_0020", "Succeeded to get data of camera."), kMsgOk); break;
    case -1: ShowMessage(CamText("MNW_MSG_0010", "Could not find camera."), kMsgOk); break;
    case -2: ShowMessage(CamText("MNW_MSG_0017", "Failed to get data of camera."), kMsgOk); break;
    default: ShowMessage(CamText("MNW_MSG_0018", "Multiple cameras are connected."), kMsgOk); break;
  }
  return result;
}

void MainWindow::testLiveOnOff() {
  liveTestTimer_.stop();
  if (iCurrentFormId == kFormHome) {
    if (pStreamReceiver) pStreamReceiver->noImageReported = false;
    Transition(kFormXyz, kFormHome);
  } else if (iCurrentFormId == kFormXyz) {
    Transition(kFormHome, kFormXyz);
  }
}
