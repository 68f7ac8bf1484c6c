// The equipment editor in the running program on the simulated body: a part
// (the tube) chosen and sent from the editor is what the body holds when the program
// has been closed and started again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "DialogList.h"
#include "FormEquipment.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "MsgBoxRules.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"

namespace {

// The simulated body with the simulator's own defaults instead of the sample.
bool BlankBody(const QTemporaryDir& home) {
  const QString folder = home.path() + "/data/Orvel/Shared/Data/Ka7/Sim";
  QDir().mkpath(folder);
  QFile ini(folder + "/Ka7Simulator.ini");
  if (!ini.open(QIODevice::WriteOnly)) return false;
  ini.write("[---ACCESSORY---]\r\n");
  return true;
}

// One run of the program in `home`: started, connected, shut down at the end.
class ProgramRun {
 public:
  ProgramRun() {
    char arg0[] = "Ka7Control";
    char* args[] = {arg0, nullptr};
    if (ApplicationInit(1, args) != 0) return;
    window_ = std::make_unique<MainWindow>(LoadStyleSheet());
    g_pMainWindow = window_.get();
    window_->resize(1280, 800);
    window_->show();
    connected_ = WaitForConnectedHomePad(*window_) != nullptr;
  }
  ~ProgramRun() {
    if (!window_) return;
    window_->close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
    window_.reset();
    WaitFor(1500, [] { return false; });
  }
  bool connected() const { return connected_; }
  MainWindow& window() { return *window_; }
  // The editor opened as a user does: the settings form's System tab, then Configuration.
  FormEquipment* OpenEditor() {
    window_->Transition(4000, window_->CurrentFormId());
    auto* settings = window_->findChild<FormSettings*>(QStringLiteral("settingsWidget"));
    if (!settings || !WaitFor(3000, [&] { return settings->isVisible(); })) return nullptr;
    for (const char* name : {"TabButton4006", "subItem4046"}) {
      DesignBase* w = settings->Design().find(QString::fromLatin1(name));
      if (!w || !w->isVisible() || !w->isEnabled()) return nullptr;
      QTest::mouseClick(settings, Qt::LeftButton, {}, w->mapTo(settings, w->rect().center()));
      QCoreApplication::processEvents();
    }
    auto* form = window_->findChild<FormEquipment*>(QStringLiteral("equipmentWidget"));
    return form && WaitFor(3000, [&] { return form->isVisible(); }) ? form : nullptr;
  }

 private:
  std::unique_ptr<MainWindow> window_;
  bool connected_ = false;
};

// Answers each message box with the next button code of the list and keeps
// what it said; a box beyond the list fails the test and is closed.
class Answers : public ModalRunner {
 public:
  explicit Answers(QList<int> codes) : codes_(std::move(codes)) { SetModalRunner(this); }
  ~Answers() override { SetModalRunner(nullptr); }
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (box) shown << box->ShownLines().join(QLatin1Char(' '));
    if (!box || codes_.isEmpty()) {
      ADD_FAILURE() << "an unexpected modal box: " << shown.value(shown.size() - 1).toStdString();
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
      return;
    }
    const int wanted = codes_.takeFirst();
    for (int i = 0; i < box->buttonCodes.size(); ++i)
      if (box->ButtonCode(i) == wanted) {
        box->SetPressedPopupButton(i);
        return;
      }
    ADD_FAILURE() << "no button " << wanted << " on: " << shown.last().toStdString();
    box->SetPressedPopupButton(0);
  }
  QStringList shown;

 private:
  QList<int> codes_;
};

void TapOn(QWidget* owner, DesignBase* w) {
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  QTest::mouseClick(owner, Qt::LeftButton, {}, w->mapTo(owner, w->rect().center()));
  QCoreApplication::processEvents();
}

TEST(EquipmentOnTheSimulatedBody, ATubeSentFromTheEditorIsReadBackAfterARestart) {
  QTemporaryDir home;
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7equip"));
  ASSERT_TRUE(BlankBody(home));
  QString chosen;
  QList<int> unregistered;
  {
    ProgramRun run;
    ASSERT_TRUE(run.connected());
    FormEquipment* form = run.OpenEditor();
    ASSERT_NE(form, nullptr);
    const QString before = form->Description().FindItem(20)->ChosenCode();
    TapOn(form, form->Design().find(QStringLiteral("AreaButton2")));  // the eyepiece
    TapOn(form, form->Design().find(QStringLiteral("PartsButton0")));  // the tube
    DialogList* popup = form->Popup();
    ASSERT_TRUE(popup->isVisible());
    // Another tube than the one recorded.
    int row = -1;
    for (int r = 0; r < popup->texts.size() && row < 0; ++r)
      if (!popup->texts[r].startsWith(QLatin1String("Unmount")) && !popup->texts[r].startsWith(before)) row = r;
    ASSERT_GE(row, 0) << "the popup offers another tube";
    chosen = popup->texts[row].section(QLatin1Char('\n'), 0, 0);
    TapOn(popup, popup->design.find(QStringLiteral("ListItem%1").arg(row)));
    TapOn(popup, popup->design.find(QStringLiteral("Button1")));
    ASSERT_EQ(form->Description().FindItem(20)->ChosenCode(), chosen);
    TapOn(form, form->Design().find(QStringLiteral("TopButton")));
    ASSERT_EQ(form->OpenArea(), -1);
    for (int n = 0; n < form->Description().FlatCount(); ++n) {
      const EquipmentPart& slot = form->Description().Flat(n);
      if (slot.chosen == 0 && slot.item != 12 && (slot.item < 40 || slot.item > 49)) unregistered << slot.item;
    }
    // Send: the rest becomes "Unmount" (Yes), then "Sent.".
    Answers answers({kMsgYes, kMsgOk});
    TapOn(form, form->Design().find(QStringLiteral("SendButton")));
    EXPECT_EQ(answers.shown.size(), 2) << answers.shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(g_sDedicated.sPartCodeTable[20].sPartCode, chosen);
    // Let the body take it before the program ends.
    WaitFor(3000, [] { return false; });
  }
  g_sDedicated = QmcDedicated{};
  {
    ProgramRun run;
    ASSERT_TRUE(run.connected());
    EXPECT_TRUE(WaitFor(10000, [&] { return g_sDedicated.sPartCodeTable[20].sPartCode == chosen; }))
        << g_sDedicated.sPartCodeTable[20].sPartCode.toStdString();
    // The link's own record is what the body answered.
    WidgetMicroscopeBase* link = run.window().ActiveLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->m_protocol.sDedicated.sPartCodeTable[20].sPartCode, chosen);
    FormEquipment* form = run.OpenEditor();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Description().FindItem(20)->ChosenCode(), chosen);
    for (int item : unregistered)
      EXPECT_EQ(form->Description().FindItem(item)->ChosenCode(), QStringLiteral("Unmount")) << item;
  }
}

}  // namespace
