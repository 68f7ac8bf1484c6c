#pragma once
// A settings form on a scripted body: fresh mirrors, a link view with an
// accessory mask and status pages, and a main window stand-in that records
// what the form sends, shows and asks, answers its questions from a queue and
// owns the shared list (110) and text entry (111) the form borrows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QScrollArea>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "BodyTestSupport.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "DialogCheckFlSetting.h"
#include "DialogChoiceLists.h"
#include "DesignWidgets.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SettingsHost.h"
#include "SharedPopups.h"
#include "Utilities.h"

namespace settingstest {

using ScriptedLink = ka7test::ScriptedBodyLink;

// The main window as the form sees it.
class FakeWindow : public MainWindowServices, public MicSendService, public SharedPopupHost, public SettingsHost {
 public:
  FakeWindow() : list(std::make_unique<DialogList>()), entry(std::make_unique<DialogEdit>()) {
    list->setAttribute(Qt::WA_DontShowOnScreen);
    entry->setAttribute(Qt::WA_DontShowOnScreen);
  }

  // ---- MainWindowServices ----
  QList<std::pair<int, int>> transitions;
  QStringList messages;      // every text asked or shown, in order
  QStringList modeless;      // the modeless ones
  std::deque<int> answers;   // next answers; Yes (or Ok) when empty
  void Transition(int formId, int fromId) override { transitions << std::pair{formId, fromId}; }
  int CurrentFormId() const override { return 4000; }
  // Runs while a box shows (the body answers while the user reads it); a box
  // shown meanwhile counts as one over another.
  std::function<void(const QString&)> whileShown;
  int boxOverABox = 0;
  int open = 0;
  int ShowMessageBox(const QStringList& texts, int mask) override {
    messages << texts.join(QLatin1Char('|'));
    if (open > 0) ++boxOverABox;
    if (whileShown) {
      ++open;
      whileShown(messages.last());
      --open;
    }
    if (!answers.empty()) {
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    return (mask & kMsgYes) ? kMsgYes : (mask & kMsgOk) ? kMsgOk : kMsgCancel;
  }
  int ShowMessage(const QString& text, int mask) override { return ShowMessageBox({text}, mask); }
  void ShowMessageBoxModeless(const QStringList& texts, int) override { modeless << texts.join(QLatin1Char('|')); }
  void ShowMessageModeless(const QString& text, int mask) override { ShowMessageBoxModeless({text}, mask); }
  void ConnectCancel() override {}

  // ---- MicSendService ----
  QList<QStringList> commandLists;
  int reloads = 0;
  int MicSendData(const QmcData&, bool) override { return 1; }
  int MicSendMetaData(const QmcMetaData&) override { return 1; }
  QList<QmcDedicated> dedicatedSends;
  // What the link answers to a dedicated send: 0 when it took none.
  int dedicatedResult = 1;
  int MicSendDedicated(const QmcDedicated& d) override {
    lastTaken = dedicatedResult > 0;
    if (lastTaken) dedicatedSends << d;
    return dedicatedResult;
  }
  int MicSendMode(const QmcModeData&) override { return 1; }
  int MicSendCommand(const QString& c) override {
    commandLists << QStringList{c};
    return 1;
  }
  // What the link answers to a command list: 0 when it took none (not connected).
  int commandListResult = 1;
  int MicSendCommandList(const QStringList& l) override {
    lastTaken = commandListResult > 0;
    if (commandListResult <= 0) return commandListResult;
    commandLists << l;
    return commandListResult;
  }
  void MicSendFollowUpCommands() override {}
  void MicReload() override { ++reloads; }
  void MicReloadEpiLed() override {}
  // How the link ends what it took; what it took nothing of ends not sent,
  // for `notSentBecause`.
  SendEnd sendEnd = SendEnd::Answered();
  NotSentBecause notSentBecause = NotSentBecause::kNotConnected;
  bool lastTaken = true;
  SendEnd WaitForSendEnd() override { return lastTaken ? sendEnd : SendEnd::NotSent(notSentBecause); }
  // With `holdEnds`, what a sender follows ends only when EndHeld() says so.
  bool holdEnds = false;
  QList<std::function<void(const SendEnd&)>> held;
  void FollowSendEnd(QObject*, std::function<void(const SendEnd&)> then) override {
    if (holdEnds) held << std::move(then);
    else then(WaitForSendEnd());
  }
  // Ends the sends followed so far with `end` and lets their followers hear it.
  void EndHeld(const SendEnd& end) {
    for (const auto& then : std::exchange(held, {})) then(end);
    QCoreApplication::processEvents();
  }

  // ---- SharedPopupHost ----
  std::unique_ptr<DialogList> list;
  std::unique_ptr<DialogEdit> entry;
  // The filtered objective list (112) and the epi module choice (125), when a test gives them.
  std::unique_ptr<DialogObjectiveList> objectives;
  std::unique_ptr<DialogCheckFlSetting> modules;
  DialogBase* GetSubDialog(int code) const override {
    if (code == 110) return list.get();
    if (code == 111) return entry.get();
    if (code == 112) return objectives.get();
    if (code == 125) return modules.get();
    return nullptr;
  }
  DialogBase* PrepareSubDialog(int code) override {
    DialogBase* popup = GetSubDialog(code);
    ResetSharedPopup(popup);
    return popup;
  }

  // ---- SettingsHost ----
  struct Sent {
    QmcMetaData meta;
    QmcDedicated dedicated;
    QmcModeData modes;
  };
  QList<Sent> sent;
  int linkState = 8;
  bool usb = true;
  int disconnects = 0;
  int boots = 0;
  QList<int> pauses;
  QList<int> searchRequests;
  QList<int> cameraCodes;
  QList<NetworkDeviceInfo> found;
  int MicSendAll(const QmcMetaData& m, const QmcDedicated& d, const QmcModeData& modes) override {
    sent << Sent{m, d, modes};
    lastTaken = true;
    return 1;
  }
  void MicBoot() override { ++boots; }
  void MicDisconnect() override { ++disconnects; }
  int LinkState() const override { return linkState; }
  bool UsbLinkInUse() const override { return usb; }
  void RequestJobARP(int mode) override { searchRequests << mode; }
  bool SearchRunning() const override { return false; }
  JobARP* SearchJob() override { return nullptr; }
  bool AddMicList(const QString& address, const QString& mac) override {
    found << NetworkDeviceInfo(address, mac, QString());
    return true;
  }
  QList<NetworkDeviceInfo> MicListEntries() const override { return found; }
  void UpdateMicListName() override {}
  void ControlCamera(int code) override { cameraCodes << code; }
  void ReturnToCameraUnit() override {}
  int languageNotices = 0;
  void NotifyCameraUnitLanguage() override { ++languageNotices; }
  // The cameras the search found.
  QStringList cameras;
  QStringList CameraList() const override { return cameras; }
  void Pause(int ms) override { pauses << ms; }
  // The reads of dedicated settings asked of the body: mask, mask2.
  QList<std::pair<uint64_t, uint64_t>> reads;
  bool ReadFromTheBody(uint64_t mask, uint64_t mask2) override {
    reads << std::pair{mask, mask2};
    return true;
  }
  QStringList openedFolders;
  // Whether a file browser takes the folder.
  bool browser = true;
  bool OpenFolder(const QString& path) override {
    openedFolders << path;
    return browser;
  }
  // What the folder chooser answers; empty is Cancel.
  QString chosenFolder;
  QString ChooseFolder(const QString&) override { return chosenFolder; }
  QList<int> missingForms;
  bool HasForm(int formId) const override { return !missingForms.contains(formId); }
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    body_.emplace(kExecUnlimited);
    config_ = g_appConfig;
    scale_ = UiScale;
    screen_ = g_iScreenType;
    UiScale = 1.0f;
    g_iScreenType = 0;
    g_appConfig.port = 99999;
    g_appConfig.registMicMacAddress = QStringList();
    for (int i = 0; i < 20; ++i) g_appConfig.registMicMacAddress << QString();
    LanguageTable& languages = LanguageTable::instance();
    if (languages.Entries().empty()) languages.LoadLanguage(QString());
    languages.SetLanguage(QStringLiteral("English"));
    SetActiveLinkView(&link);
    SetMainWindowServices(&window);
    SetMicSendService(&window);
    SetSharedPopupHost(&window);
    SetSettingsHost(&window);
  }
  void TearDown() override {
    form.reset();
    SetSettingsHost(nullptr);
    SetSharedPopupHost(nullptr);
    SetMicSendService(nullptr);
    SetMainWindowServices(nullptr);
    SetActiveLinkView(nullptr);
    body_.reset();
    g_appConfig = config_;
    UiScale = scale_;
    g_iScreenType = screen_;
  }

  // A form sized like the window, filled from the mirrors.
  FormSettings& Make() {
    form = std::make_unique<FormSettings>();
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->resize(1024, 695);
    form->show();
    form->RefreshFromMicroscope();
    return *form;
  }

  // The live catalogue's objectives: its first entry the "-----" row (no
  // magnification, no NA), then one of each {code, magnification, NA}.
  static void SetCatalogueObjectives(std::initializer_list<std::tuple<const char*, double, double>> objectives) {
    QList<QmcObjective>& list = g_sMetaData.sCatalogue.sObjectives;
    list.resize(1);
    list[0].dMagnification = 0;
    list[0].dNA = 0;
    for (const auto& [code, magnification, aperture] : objectives) {
      QmcObjective& o = list.emplace_back();
      o.sPartCode = QString::fromLatin1(code);
      o.dMagnification = magnification;
      o.dNA = aperture;
    }
  }

  // A finger on a skin widget of the form, where it shows.
  bool Tap(const QString& name) {
    DesignBase* w = form->Design().find(name);
    if (!w || !w->isVisible()) return false;
    TapAt(*form, w->HitRect().center());
    return true;
  }
  static void TapAt(QWidget& target, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), target.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), target.mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &release);
  }
  // A popup's bottom button (0 Cancel, 1 OK) or one of its list rows.
  static bool TapPopup(DialogBase& popup, const QString& name) {
    DesignBase* w = popup.design.find(name);
    if (!w || w->isHidden()) return false;
    TapAt(popup, w->HitRect().center());
    return true;
  }
  // The popup or edit item of a code, pressed as a finger would.
  void Click(int code) {
    const QString name = QStringLiteral("subItem%1").arg(code);
    if (auto* b = form->findChild<QAbstractButton*>(name)) b->click();
    else Tap(name);
  }
  // Opens the list of an item, ticks the row of `value` and presses OK.
  bool Choose(int code, const QVariant& value) {
    Click(code);
    DialogList& list = *window.list;
    if (!list.isVisible()) return false;
    const int row = int(list.values.indexOf(value));
    if (row < 0) return false;
    if (!(row < list.checked.size() && list.checked.at(row)) && !TapPopup(list, QStringLiteral("ListItem%1").arg(row)))
      return false;
    return TapPopup(list, QStringLiteral("Button1"));
  }
  // Opens the text entry of an item, types and presses OK.
  bool Enter(int code, const QString& text) {
    Click(code);
    DialogEdit& entry = *window.entry;
    if (!entry.isVisible()) return false;
    entry.lineEditor->setText(text);
    return TapPopup(entry, QStringLiteral("Button1"));
  }
  CustomPushButton* Popup(int code) { return form->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code)); }

  ScriptedLink link;
  FakeWindow window;
  std::unique_ptr<FormSettings> form;

 private:
  std::optional<ka7test::FreshBody> body_;
  AppConfig config_;
  float scale_ = 1.0f;
  int screen_ = 0;
};

}  // namespace settingstest
