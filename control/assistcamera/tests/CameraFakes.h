/*
 * Lets the camera forms run in tests without hardware or a main window. Each fake registers itself
 * as the service when built, so the forms reach it through the usual getters. A test sets its
 * public fields, drives a form with Tap and Drag, then reads the recorded requests. Build the
 * fakes before the code that asks for the services, and keep them alive as long as it runs.
 */
#pragma once
// Stand-ins for the main window around the camera forms: its camera services
// (a camera that opens, streams and answers from fields), its message boxes
// and its send services, each recording what the forms asked. Installed for
// the life of the object.
#include <QList>
#include <QMouseEvent>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "AppConfig.h"
#include "CameraServices.h"
#include "DesignWidgets.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "QmcDedicated.h"

// While `open` is false the getters still fill in their values but return false, and the setters
// leave the state alone.
class FakeCamera : public CameraServices {
 public:
  FakeCamera() { SetCameraServices(this); }
  ~FakeCamera() override {
    // Another fake may have registered since; only its own registration is taken back.
    if (GetCameraServices() == this) SetCameraServices(nullptr);
  }

  void ControlCamera(int code) override {
    // Recorded before the test of `open`, so requests to a closed camera show up too. A start does
    // not open the camera here.
    codes << code;
    if (!open) return;
    if (code == CAMERA_CONTROL_START) streaming = true;
    if (code == CAMERA_CONTROL_STOP) streaming = false;
  }
  bool IsAssistCameraOpen() const override { return open; }
  bool IsAssistCameraStreaming() const override { return open && streaming; }
  // Set awaitingFrame together with open and streaming to get the state in which the form shows
  // its waiting notice.
  bool IsAssistCameraLive() const override { return IsAssistCameraStreaming() && !awaitingFrame; }
  // `lost` has no effect while `open` is true, so a test has to clear that as well.
  bool IsAssistCameraLost() const override { return lost && !open; }
  bool GetCameraWhiteBalance() override {
    ++whiteBalances;
    return open;
  }
  bool GetCamAutoExposure(bool& on) override {
    on = autoExposure;
    return open;
  }
  bool SetCamAutoExposure(bool on) override {
    if (open) autoExposure = on;
    return open;
  }
  bool GetCamAutoGain(bool& on) override {
    on = autoGain;
    return open;
  }
  bool SetCamAutoGain(bool on) override {
    calls << QStringLiteral("SetCamAutoGain(%1)").arg(on);
    if (open) autoGain = on;
    return open;
  }
  bool GetCamExposureTime(float& t) override {
    t = exposure;
    return open;
  }
  bool SetCamExposureTime(float t) override {
    calls << QStringLiteral("SetCamExposureTime(%1)").arg(double(t));
    if (open) exposure = t;
    return open;
  }
  bool GetCamExposureTimeMinMax(float& lo, float& hi) override {
    // Wider than the 30 to 100000 that DialogCrop starts with, so the camera's range can be told
    // from the dialog's own.
    lo = 10.0f;
    hi = 2000000.0f;
    return open;
  }
  bool GetCamGain(float& g) override {
    g = gain;
    return open;
  }
  // Values are not held to the range of GetCamGainMinMax: 20 would be stored although the maximum
  // is 18.
  bool SetCamGain(float g) override {
    calls << QStringLiteral("SetCamGain(%1)").arg(double(g));
    if (open) gain = g;
    return open;
  }
  bool GetCamGainMinMax(float& lo, float& hi) override {
    lo = 1.0f;
    hi = 18.0f;
    return open;
  }
  bool GetCamRoiSize(int& w, int& h) override {
    w = roiW;
    h = roiH;
    return open;
  }
  bool GetCamRoiPosition(int& x, int& y) override {
    x = roiX;
    y = roiY;
    return open;
  }
  bool SetCamRoi(int w, int h, int x, int y) override {
    calls << QStringLiteral("SetCamRoi(%1,%2,%3,%4)").arg(w).arg(h).arg(x).arg(y);
    // refuseRoi makes an open camera reject the change. The request is already recorded, and all
    // four values stay as they were.
    if (!open || refuseRoi) return false;
    roiW = w, roiH = h, roiX = x, roiY = y;
    return true;
  }
  bool SetCamRoiPosition(int x, int y) override {
    calls << QStringLiteral("SetCamRoiPosition(%1,%2)").arg(x).arg(y);
    if (!open || refuseRoi) return false;
    roiX = x, roiY = y;
    return true;
  }
  // Shares one list with the setters, so their order can be checked. Control codes go to `codes`,
  // so the order between the two lists is not known.
  void ClearCameraOutputRect() override { calls << QStringLiteral("ClearCameraOutputRect"); }
  void UpdateCameraOutputSize() override { calls << QStringLiteral("UpdateCameraOutputSize"); }
  QString AssistCameraNotice() const override { return notice; }

  bool open = false;
  bool streaming = false;
  bool lost = false;
  // The stream runs but no picture came since it started.
  bool awaitingFrame = false;
  bool autoExposure = false;
  bool autoGain = false;
  bool refuseRoi = false;
  QString notice;
  float exposure = 5000.0f;
  float gain = 5.0f;
  int roiW = 1280, roiH = 960, roiX = 0, roiY = 0;
  int whiteBalances = 0;
  QList<int> codes;
  QStringList calls;
};

// All four ways of showing a message end in ShowMessageBox, so `messages` holds them in order, the
// lines of one box joined by newlines.
class FakeWindow : public MainWindowServices, public MicSendService {
 public:
  FakeWindow() {
    SetMainWindowServices(this);
    SetMicSendService(this);
  }
  ~FakeWindow() override {
    if (GetMainWindowServices() == this) SetMainWindowServices(nullptr);
    if (GetMicSendService() == this) SetMicSendService(nullptr);
  }
  void Transition(int, int) override {}
  int CurrentFormId() const override { return formId; }
  int ShowMessageBox(const QStringList& texts, int) override {
    messages << texts.join(QLatin1Char('\n'));
    // Answers at once with the same value, whatever the mask asked for.
    return 1024;
  }
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox({text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int mask) override { ShowMessageBox(texts, mask); }
  void ShowMessageModeless(const QString& text, int mask) override { ShowMessage(text, mask); }
  void ConnectCancel() override {}

  int MicSendData(const QmcData&, bool) override { return 0; }
  int MicSendMetaData(const QmcMetaData&) override { return 0; }
  // Only dedicated data is recorded and answered with 1; the other sends drop their data and
  // return 0.
  int MicSendDedicated(const QmcDedicated& d) override {
    dedicated << d;
    return 1;
  }
  int MicSendMode(const QmcModeData&) override { return 0; }
  int MicSendCommand(const QString&) override { return 0; }
  int MicSendCommandList(const QStringList&) override { return 0; }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
  // How the body ends what was sent.
  SendEnd WaitForSendEnd() override { return end; }
  // The callback runs before this returns, so `end` has to be set before the form sends.
  void FollowSendEnd(QObject*, std::function<void(const SendEnd&)> then) override { then(end); }

  SendEnd end = SendEnd::Answered();
  int formId = 6000;
  QStringList messages;
  QList<QmcDedicated> dedicated;
};

// A press and release of the left button in the middle of a skin widget, sent
// to the form or dialog that holds it, as a finger would.
inline void Tap(QWidget* holder, DesignBase* widget) {
  // ASSERT_NE leaves only this function; the calling test carries on after a missing widget.
  ASSERT_NE(widget, nullptr);
  // The click goes to the holder, so the widget's centre is converted to the holder's coordinates.
  const QPoint at = widget->mapTo(holder, widget->rect().center());
  QTest::mouseClick(holder, Qt::LeftButton, {}, at);
}

// A drag with the left button from one point to another, in steps.
inline void Drag(QWidget* w, QPoint from, QPoint to, int steps = 8) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), w->mapToGlobal(QPointF(from)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers directly, so the whole drag has been handled when this function returns.
  QApplication::sendEvent(w, &press);
  for (int i = 1; i <= steps; ++i) {
    // Each point is worked out from the start, so rounding does not add up: from 0 to 80 in 8
    // steps gives 10, 20 and so on, ending exactly on `to`.
    const QPoint p = from + (to - from) * i / steps;
    QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}
