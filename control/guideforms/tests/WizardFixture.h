#pragma once
// The guide wizard on the offscreen platform: the guide test's scenario set
// and recording main window, a recording send service and host, and timers
// that only run when the test moves their clock.
#include <QList>
#include <QTest>
#include <map>

#include "AccessoryMask.h"
#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "DesignWidgets.h"
#include "FormAssistWizard.h"
#include "LanguageTable.h"
#include "GuideFormsFixture.h"
#include "MicSendService.h"
#include "QmcRecords.h"
#include "WizardHost.h"
#include "WizardTimers.h"

namespace wizardtest {

class ManualTimers : public WizardTimers {
 public:
  qint64 now = 0;
  std::map<int, qint64> due;  // timer id -> time it fires
  QList<std::pair<int, int>> started;  // (id, ms)

  void Start(int id, int ms) override {
    due[id] = now + ms;
    started.append({id, ms});
  }
  void Stop(int id) override { due.erase(id); }
  bool Active(int id) const override { return due.count(id) != 0; }
  qint64 NowMs() const override { return now; }
  // Moves the clock on, firing every timer that falls due on the way.
  void Advance(qint64 ms) {
    const qint64 end = now + ms;
    for (;;) {
      int id = -1;
      qint64 when = end + 1;
      for (const auto& [t, at] : due)
        if (at <= end && at < when) {
          id = t;
          when = at;
        }
      if (id < 0) break;
      now = when;
      due.erase(id);
      if (fire) fire();
    }
    now = end;
  }
};

class RecordingSend : public MicSendService {
 public:
  QList<QmcData> data;
  QList<QmcDedicated> dedicated;
  int MicSendData(const QmcData& d, bool) override {
    data.append(d);
    return 1;
  }
  int MicSendMetaData(const QmcMetaData&) override { return 1; }
  int MicSendDedicated(const QmcDedicated& d) override {
    dedicated.append(d);
    return 1;
  }
  int MicSendMode(const QmcModeData&) override { return 1; }
  int MicSendCommand(const QString&) override { return 1; }
  int MicSendCommandList(const QStringList&) override { return 1; }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
  // How the body ends what was sent; with `holdEnds`, the ends of what was
  // sent wait in `held` (the body at work) until the test hands them on.
  SendEnd end = SendEnd::Answered();
  bool holdEnds = false;
  QList<std::function<void(const SendEnd&)>> held;
  SendEnd WaitForSendEnd() override { return end; }
  void FollowSendEnd(QObject*, std::function<void(const SendEnd&)> then) override {
    if (holdEnds) held.append(std::move(then));
    else then(end);
  }
};

class RecordingHost : public WizardHost {
 public:
  int linkState = 8;
  bool open = false, streaming = false, simulated = false;
  QList<int> camera;
  QList<bool> autoGain;
  QList<bool> overlays;
  int outputSizeUpdates = 0;
  int outputRectClears = 0;
  QStringList shots;
  int LinkState() const override { return linkState; }
  void ControlCamera(int code) override {
    camera.append(code);
    if (code == wizardcamera::kStart) streaming = open || simulated;
    if (code == wizardcamera::kStop) streaming = false;
  }
  bool IsAssistCameraOpen() const override { return open; }
  bool IsAssistCameraStreaming() const override { return streaming; }
  bool IsAssistCameraSimulated() const override { return simulated; }
  void SetCamAutoGain(bool on) override { autoGain.append(on); }
  void UpdateAssistCameraOverlay(bool on) override { overlays.append(on); }
  void UpdateCameraOutputSize() override { ++outputSizeUpdates; }
  void ClearCameraOutputRect() override { ++outputRectClears; }
  bool SaveMainWindowShot(const QString& path) override {
    shots << path;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("png") == 3;
  }
};

using guidetest::EnglishTexts;
using guidetest::ShippedTexts;

using guidetest::Tap;

inline ButtonSlot Button(int code, const QString& label, bool enabled = true) {
  ButtonSlot b;
  b.code = code;
  b.label = label;
  b.shown = enabled ? 1 : 0;
  return b;
}

inline WizardFrame Frame(int rule, int status = 0, bool end = false) {
  WizardFrame f;
  f.HW_Rule1 = rule;
  f.AfterSeq = end ? 0 : rule;
  f.Status = status;
  f.End = end ? 1 : 0;
  f.KeyFrame = 1;
  return f;
}

class WizardTest : public guidetest::GuideTest {
 protected:
  void SetUp() override {
    GuideTest::SetUp();
    SetMicSendService(&send);
    SetWizardHost(&host);
  }
  void TearDown() override {
    form.reset();
    SetWizardHost(nullptr);
    SetMicSendService(nullptr);
    g_pAutoMode = nullptr;
    GuideTest::TearDown();
  }
  // The form over the scenario file `file` (the shipped one when empty) and
  // guide `slot`, started afresh.
  void Open(int slot, QSize size = QSize(1024, 695), const QString& file = QString()) {
    ASSERT_TRUE(set.ReloadModel(1, file.isEmpty() ? GetWizardModeXmlResource() : file));
    set.ForEachSlot(accessories, g_sMetaData, g_sData);
    set.SetAutoOperation(1);
    g_iGuideIndex = slot;
    g_pAutoMode = set.Slot(slot);
    g_pAutoMode->CountApplicableFrames();
    g_sGuideTitle = QStringLiteral("Guide %1").arg(slot);
    auto t = std::make_unique<ManualTimers>();
    timers = t.get();
    form = std::make_unique<FormAssistWizard>(nullptr, std::move(t));
    form->resize(size);
    form->show();
    form->start(true);
  }
  DesignBase* W(const QString& name) const { return form->Manage().find(name); }
  // The page shown now, rebuilt without a step.
  void Show(const FrameView& view) {
    g_sWizardView = view;
    form->Refresh(-2);
  }

  uint64_t accessories = ~uint64_t(0);
  RecordingSend send;
  RecordingHost host;
  ManualTimers* timers = nullptr;
  std::unique_ptr<FormAssistWizard> form;
};

}  // namespace wizardtest
