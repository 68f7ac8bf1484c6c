// Pictures of the assist camera's form (6000), its frame-rate list and crop
// dialog (also held while another host locks the body, in English and
// Japanese), the camera settings dialog, and the stage page's camera area with
// its region-of-interest dialog, written as PNG files into the folder given as
// the only argument. The live frames come from Debian's fake GigE
// Vision camera in a network namespace of the tool's own when the machine
// allows it (root, iproute2, aravis-tools), else from the simulated camera.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimerEvent>
#include <cstdio>
#include <memory>

#include "AppConfig.h"
#include "CameraServices.h"
#include "CameraTexts.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "DialogCamera.h"
#include "DialogCrop.h"
#include "DialogList.h"
#include "FakeCameraPeer.h"
#include "FormAssistCamera.h"
#include "FormXYZ.h"
#include "GigECamApi.h"
#include "ImageCreater.h"
#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "PadHost.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SharedPopups.h"
#include "SimulatedCamera.h"
#include "Startup.h"
#include "StreamReceiver.h"
#include "UdpSocket.h"
#include "ToolUsage.h"

namespace {

// The main window as far as the pictures need it: an open, streaming camera
// and the stage page's region-of-interest dialog.
class ShotCamera : public CameraServices, public MainWindowServices, public PadHost, public SharedPopupHost {
 public:
  DialogCrop* roi = nullptr;
  int form = 6000;
  bool open = true;
  bool streaming = true;
  bool live = true;  // a picture came since the stream started
  bool lost = false;
  QString notice;
  QString AssistCameraNotice() const override { return notice; }
  DialogBase* GetSubDialog(int code) const override { return code == 106 ? roi : nullptr; }
  DialogBase* PrepareSubDialog(int code) override { return GetSubDialog(code); }
  void ShowMessageModeless(const QString&, int, FormRemoconBase*) override {}
  bool OpenPopup(int, FormRemoconBase*) override { return false; }
  void ClosePopups() override {}
  bool IsLinkBusy() const override { return false; }
  void ReturnToCameraUnit() override {}
  void ControlCamera(int) override {}
  bool IsAssistCameraOpen() const override { return open; }
  bool IsAssistCameraStreaming() const override { return open && streaming; }
  bool IsAssistCameraLive() const override { return IsAssistCameraStreaming() && live; }
  bool IsAssistCameraLost() const override { return lost && !open; }
  bool GetCameraWhiteBalance() override { return true; }
  bool GetCamAutoExposure(bool& on) override {
    on = false;
    return true;
  }
  bool SetCamAutoExposure(bool) override { return true; }
  bool GetCamAutoGain(bool& on) override {
    on = false;
    return true;
  }
  bool SetCamAutoGain(bool) override { return true; }
  bool GetCamExposureTime(float& t) override {
    t = 4200.0f;
    return true;
  }
  bool SetCamExposureTime(float) override { return true; }
  bool GetCamExposureTimeMinMax(float& lo, float& hi) override {
    lo = 30.0f;
    hi = 100000.0f;
    return true;
  }
  bool GetCamGain(float& g) override {
    g = 5.0f;
    return true;
  }
  bool SetCamGain(float) override { return true; }
  bool GetCamGainMinMax(float& lo, float& hi) override {
    lo = 1.0f;
    hi = 18.0f;
    return true;
  }
  bool GetCamRoiSize(int& w, int& h) override {
    w = 960;
    h = 720;
    return true;
  }
  bool GetCamRoiPosition(int& x, int& y) override {
    x = 160;
    y = 120;
    return true;
  }
  bool SetCamRoi(int, int, int, int) override { return true; }
  bool SetCamRoiPosition(int, int) override { return true; }
  void ClearCameraOutputRect() override {}
  void UpdateCameraOutputSize() override {}
  void Transition(int, int) override {}
  int CurrentFormId() const override { return form; }
  int ShowMessageBox(const QStringList&, int) override { return kMsgOk; }
  int ShowMessage(const QString&, int) override { return kMsgOk; }
  void ShowMessageBoxModeless(const QStringList&, int) override {}
  void ShowMessageModeless(const QString&, int) override {}
  void ConnectCancel() override {}
};

// A frame of the fake camera through the program's own client, or none.
QByteArray FakeCameraFrame(fakecam::Peer& peer) {
  QString why;
  if (!peer.Up(&why)) {
    std::fprintf(stderr, "shots_assistcamera: no fake camera (%s); the simulated camera serves\n", qPrintable(why));
    return {};
  }
  UdpSocket::SetAnswerWaitMs(1000);
  fakecam::UseHostInterfaceOnly();
  peer.ArvTool({"control", "AcquisitionFrameRate=10"});
  peer.ForeignWrite(fakecam::kRegistersValidAddress, 1);
  if (!peer.SeedDescription(GetDataFolder2(), &why)) return {};
  QByteArray frame;
  {
    StreamReceiver receiver;
    QObject::connect(&receiver, &StreamReceiver::readyFrame, [&](uchar* data, double) {
      if (data && frame.isEmpty()) frame = QByteArray(reinterpret_cast<const char*>(data), int(receiver.FrameBytes()));
    });
    bool found = false;
    for (int i = 0; i < 10 && !found; ++i) found = receiver.on_camera_find();
    if (found && receiver.on_camera_open(0) && receiver.on_stream_start(10.0f, StreamReceiver::kBayerRG8)) {
      QElapsedTimer t;
      t.start();
      // A few frames in, the picture has settled.
      int seen = 0;
      QObject::connect(&receiver, &StreamReceiver::readyFrame, [&](uchar* data, double) {
        if (data && ++seen == 5) frame = QByteArray(reinterpret_cast<const char*>(data), int(receiver.FrameBytes()));
      });
      while (seen < 5 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      receiver.on_stream_stop();
      receiver.on_camera_close();
    }
  }
  GigECamApi::Sys_Terminate();
  return frame.size() == 1280 * 960 ? frame : QByteArray();
}

QPixmap Compose(const QByteArray& raw, const QSize& output) {
  static ImageCreater composer;
  composer.SetInputSize(QSize(1280, 960));
  composer.SetBitDepth(8);
  composer.SetOutputSize(output);
  composer.SetEffectType(-1);
  composer.SetFrame(reinterpret_cast<const uchar*>(raw.constData()));
  return composer.CreateImage();
}

// The window and its popups in one picture.
void Save(QWidget* window, const QList<QWidget*>& popups, const QString& path) {
  QApplication::processEvents();
  QImage image = window->grab().toImage();
  QPainter p(&image);
  for (QWidget* popup : popups) {
    if (!popup || !popup->isVisible()) continue;
    const QPoint at = window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
    p.drawPixmap(at, popup->grab());
  }
  p.end();
  if (!image.save(path)) std::fprintf(stderr, "shots_assistcamera: cannot write %s\n", qPrintable(path));
}

}  // namespace

constexpr char kUsage[] =
    "Usage: shots_assistcamera OUTPUT_FOLDER\n"
    "Pictures of the assist camera's form, its frame-rate list and crop dialog, the camera settings\n"
    "dialog and the stage page's camera area with its region-of-interest dialog (live frames from\n"
    "Debian's fake GigE Vision camera when the machine allows it, else from the simulated camera),\n"
    "written as PNG files into OUTPUT_FOLDER.\n"
    "Needs a display: scripts/screenshots runs every picture tool under xvfb-run.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QApplication app(argc, argv);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  // The camera's description and any capture stay in a home of the tool's own.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  QDir().mkpath(home.path() + "/data/Orvel/Ka7 Control");
  SetDefaultSettings();
  UiScale = 1.0f;
  g_appConfig.acquisitionFrameRate = 5.0f;
  app.setStyleSheet(LoadStyleSheet());
  QFont font = app.font();
  font.setFamily(QStringLiteral("Noto Sans"));
  app.setFont(font);
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(home.path());
  lang.LoadLanguage(QStringLiteral("1.0"));
  lang.SetLanguage(QStringLiteral("English"));
  lang.SetLanguageAssist(QStringLiteral("English"));

  fakecam::Peer peer;
  QByteArray raw = FakeCameraFrame(peer);
  const QString source = raw.isEmpty() ? QStringLiteral("simulated") : QStringLiteral("fake");
  if (raw.isEmpty()) {
    raw.resize(1280 * 960);
    simcam::RenderFrame(reinterpret_cast<uint8_t*>(raw.data()), 1280, 960, 7300);
  }
  peer.Down();

  ShotCamera camera;
  SetCameraServices(&camera);
  SetMainWindowServices(&camera);
  QWidget window;
  window.resize(1024, 695);
  window.setStyleSheet(QStringLiteral("background: #202020;"));
  auto* form = new FormAssistCamera(&window);
  form->resize(window.size());
  window.show();
  form->show();
  // No camera: the view says why.
  camera.open = false;
  camera.notice = QStringLiteral("Camera is in used by another application.");
  form->updateCameraButton();
  Save(&window, {}, out + "/assistcamera_6000_no_camera.png");
  camera.open = true;
  form->updateCameraButton();
  form->setLiveImage(Compose(raw, QSize(1280, 960)));
  Save(&window, {}, out + "/assistcamera_6000_live_" + source + ".png");

  // The camera gone during live: the last picture under the reason, the
  // tools as when stopped.
  camera.open = false;
  camera.lost = true;
  camera.notice = QStringLiteral("Could not find camera.");
  form->setLiveImage(QPixmap());
  form->updateCameraButton();
  Save(&window, {}, out + "/assistcamera_6000_lost.png");
  // Play: while the camera is opened again, the view says to wait.
  form->showCameraBusy();
  Save(&window, {}, out + "/assistcamera_6000_opening.png");
  // Opened and started again: the old picture stays dimmed until a new one comes.
  camera.open = true;
  camera.lost = false;
  camera.live = false;
  form->updateCameraButton();
  Save(&window, {}, out + "/assistcamera_6000_starting.png");
  // No picture came: the watchdog stopped the stream.
  camera.streaming = false;
  form->updateCameraButton();
  Save(&window, {}, out + "/assistcamera_6000_start_failed.png");
  camera.streaming = true;
  camera.live = true;
  form->setLiveImage(Compose(raw, QSize(1280, 960)));
  form->updateCameraButton();

  // A capture: the picture written, and the form says so.
  g_appConfig.cameraDestination = home.path() + QStringLiteral("/captures");
  form->buttonClicked(6009);
  Save(&window, {}, out + "/assistcamera_6000_captured.png");
  QTimerEvent captureViewEnds(form->captureTimer.timerId());
  QCoreApplication::sendEvent(form, &captureViewEnds);
  form->setLiveImage(Compose(raw, QSize(1280, 960)));

  form->buttonClicked(6012);
  Save(&window, {form->ListPopup()}, out + "/assistcamera_6000_frame_rate.png");
  form->buttonClicked(6005);

  g_sDedicated.rCrop = QRect(160, 120, 960, 720);
  form->buttonClicked(6013);
  form->setLiveImage(Compose(raw, QSize(1280, 960)));
  Save(&window, {form->CropDialog()}, out + "/assistcamera_crop_960x720.png");
  form->cropDialogClicked(0);
  // Held while another host locks the body, with the size chosen, in English and Japanese.
  for (const char* language : {"English", "Japanese"}) {
    lang.SetLanguage(QString::fromLatin1(language));
    DialogCrop* crop = form->CropDialog();
    crop->SetButtonTexts({camforms::Tr("SET_BTN_CANCEL", "Cancel"), camforms::Tr("SET_BTN_OK", "OK")});
    form->buttonClicked(6013);
    form->setLiveImage(Compose(raw, QSize(1280, 960)));
    crop->SetSelectedList(2);
    crop->Hold(QStringLiteral("Locked"));
    Save(&window, {crop}, out + "/assistcamera_crop_locked_" +
                              (QLatin1String(language) == QLatin1String("English") ? "en" : "ja") + ".png");
    form->cropDialogClicked(0);
  }
  lang.SetLanguage(QStringLiteral("English"));

  // The guide's crop dialog: white balance and, with the test switches, the
  // exposure slider and the camera buttons.
  g_appConfig.testExposureTime = true;
  g_appConfig.testAssistCameraPower = true;
  DialogCrop crop(&window);
  crop.SetTitle(QStringLiteral("Adjustment"));
  crop.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
  crop.whiteBalance = true;
  crop.cropRect = QRect(240, 180, 800, 600);
  crop.matchCropIndex();
  crop.MovePopupTo(4 | 128);
  crop.Layout(0);
  crop.show();
  crop.setImage(Compose(raw, QSize(1280, 960)));
  Save(&window, {&crop}, out + "/assistcamera_crop_exposure_and_camera_buttons.png");
  crop.hide();
  g_appConfig.testExposureTime = false;
  g_appConfig.testAssistCameraPower = false;

  g_appConfig.testCameraPitchY = 240;
  DialogCamera settings(&window);
  settings.SetTitle(QStringLiteral("Camera control"));
  settings.SetButtonTexts({QStringLiteral("OK")});
  settings.resize(900, 600);
  settings.MovePopupTo(4 | 128);
  settings.Layout(0);
  settings.show();
  settings.setImage(Compose(raw, QSize(960, 720)));
  Save(&window, {&settings}, out + "/assistcamera_camera_settings.png");
  settings.hide();

  // The stage page with its camera area, then its region-of-interest dialog.
  camera.form = 1000;
  SetPadHost(&camera);
  SetSharedPopupHost(&camera);
  QmcMetaData& m = g_sMetaData;
  m.iXRange[0] = m.iXSoftLimit[0] = -500000;
  m.iXRange[1] = m.iXSoftLimit[1] = 500000;
  m.iYRange[0] = m.iYSoftLimit[0] = -350000;
  m.iYRange[1] = m.iYSoftLimit[1] = 350000;
  m.iZRange[1] = m.iZSoftLimit[1] = 1000000;
  g_appConfig.xyzPanelType = 3;
  {
    QWidget stageWindow;
    stageWindow.resize(1024, 695);
    auto* stage = new FormXYZ(&stageWindow);
    stage->resize(stageWindow.size());
    DialogCrop roi(&stageWindow);
    roi.SetButtonTexts({QStringLiteral("Cancel"), QStringLiteral("OK")});
    camera.roi = &roi;
    stageWindow.show();
    stage->show();
    stage->Retranslate(0);
    stage->Relayout();
    const QPixmap live = Compose(raw, QSize(960, 720));
    stage->SetCameraImage(&live);
    Save(&stageWindow, {}, out + "/stage_camera_area.png");
    stage->buttonClicked(1017);
    const QPixmap whole = Compose(raw, QSize(1280, 960));
    stage->SetCameraImage(&whole);
    Save(&stageWindow, {&roi}, out + "/stage_camera_roi.png");
    stage->cropDialogClicked(0);
    camera.roi = nullptr;
  }
  SetSharedPopupHost(nullptr);
  SetPadHost(nullptr);
  SetCameraServices(nullptr);
  SetMainWindowServices(nullptr);
  std::printf("shots_assistcamera: pictures from the %s camera in %s\n", qPrintable(source), qPrintable(out));
  return 0;
}
