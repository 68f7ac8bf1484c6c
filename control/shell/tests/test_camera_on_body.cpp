// The assist camera in the running program: Debian's fake GigE Vision camera
// in a network namespace of its own, the simulated body through the driver
// chain. Started with "/AssistCamera", the program finds and opens the camera
// when the body connects and shows its live picture in form 6000; the form's
// capture writes the picture; the camera control unit's capture from the home
// pad writes a JPEG that exiftool and exiv2 read with the Exif fields of the
// writer; "/GetCamXml" stores the camera's description file.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "AppConfig.h"
#include "CameraOnBody.h"
#include "DataFolders.h"
#include "DesignCustom.h"
#include "DesignWidgets.h"
#include "DialogBase.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "DialogSplash.h"
#include "FakeCameraPeer.h"
#include "FormAssistCamera.h"
#include "FormRemocon.h"
#include "GigECamApi.h"
#include "LanguageTable.h"
#include "MainWindow.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "StreamReceiver.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"
#include "UnexpectedModalRunner.h"

namespace {

// Answers the modal boxes in turn with the buttons of the given codes (the
// last one for every further box; Ok unless told) and keeps their lines.
class OkRunner : public ModalRunner {
 public:
  explicit OkRunner(QList<int> codes = {1024}) : codes_(std::move(codes)) { SetModalRunner(this); }
  ~OkRunner() override { SetModalRunner(nullptr); }
  void Run(QDialog* dialog) override {
    const int code = codes_.value(std::min<qsizetype>(boxes_++, codes_.size() - 1));
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) lines << box->ShownLines();
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) {
      // That button in whatever row the box laid out.
      const int buttons = box->buttonTexts.size();
      for (int i = 0; i < buttons; ++i)
        if (box->ButtonCode(i) == code) {
          box->SetPressedPopupButton(i);
          return;
        }
    }
    if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }
  QStringList lines;

 private:
  QList<int> codes_;
  qsizetype boxes_ = 0;
};

QString Tool(const QString& name, const QStringList& arguments, QString* errors = nullptr) {
  const QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty()) return {};
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(30000)) return {};
  if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The fake camera's test picture seen through the demosaic: not one flat colour.
int Colours(const QImage& image) {
  QSet<QRgb> seen;
  for (int x = 0; x < image.width(); x += 7) seen.insert(image.pixel(x, image.height() / 2));
  return int(seen.size());
}

// The assist-camera form of the window once it shows the camera's live
// picture, none of the boxes said a word (`form` null on failure).
void WaitForLivePicture(MainWindow& window, const OkRunner& answers, FormAssistCamera** form) {
  *form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
  ASSERT_NE(*form, nullptr);
  FormAssistCamera* view = *form;
  ASSERT_TRUE(WaitFor(60000, [&] { return !view->LivePicture().isNull() || !answers.lines.isEmpty(); }))
      << "connected " << window.IsMicConnected() << ", camera open " << window.IsAssistCameraOpen();
  ASSERT_TRUE(answers.lines.isEmpty()) << answers.lines.join(" | ").toStdString();
}

// Taps a tool of the form, which must be on.
void Press(FormAssistCamera* form, int code) {
  DesignButton* tool = form->Tool(code);
  ASSERT_TRUE(tool->isEnabled()) << code;
  QTest::mouseClick(form, Qt::LeftButton, {}, tool->geometry().center());
}

// The window while it opens the camera: when the connect began and ended (by
// its log lines), every turn of a timer on the GUI thread between them, and
// the peak of resident memory above that at the connect's start.
class OpeningWatch {
 public:
  OpeningWatch() {
    clock_.start();
    MainWindow::SetLogWatcher([this](const QString& line, int) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (begin_ < 0 && line.contains(QLatin1String("ControlCamera CAMERA_CONTROL_CONNECT IN"))) {
        begin_ = clock_.elapsed();
        peak_.emplace();
      } else if (begin_ >= 0 && end_ < 0 && line.contains(QLatin1String("ControlCamera CAMERA_CONTROL_CONNECT OUT"))) {
        end_ = clock_.elapsed();
        growth_ = peak_->Growth();
      }
    });
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (begin_ < 0 || end_ >= 0) return;
        beats_.push_back(now);
      }
      if (whileOpening) whileOpening();
    });
    timer_.start(10);
  }
  ~OpeningWatch() { MainWindow::SetLogWatcher(nullptr); }
  bool Ended() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return end_ >= 0;
  }
  // The longest time the window's event loop took no turn while the camera was opened.
  qint64 LongestStall() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<qint64> at{begin_};
    at.insert(at.end(), beats_.begin(), beats_.end());
    at.push_back(end_);
    qint64 longest = 0;
    for (size_t i = 1; i < at.size(); ++i) longest = std::max(longest, at[i] - at[i - 1]);
    return longest;
  }
  qint64 Took() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return end_ - begin_;
  }
  qint64 Growth() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return growth_;
  }
  // Called at every turn of the timer while the camera is opened.
  std::function<void()> whileOpening;

 private:
  mutable std::mutex mutex_;
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 begin_ = -1, end_ = -1, growth_ = -1;
  std::optional<fakecam::PeakMemory> peak_;
  std::vector<qint64> beats_;
};

// A stall of the window the user would notice (it took 7 to 21 s before).
constexpr qint64 kLongestStallMs = 500;

TEST_F(CameraOnBody, AssistCameraModeShowsTheLivePictureAndCaptures) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7cam"));
  Init({"/AssistCamera"});
  QString why;
  ASSERT_TRUE(peer_.SeedDescription(GetDataFolder2(), &why)) << why.toStdString();
  g_appConfig.acquisitionFrameRate = 5.0f;
  g_appConfig.cameraDestination = home_.path() + "/captures";
  UnexpectedModalRunner noModalBox;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    // The camera's address as it would be registered: found by the window's own front end.
    ASSERT_NE(window.CameraFrontEnd(), nullptr);
    ASSERT_TRUE(window.CameraFrontEnd()->on_camera_find());
    g_sDedicated.sAssistCameraMAC = window.CameraFrontEnd()->GetCameraList().value(0);
    ASSERT_EQ(g_sDedicated.sAssistCameraMAC, "00.11.1C.AB.CD.01");

    auto* form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(window.CurrentFormId(), 6000);
    ASSERT_TRUE(WaitFor(60000, [&] { return !form->LivePicture().isNull(); }))
        << "connected " << window.IsMicConnected() << ", camera open " << window.IsAssistCameraOpen();
    EXPECT_TRUE(window.IsAssistCameraStreaming());
    const QImage live = form->LivePicture().toImage();
    EXPECT_EQ(live.size(), QSize(1280, 960));
    EXPECT_GT(Colours(live), 8) << "the camera's picture, not a flat fill";
    EXPECT_TRUE(form->Tool(6008)->isEnabled());
    EXPECT_FALSE(form->Tool(6007)->isEnabled());

    // The form's capture tool writes the shown picture.
    ASSERT_TRUE(WaitFor(10000, [&] { return form->Tool(6009)->isEnabled(); }));
    const QPoint at = form->Tool(6009)->geometry().center();
    QTest::mouseClick(form, Qt::LeftButton, {}, at);
    const QString png = form->LastCapturePath();
    ASSERT_FALSE(png.isEmpty());
    EXPECT_EQ(QImage(png).size(), QSize(1280, 960));

    // The camera control unit's capture from the home pad: a JPEG with Exif.
    window.Transition(0, 6000);
    EXPECT_FALSE(window.IsAssistCameraStreaming()) << "the switch stops the form's stream";
    // The fake camera has no stop register (the program's stop goes to a
    // scratch word): its acquisition ends here as a camera's ends at the stop,
    // so that the capture's start is a start again.
    ASSERT_EQ(emit GigECamApi::Socket()->SetRegI32("AcquisitionStartReg", 0, 0), 0);
    // This start shows the elements pad as its home form (HOME_TYPE 1).
    auto* pad = qobject_cast<FormRemoconBase*>(window.FormWidget(0));
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(WaitFor(5000, [&] { return pad->isVisible(); }));
    const QString folder = GetCameraUnitImageFolder();
    {
      const int32_t saved = ExecType;
      ExecType = kExecQm88;
      // The capture button where the body's pad layout places it; this body's
      // layout leaves it out, so its item is tapped as the button would.
      QWidget* capture = pad->PadButton(30);
      if (capture && capture->isVisible() && capture->isEnabled())
        QTest::mouseClick(capture, Qt::LeftButton, {}, capture->rect().center());
      else
        pad->buttonClicked(30);
      EXPECT_TRUE(pad->actions.captureBusy || !QDir(folder).entryList({"Image*.jpg"}).isEmpty());
      const bool written = WaitFor(20000, [&] { return !QDir(folder).entryList({"Image*.jpg"}).isEmpty(); });
      ExecType = saved;
      ASSERT_TRUE(written) << "no JPEG in " << folder.toStdString();
    }
    EXPECT_TRUE(window.bCaptureSaved) << "the unit is to hear of it before it takes the screen back";
    const QString jpeg = folder + "/" + QDir(folder).entryList({"Image*.jpg"}).first();
    QString errors;
    const QString json = Tool("exiftool", {"-j", "-n", "-a", "-G1", jpeg}, &errors);
    ASSERT_FALSE(json.isEmpty()) << "exiftool is installed by the test command; " << errors.toStdString();
    const QJsonObject tags = QJsonDocument::fromJson(json.toUtf8()).array().at(0).toObject();
    EXPECT_EQ(tags.value("IFD0:Make").toString(), "ORVEL");
    EXPECT_EQ(tags.value("IFD0:Model").toString(), "Qm88-Ka7AssistCam");
    EXPECT_EQ(tags.value("ExifIFD:ExifVersion").toVariant().toString(), "0230");
    EXPECT_EQ(tags.value("ExifIFD:ExifImageWidth").toInt(), 1280);
    EXPECT_EQ(tags.value("ExifIFD:ExifImageHeight").toInt(), 960);
    EXPECT_EQ(tags.value("IFD1:Compression").toInt(), 6);
    EXPECT_FALSE(tags.contains("ExifTool:Warning")) << tags.value("ExifTool:Warning").toString().toStdString();
    const QString listing = Tool("exiv2", {"-pa", "-K", "Exif.Image.Model", "-K", "Exif.Photo.PixelYDimension", jpeg},
                                 &errors);
    EXPECT_TRUE(listing.contains(QRegularExpression("Exif.Image.Model\\s+Ascii\\s+18\\s+Qm88-Ka7AssistCam")))
        << listing.toStdString() << errors.toStdString();
    EXPECT_TRUE(listing.contains(QRegularExpression("Exif.Photo.PixelYDimension\\s+Short\\s+1\\s+960")))
        << listing.toStdString();
    EXPECT_EQ(QImage(jpeg).size(), QSize(1280, 960));

    window.Terminate();
    EXPECT_FALSE(GigECamApi::_is_camera_open) << "the end closes the camera";
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

TEST_F(CameraOnBody, GetCamXmlStoresTheCamerasDescription) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7xml"));
  Init({"/GetCamXml"});
  QByteArray served;
  QString why;
  ASSERT_TRUE(peer_.ServeZippedDescription(&served, &why)) << why.toStdString();
  OkRunner answers;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    ASSERT_EQ(answers.lines.size(), 2) << answers.lines.join(" | ").toStdString();
    EXPECT_EQ(answers.lines[0], "Connect only a single camera.");
    EXPECT_EQ(answers.lines[1], "Succeeded to get data of camera.");
    const QString stored = window.ExportedDescriptionPath();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(QFileInfo(stored).absolutePath(), QFileInfo(GetDataFolder2()).absoluteFilePath());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), served) << "the camera's own description, unzipped";
    EXPECT_EQ(window.CameraFrontEnd(), nullptr) << "the front end goes with the export";
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// The camera as it ships: its MAC address is all zeros, it reports no subnet
// mask, answers discovery on the limited broadcast only, and its own
// description (plain XML) is in standard features only, with no register
// check and none of the registers the program's own names stand for. Started
// with that address, the program fetches the description, opens the camera
// and the assist-camera form shows its live picture, frame after frame.
TEST_F(CameraAsItShipsOnBody, TheCameraAsItShipsShowsItsLivePicture) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7raw"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  OkRunner answers;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    auto* form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(window.CurrentFormId(), 6000);
    // A box would tell why there is no picture; either ends the wait.
    ASSERT_TRUE(WaitFor(60000, [&] { return !form->LivePicture().isNull() || !answers.lines.isEmpty(); }))
        << "connected " << window.IsMicConnected() << ", camera open " << window.IsAssistCameraOpen();
    EXPECT_TRUE(answers.lines.isEmpty()) << answers.lines.join(" | ").toStdString();
    ASSERT_FALSE(form->LivePicture().isNull());
    EXPECT_TRUE(window.IsAssistCameraStreaming());
    const QImage live = form->LivePicture().toImage();
    EXPECT_EQ(live.size(), QSize(1280, 960));
    EXPECT_GT(Colours(live), 8) << "the camera's picture, not a flat fill";
    // The picture goes on: further frames replace it.
    QSet<qint64> pictures;
    EXPECT_TRUE(WaitFor(20000, [&] {
      pictures.insert(form->LivePicture().cacheKey());
      return pictures.size() >= 5;
    })) << pictures.size() << " pictures";
    EXPECT_TRUE(answers.lines.isEmpty()) << answers.lines.join(" | ").toStdString();
    const QString stored = GetDataFolder2() + "/" + peer_.StoredDescriptionName();
    EXPECT_TRUE(QFileInfo(stored).size() > 0) << "the plain description is fetched and kept";
    window.Terminate();
    EXPECT_FALSE(GigECamApi::_is_camera_open) << "the end closes the camera";
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// A camera that opens but cannot stream (here no network of this PC is on
// the camera's subnet for the stream to come to) is not left to a silence:
// the failed start is said, with Retry and Cancel, and Retry tries once more;
// after the Cancel the camera is let go, and Play is offered to open it again.
TEST_F(CameraAsItShipsOnBody, ALiveStartThatFailsIsSaid) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7nowidth"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  GigECamApi::SetHostAddressSource([] {
    return QList<GigECamApi::HostAddress>{{0x0A630002, 0xFFFFFF00}};  // 10.99.0.2/24
  });
  struct Restore {
    ~Restore() { GigECamApi::SetHostAddressSource(nullptr); }
  } restore;
  OkRunner answers({1024, 0x400000});  // Retry, then Cancel
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    ASSERT_TRUE(WaitFor(60000, [&] { return answers.lines.size() >= 2; })) << answers.lines.join(" | ").toStdString();
    EXPECT_EQ(answers.lines, QStringList({"Failed to start live.", "Failed to start live."}));
    EXPECT_FALSE(window.IsAssistCameraOpen()) << "the camera's control was kept after the Cancel";
    EXPECT_FALSE(window.IsAssistCameraStreaming());
    auto* form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Tool(6007)->isEnabled()) << "Play is not offered";
    EXPECT_EQ(form->CameraNotice(), "Failed to start live.");
    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// A description stored by an earlier run that cannot serve the program (the
// 16 MB of flat empty elements such a run kept) gives way to the camera's
// own: the camera as it ships shows its live picture, nothing is said, and
// its own description replaces the copy.
TEST_F(CameraAsItShipsOnBody, AStoredDescriptionThatCannotServeGivesWayToTheCamerasOwn) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7spoilt"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  const QString name = peer_.StoredDescriptionName();
  ASSERT_FALSE(name.isEmpty());
  const QString stored = GetDataFolder2() + "/" + name;
  {
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fakecam::FlatDescription());
  }
  bool ok = false;
  const QByteArray served = peer_.ArvTool({"genicam"}, &ok).toUtf8();
  ASSERT_TRUE(ok);
  OkRunner answers({0x400000});  // Cancel where a box offers it
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    auto* form = window.findChild<FormAssistCamera*>(QStringLiteral("acWidget"));
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(WaitFor(60000, [&] { return !form->LivePicture().isNull() || !answers.lines.isEmpty(); }))
        << "connected " << window.IsMicConnected() << ", camera open " << window.IsAssistCameraOpen();
    EXPECT_TRUE(answers.lines.isEmpty()) << answers.lines.join(" | ").toStdString();
    EXPECT_TRUE(window.IsAssistCameraStreaming());
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // arv-tool prints the description with a line end of its own.
    EXPECT_EQ(file.readAll().trimmed(), served.trimmed()) << "the camera's own description replaces the copy";
    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// A camera lost during live is said at once: once no frame came for about a
// second the camera is asked, and not answering it is let go and the user is
// told that live is aborted (the no-image watchdog, set far off here, has no
// part in it); the view keeps the last picture under the reason, its tools
// stand as when stopped, and Play opens the camera again once it is back.
TEST_F(CameraAsItShipsOnBody, ACameraLostDuringLiveIsSaidAtOnceAndPlayOpensItAgain) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7lost"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  g_appConfig.testStreamReceiveWait = 600000;
  OkRunner answers;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    FormAssistCamera* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(WaitForLivePicture(window, answers, &form));
    const auto press = [form](int code) { Press(form, code); };

    peer_.KillCamera();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(WaitFor(30000, [&] { return !answers.lines.isEmpty(); })) << "the loss is not said";
    std::cout << "[ lost    ] said " << since.elapsed() << " ms after the camera went" << std::endl;
    EXPECT_EQ(answers.lines, QStringList({"Live is aborted."}));
    EXPECT_FALSE(window.IsAssistCameraOpen());
    ASSERT_TRUE(WaitFor(5000, [&] { return form->Tool(6007)->isEnabled(); })) << "Play is not offered";
    EXPECT_FALSE(form->Tool(6008)->isEnabled()) << "Stop still looks live";
    EXPECT_EQ(form->CameraNotice(), "Could not find camera.");
    EXPECT_FALSE(form->LivePicture().isNull()) << "the last picture stays under the reason";

    // Play while the camera is still away: it is looked for, and still said to be away.
    press(6007);
    EXPECT_FALSE(window.IsAssistCameraOpen());
    EXPECT_TRUE(form->Tool(6007)->isEnabled());
    EXPECT_EQ(form->CameraNotice(), "Could not find camera.");

    // Back: Play opens it again and the live picture goes on.
    QString why;
    ASSERT_TRUE(peer_.StartCamera(&why)) << why.toStdString();
    const qint64 last = form->LivePicture().cacheKey();
    press(6007);
    EXPECT_TRUE(window.IsAssistCameraStreaming());
    ASSERT_TRUE(WaitFor(60000, [&] { return form->LivePicture().cacheKey() != last; })) << "no new picture";
    EXPECT_TRUE(form->Tool(6008)->isEnabled());
    EXPECT_FALSE(form->Tool(6007)->isEnabled());
    EXPECT_TRUE(form->CameraNotice().isEmpty());
    EXPECT_EQ(answers.lines.size(), 1) << answers.lines.join(" | ").toStdString();
    window.Terminate();
    EXPECT_FALSE(GigECamApi::_is_camera_open) << "the end closes the camera";
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// A camera serving a description the program cannot use (16 MB of flat empty
// elements, a ZIP archive of some 16 KB) is no success for "/GetCamXml": the
// failure is said and nothing is kept for later opens.
TEST_F(CameraServingAFlatDescriptionOnBody, GetCamXmlSaysTheDescriptionCannotServeAndKeepsNothing) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7flat"));
  Init({"/GetCamXml"});
  const QString name = peer_.StoredDescriptionName();
  ASSERT_FALSE(name.isEmpty());
  OkRunner answers;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    ASSERT_EQ(answers.lines.size(), 2) << answers.lines.join(" | ").toStdString();
    EXPECT_EQ(answers.lines[0], "Connect only a single camera.");
    EXPECT_EQ(answers.lines[1], "Failed to get data of camera.");
    EXPECT_TRUE(window.ExportedDescriptionPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(GetDataFolder2() + "/" + name)) << "the flat description was kept";
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// The export reads the camera as it ships (its description is plain XML):
// a copy that an earlier run stored is replaced, and when the camera's
// description cannot be read the stored copy is no success.
TEST_F(CameraOnBody, GetCamXmlReadsTheCameraNotAStoredCopy) {
  struct Case {
    const char* what;
    bool readable;
    const char* said;
  };
  const Case cases[] = {
      {"readable: the camera's description replaces the stale copy", true, "Succeeded to get data of camera."},
      {"unreadable: the stale copy is no success", false, "Failed to get data of camera."},
  };
  bool ok = false;
  const QByteArray served = peer_.ArvTool({"genicam"}, &ok).toUtf8();
  ASSERT_TRUE(ok);
  const QString name = peer_.StoredDescriptionName();
  ASSERT_FALSE(name.isEmpty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PrepareSimulatedBodyHome(home_, c.readable ? "k7xmlA" : "k7xmlB"));
    Init({"/GetCamXml"});
    const QString stored = GetDataFolder2() + "/" + name;
    const QByteArray stale = "<RegisterDescription ModelName=\"Stale\"/>";
    {
      QFile file(stored);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(stale);
    }
    // The URL register then points where the camera has no memory.
    if (!c.readable) {
      for (uint32_t at = 0x200; at < 0x300; at += 4) ASSERT_TRUE(peer_.ForeignWrite(at, 0));
    }
    if (!c.readable) {
      const QByteArray url = ("Local:" + name + ";7ff00000;3e80").toLatin1() + QByteArray(4, '\0');
      for (int i = 0; i + 4 <= url.size(); i += 4)
        ASSERT_TRUE(peer_.ForeignWrite(0x200 + uint32_t(i), uint32_t(uint8_t(url[i])) << 24 |
                                                                 uint32_t(uint8_t(url[i + 1])) << 16 |
                                                                 uint32_t(uint8_t(url[i + 2])) << 8 |
                                                                 uint32_t(uint8_t(url[i + 3]))));
    }
    OkRunner answers;
    {
      MainWindow window(LoadStyleSheet());
      g_pMainWindow = &window;
      ASSERT_EQ(answers.lines.size(), 2) << answers.lines.join(" | ").toStdString();
      EXPECT_EQ(answers.lines[1], c.said);
      QFile file(stored);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      // arv-tool prints the description with a line end of its own.
      EXPECT_EQ(file.readAll().trimmed(), c.readable ? served.trimmed() : stale);
      g_pMainWindow = nullptr;
    }
    ApplicationShutdown();
  }
}

// The camera serving a description padded out to some 7 MB with a million
// attributes, comments or processing instructions, otherwise one the program
// can use: the window goes on painting and taking taps while the program
// reads it, which it refuses at a glance with a few megabytes of memory; the
// user is told and nothing is kept.
TEST_P(CameraServingAPaddedDescriptionOnBody, TheWindowStaysLiveAndTheDescriptionIsRefused) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7pad"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  const QString name = peer_.StoredDescriptionName();
  ASSERT_FALSE(name.isEmpty());
  OkRunner answers;
  OpeningWatch watch;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    ASSERT_TRUE(WaitFor(60000, [&] { return watch.Ended(); })) << "the camera was not opened";
    std::cout << "[ opening ] " << watch.Took() << " ms, longest stall " << watch.LongestStall() << " ms, peak "
              << watch.Growth() / 1024 << " KiB above the start" << std::endl;
    EXPECT_LT(watch.LongestStall(), kLongestStallMs) << "the window froze while the description was read";
    if (watch.Growth() >= 0) {
      EXPECT_LT(watch.Growth(), 64 << 20) << "a document of it took 0.5 to 1.2 GB";
    }
    EXPECT_FALSE(window.IsAssistCameraOpen());
    ASSERT_TRUE(WaitFor(10000, [&] { return !answers.lines.isEmpty(); }));
    EXPECT_EQ(answers.lines, QStringList({"Failed to get data of camera."}));
    EXPECT_FALSE(QFileInfo::exists(GetDataFolder2() + "/" + name)) << "the description was kept";
    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

INSTANTIATE_TEST_SUITE_P(Paddings, CameraServingAPaddedDescriptionOnBody,
                         ::testing::Values(fakecam::Padding::Attributes, fakecam::Padding::Comments,
                                           fakecam::Padding::Instructions),
                         [](const auto& info) { return fakecam::PaddingName(info.param); });

// A stored copy of a large description, within every bound, takes a while to
// read at the start: meanwhile the window paints and takes taps, and the
// splash's Cancel tapped then ends the camera's open at once. Nothing is
// said of a failure the user asked for, and the copy stays for the next start.
TEST_F(CameraAsItShipsOnBody, TheSplashsCancelWhileAStoredDescriptionIsReadEndsTheOpen) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7cancel"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  const QString name = peer_.StoredDescriptionName();
  ASSERT_FALSE(name.isEmpty());
  const QString stored = GetDataFolder2() + "/" + name;
  const QByteArray copy = fakecam::PaddedDescription(fakecam::Padding::LargeComments, 15 << 20);
  {
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(copy), copy.size());
  }
  OkRunner answers;
  OpeningWatch watch;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    auto* splash = window.findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
    ASSERT_NE(splash, nullptr);
    auto* cancel = splash->findChild<DesignButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    bool tapped = false;
    watch.whileOpening = [&] {
      if (tapped || !splash->isVisible()) return;
      tapped = true;
      QTest::mouseClick(splash, Qt::LeftButton, {}, cancel->geometry().center());
    };
    ASSERT_TRUE(WaitFor(60000, [&] { return watch.Ended(); })) << "the camera was not opened";
    std::cout << "[ opening ] " << watch.Took() << " ms, longest stall " << watch.LongestStall() << " ms"
              << std::endl;
    EXPECT_TRUE(tapped) << "the window took no tap while the description was read";
    EXPECT_LT(watch.LongestStall(), kLongestStallMs) << "the window froze while the description was read";
    EXPECT_FALSE(window.IsAssistCameraOpen()) << "the Cancel did not end the open";
    EXPECT_FALSE(splash->isVisible());
    // The user asked for it: no box says the camera failed.
    WaitFor(500, [&] { return !answers.lines.isEmpty(); });
    EXPECT_TRUE(answers.lines.isEmpty()) << answers.lines.join(" | ").toStdString();
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == copy) << "the stored copy was not kept as it was";
    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// A camera that stalls during live (its process stopped, then let go on) is
// let go as lost; Play opens it again and the live picture comes back. Until
// its first new picture the view keeps the last one dimmed under its notice,
// and neither Stop nor white balance is lit: the old picture is never shown
// as live.
TEST_F(CameraAsItShipsOnBody, AfterAStallThePictureStaysDimmedUntilANewOneComes) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7stall"));
  Init({"/AssistCamera=00.00.00.00.00.00"});
  g_appConfig.testStreamReceiveWait = 600000;  // the loss is said by the lost-camera watch
  OkRunner answers({0x400000});  // Cancel where a box offers Retry
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    FormAssistCamera* form = nullptr;
    ASSERT_NO_FATAL_FAILURE(WaitForLivePicture(window, answers, &form));
    g_appConfig.testStreamReceiveWait = 5000;  // as in this start mode: a start without pictures is said

    const pid_t camera = pid_t(peer_.CameraPid());
    ASSERT_GT(camera, 0);
    ASSERT_EQ(::kill(camera, SIGSTOP), 0);
    const bool said = WaitFor(30000, [&] { return !answers.lines.isEmpty(); });
    ::kill(camera, SIGCONT);
    ASSERT_TRUE(said) << "the stall is not said";
    EXPECT_EQ(answers.lines, QStringList({"Live is aborted."}));
    ASSERT_TRUE(WaitFor(5000, [&] { return form->Tool(6007)->isEnabled(); })) << "Play is not offered";
    const qint64 old = form->LivePicture().cacheKey();

    ASSERT_NO_FATAL_FAILURE(Press(form, 6007));
    ASSERT_TRUE(window.IsAssistCameraStreaming()) << "Play did not open the camera again and start it";
    // Until a new picture comes: dimmed under the notice, Stop not lit.
    int looks = 0, asLive = 0;
    const auto look = [&] {
      if (form->LivePicture().cacheKey() != old || answers.lines.size() > 1) return true;
      ++looks;
      if (form->CameraNotice() != "Please wait ..." || form->Tool(6008)->isEnabled() || form->Tool(6010)->isEnabled())
        ++asLive;
      return false;
    };
    look();
    ASSERT_TRUE(WaitFor(30000, look)) << "neither a picture nor the failed start came";
    std::cout << "[ stalled ] " << looks << " looks before "
              << (answers.lines.size() > 1 ? "the failed start was said" : "a new picture came") << std::endl;
    EXPECT_GE(looks, 1);
    EXPECT_EQ(asLive, 0) << "the old picture was shown as live";
    EXPECT_EQ(answers.lines, QStringList({"Live is aborted."})) << "the camera that went on sent no picture";
    EXPECT_NE(form->LivePicture().cacheKey(), old);
    EXPECT_TRUE(form->CameraNotice().isEmpty());
    EXPECT_TRUE(form->Tool(6008)->isEnabled());
    EXPECT_FALSE(form->Tool(6007)->isEnabled());
    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

}  // namespace
