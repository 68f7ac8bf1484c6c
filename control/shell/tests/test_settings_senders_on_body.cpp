// The settings form's senders that act at once, in the running program on the
// simulated body, while a host of the tests' own locks the body: each says
// what became of its send, nothing of it is taken as the body's unless the
// body answered it, and what would send looks disabled under the lock.
// "Initialize Microscope" and the password dialog meet the lock while their
// question is open, as a user does who answers it once the other host has
// begun; "Assist Cam." under the lock keeps the body's camera.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "AnsweringModalRunner.h"
#include "BodyThroughTheDriver.h"
#include "DialogEdit.h"
#include "DialogMsgBox.h"
#include "FormSettings.h"
#include "LanguageTable.h"
#include "MainWindow.h"
#include "SettingsFileDialogs.h"
#include "SettingsOnBody.h"
#include "SharedPopups.h"
#include "SimulatedBodyHome.h"
#include "TapDesign.h"
#include "Utilities.h"
#include "WidgetMicroscopeBase.h"

// Named: the sources of this test program may be built as one.
namespace settings_senders_on_body {

QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

// Answers the program's boxes as AnsweringModalRunner does; before it answers
// the box that shows `question`, `meanwhile` runs, as what happens while the
// user reads it.
class AnswerAfter : public AnsweringModalRunner {
 public:
  AnswerAfter() {
    reading = [this](DialogMsgBox&, const QString& text) {
      if (text == question && meanwhile) std::exchange(meanwhile, {})();
    };
  }
  QString question;
  std::function<void()> meanwhile;
};

// The notice the window shows, or an empty text.
QString Notice(MainWindow& window) {
  auto* box = window.findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
  return box && box->isVisible() ? box->ShownLines().join(QLatin1Char(' ')) : QString();
}

bool SkinEnabled(FormSettings& form, int code) {
  DesignBase* item = form.Design().find(QStringLiteral("subItem%1").arg(code));
  return item && item->isEnabled();
}

// The settings form shown, its link settled.
FormSettings* ShowSettings(MainWindow& window) {
  window.Transition(4000, window.CurrentFormId());
  FormSettings* form = window.Settings();
  if (!form || !WaitFor(3000, [&] { return form->isVisible(); }) || !WaitForLinkSettled(window)) return nullptr;
  return form;
}

// The password dialog opened by "Set", `text` typed as the new password twice
// (and `old` as the present one, while one is stored), and OK pressed.
::testing::AssertionResult SetPasswordThroughTheDialog(FormSettings& form, const QString& text,
                                                       const QString& old = QString()) {
  TapItem(form, 4029);
  DialogBase* dialog = form.OwnDialog(QLatin1String(filedialogs::kPassword));
  if (!dialog || !dialog->isVisible()) return ::testing::AssertionFailure() << "Set opens no dialog";
  for (int row : {0, 1, 2}) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row));
    if (!field) return ::testing::AssertionFailure() << "no field " << row;
    if (!field->isEnabled()) continue;
    field->clear();
    QTest::keyClicks(field, row == 0 ? old : text);
  }
  TapIn(dialog, QStringLiteral("Button1"));
  return ::testing::AssertionSuccess();
}

// The other host locks the body, and the program has seen it.
::testing::AssertionResult LockSeen(std::optional<BodyLockedByAnotherHost>& other) {
  other.emplace();
  if (!other->locked()) return ::testing::AssertionFailure() << "the other host did not lock the body";
  if (!WaitFor(30000, [] { return g_sDedicated.iSet0224 != 0; }))
    return ::testing::AssertionFailure() << "the program does not see the lock";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult UnlockSeen(std::optional<BodyLockedByAnotherHost>& other, MainWindow& window) {
  if (auto r = other->Release(); !r) return r;
  if (!WaitFor(30000, [] { return g_sDedicated.iSet0224 == 0; }))
    return ::testing::AssertionFailure() << "the program does not see the lock go";
  if (!WaitForLinkSettled(window)) return ::testing::AssertionFailure() << "the link does not settle";
  return ::testing::AssertionSuccess();
}

// The assist camera's address as a host of the tests' own reads it (5828).
QString BodysCameraAddress() {
  QMap<QString, BodyAnswer> answer;
  if (!AskTheBody({QStringLiteral("5828")}, &answer)) return QString();
  const BodyAnswer& a = answer.value(QStringLiteral("5828"));
  QStringList bytes;
  for (int i = 0; i < 6; ++i) bytes << QStringLiteral("%1").arg(a.Byte(7 + 2 * i), 2, 16, QLatin1Char('0'));
  return bytes.join(QLatin1Char(':')).toUpper();
}

// "Initialize Microscope", answered OK once another host has locked the body:
// nothing goes out and the program says so, not that it is done; under the
// lock the button takes no taps; after it, the body's answer to every command
// is what "done" waits for, and the body keeps what the question says it
// keeps: a host reads the camera's address unchanged.
TEST(SettingsSendersOnTheSimulatedBody, InitializeMicroscopeIsDoneOnlyWhenTheBodyAnsweredIt) {
  AnswerAfter answers;
  ProgramOnSimulatedBody program("k7initlk", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  // A host gives the body a camera address (00:11:1C:AB:CD:01).
  QMap<QString, BodyAnswer> set;
  ASSERT_TRUE(AskTheBody({QStringLiteral("5028:17,1835179,13434881")}, &set));
  ASSERT_TRUE(set.value(QStringLiteral("5028:17,1835179,13434881")).Acknowledged());
  ASSERT_EQ(BodysCameraAddress().toStdString(), "00:11:1C:AB:CD:01");
  FormSettings* form = ShowSettings(window);
  ASSERT_NE(form, nullptr);
  // The maintenance functions open for the password only: one is registered.
  ASSERT_TRUE(SetPasswordThroughTheDialog(*form, QStringLiteral("Lab7")));
  ASSERT_TRUE(WaitFor(20000, [] { return g_sDedicated.sPassword == QStringLiteral("Lab7"); }));
  ASSERT_TRUE(WaitForLinkSettled(window));
  // Five quick taps on the System tab, and the password.
  qint64 now = 0;
  form->SetTapClock([&now] { return now; });
  for (int i = 0; i < 5; ++i) {
    now += 200;
    TapSkin(*form, QStringLiteral("TabButton4006"));
  }
  auto* entry = qobject_cast<DialogEdit*>(GetSharedPopupHost()->GetSubDialog(111));
  ASSERT_TRUE(entry && entry->isVisible()) << "the taps ask for the password";
  entry->lineEditor->setText(QStringLiteral("Lab7"));
  TapIn(entry, QStringLiteral("Button1"));
  ASSERT_TRUE(SkinEnabled(*form, 4047)) << "Initialize Microscope shows";

  // The other host locks the body while the question is read.
  std::optional<BodyLockedByAnotherHost> other;
  ::testing::AssertionResult lock = ::testing::AssertionSuccess();
  answers.question = Text("SET_MSG_0007");
  answers.meanwhile = [&] { lock = LockSeen(other); };
  WidgetMicroscopeBase* link = window.ActiveLink();
  const int queued = link->m_iQueued;
  TapSkin(*form, QStringLiteral("subItem4047"));
  ASSERT_TRUE(lock) << lock.message();
  ASSERT_TRUE(answers.texts.contains(answers.question));
  const QString locked = Text("SND_MSG_LOCKED_NOTHING_SENT");
  EXPECT_TRUE(WaitFor(10000, [&] { return Notice(window) == locked; })) << Notice(window).toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(Notice(window).toStdString(), locked.toStdString()) << "nothing went out: it is not done";
  EXPECT_EQ(link->m_iQueued, queued) << "nothing was queued for the body";
  // Under the lock the button looks and acts disabled.
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
  EXPECT_FALSE(SkinEnabled(*form, 4047));
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("subItem4047"));
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();

  // Without the lock the body initializes itself; done is said once it has
  // answered every command.
  ASSERT_TRUE(UnlockSeen(other, window));
  ASSERT_TRUE(SkinEnabled(*form, 4047));
  TapSkin(*form, QStringLiteral("subItem4047"));
  ASSERT_TRUE(answers.texts.contains(Text("SET_MSG_0007")));
  EXPECT_TRUE(WaitFor(30000, [&] { return Notice(window) == Text("SET_MSG_0021"); })) << Notice(window).toStdString();
  EXPECT_GE(link->m_iQueued - queued, 13) << "the thirteen commands went out";
  EXPECT_EQ(BodysCameraAddress().toStdString(), "00:11:1C:AB:CD:01") << "the camera's address is kept";
}

// The body's assist camera under another host's lock: "Assist Cam." takes no
// tap and keeps showing the body's camera, during the lock and after it; then
// "Not connect" goes to the body, which lets its camera go.
TEST(SettingsSendersOnTheSimulatedBody, TheAssistCameraRowKeepsTheBodysCameraUnderTheLock) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody program("k7camlk", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  // A host of the tests' own gives the body a camera address (00:11:1C:AB:CD:01,
  // its bytes two to a parameter), and the program reads it.
  QMap<QString, BodyAnswer> set;
  ASSERT_TRUE(AskTheBody({QStringLiteral("5028:17,1835179,13434881")}, &set));
  ASSERT_TRUE(set.value(QStringLiteral("5028:17,1835179,13434881")).Acknowledged());
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  const QString camera = g_sDedicated.sAssistCameraMAC;
  ASSERT_TRUE(IsValidMacAddress(camera)) << camera.toStdString();
  FormSettings* form = ShowSettings(window);
  ASSERT_NE(form, nullptr);
  auto* row = form->findChild<CustomPushButton*>(QStringLiteral("subItem4028"));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->text(), camera);

  std::optional<BodyLockedByAnotherHost> other;
  ASSERT_TRUE(LockSeen(other));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_FALSE(row->isEnabled()) << "the row sends at once: it looks disabled";
  // A user tries it all the same: "Not connect", where a list opens.
  if (Choose(*form, 4028, -1)) QCoreApplication::processEvents();
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(row->text().toStdString(), camera.toStdString()) << "the row shows the body's camera";
  EXPECT_EQ(g_sDedicated.sAssistCameraMAC.toStdString(), camera.toStdString()) << "the record is the body's";
  auto bodyCamera = [] { return BodysCameraAddress(); };
  EXPECT_EQ(bodyCamera().toStdString(), "00:11:1C:AB:CD:01") << "the body keeps its camera";

  ASSERT_TRUE(UnlockSeen(other, window));
  EXPECT_TRUE(row->isEnabled());
  EXPECT_EQ(row->text().toStdString(), camera.toStdString()) << "after the lock too";
  ASSERT_TRUE(Choose(*form, 4028, -1));
  EXPECT_TRUE(WaitFor(20000, [&] { return row->text() == QStringLiteral("Not connect"); })) << row->text().toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(bodyCamera().toStdString(), "00:00:00:00:00:00") << "the body let its camera go";
  EXPECT_FALSE(IsValidMacAddress(g_sDedicated.sAssistCameraMAC));
}

// The body's password cleared through the password dialog, answered Yes once
// another host has locked the body: the dialog says nothing went out because
// of the lock, not that the body is not connected, and the body keeps its
// password; under the lock "Set" takes no taps; after it the body takes it.
TEST(SettingsSendersOnTheSimulatedBody, APasswordTheLockedBodyDidNotTakeIsSaidSo) {
  AnswerAfter answers;
  ProgramOnSimulatedBody program("k7pwdlk", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  FormSettings* form = ShowSettings(window);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(SetPasswordThroughTheDialog(*form, QStringLiteral("Lab7")));
  DialogBase* dialog = form->OwnDialog(QLatin1String(filedialogs::kPassword));
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible()) << "taken: the dialog closes";
  ASSERT_TRUE(WaitFor(20000, [] { return g_sDedicated.sPassword == QStringLiteral("Lab7"); })) << "the body took it";
  ASSERT_TRUE(WaitForLinkSettled(window));

  // An empty new password clears it, after a question; meanwhile the lock.
  std::optional<BodyLockedByAnotherHost> other;
  ::testing::AssertionResult lock = ::testing::AssertionSuccess();
  answers.question = Text("SET_MSG_0006");
  answers.meanwhile = [&] { lock = LockSeen(other); };
  WidgetMicroscopeBase* link = window.ActiveLink();
  const int queued = link->m_iQueued;
  ASSERT_TRUE(SetPasswordThroughTheDialog(*form, QString(), QStringLiteral("Lab7")));
  ASSERT_TRUE(lock) << lock.message();
  ASSERT_TRUE(answers.texts.contains(answers.question));
  EXPECT_EQ(Notice(window).toStdString(), Text("SND_MSG_LOCKED_NOTHING_SENT").toStdString())
      << "the body is connected: it is locked";
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(link->m_iQueued, queued) << "nothing was queued for the body";
  EXPECT_EQ(g_sDedicated.sPassword.toStdString(), "Lab7") << "the body keeps its password";
  ASSERT_TRUE(TapMessageBoxButton(window, kMsgOk));
  // Under the lock "Set" looks and acts disabled.
  EXPECT_FALSE(SkinEnabled(*form, 4029));
  TapItem(*form, 4029);
  EXPECT_FALSE(dialog->isVisible());

  // Without the lock the body takes the cleared password.
  ASSERT_TRUE(UnlockSeen(other, window));
  ASSERT_TRUE(SetPasswordThroughTheDialog(*form, QString(), QStringLiteral("Lab7")));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(g_sDedicated.sPassword.isEmpty());
  EXPECT_TRUE(Notice(window).isEmpty()) << Notice(window).toStdString();
}

// Ticks the row of `value` in an open list, as a finger does, without OK.
::testing::AssertionResult Tick(DialogList& list, const QVariant& value) {
  const int row = int(list.values.indexOf(value));
  DesignBase* w = row >= 0 ? list.design.find(QStringLiteral("ListItem%1").arg(row)) : nullptr;
  if (!w) return ::testing::AssertionFailure() << "no row " << value.toString().toStdString();
  if (list.scrollArea && w->parentWidget() == list.scrollArea->widget()) list.scrollArea->ensureWidgetVisible(w);
  if (!list.checked.value(row)) TapDesign(&list, w);
  if (!list.checked.value(row)) return ::testing::AssertionFailure() << "row " << row << " not ticked";
  return ::testing::AssertionSuccess();
}

bool Ticked(const DialogBase* dialog, const QVariant& value) {
  auto* list = qobject_cast<const DialogList*>(dialog);
  return list && list->checked.value(int(list->values.indexOf(value)));
}

bool ButtonEnabled(DialogBase& dialog, int index) {
  DesignBase* button = dialog.design.find(QStringLiteral("Button%1").arg(index));
  return button && button->isEnabled();
}

// A dialog open when another host locks the body stays, with what the user
// entered in it. The password typed twice and the camera chosen, whose OK goes
// to the body at once, wait greyed under "Locked", only Cancel taking taps; the
// lens chosen, which waits for Send, stays usable as its row does. After the
// unlock each is as it was left, and OK takes it.
TEST(SettingsSendersOnTheSimulatedBody, ADialogOpenWhenAnotherHostLocksKeepsWhatWasEntered) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody program("k7dlglk", {}, ProgramStart().Unlimited());
  ASSERT_TRUE(program.connected());
  MainWindow& window = program.window();
  // The body has a camera (00:11:1C:AB:CD:01) for "Not connect" to let go.
  QMap<QString, BodyAnswer> set;
  ASSERT_TRUE(AskTheBody({QStringLiteral("5028:17,1835179,13434881")}, &set));
  ASSERT_TRUE(ReadSettingsAgainFromTheBody(window));
  ASSERT_TRUE(IsValidMacAddress(g_sDedicated.sAssistCameraMAC));
  FormSettings* form = ShowSettings(window);
  ASSERT_NE(form, nullptr);
  int lens = -1;
  const QList<QmcObjective>& catalogue = g_sMetaData.sCatalogue.sObjectives;
  for (int i = 0; i < catalogue.size(); ++i)
    if (catalogue.at(i).sPartCode == QLatin1String("PFL11000")) lens = i;
  ASSERT_GT(lens, 0);
  auto* lensRow = form->findChild<CustomPushButton*>(QStringLiteral("subItem4104"));
  ASSERT_NE(lensRow, nullptr);

  const QString typed = QStringLiteral("Lab9");
  auto field = [](DialogBase* d, int row) { return d->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row)); };
  struct Case {
    const char* name;
    int tab;
    int code;
    bool waits;  // its OK goes to the body at once
    std::function<DialogBase*()> open;
    std::function<::testing::AssertionResult(DialogBase&)> enter;
    std::function<bool(DialogBase&)> kept;
    std::function<bool()> taken;
  };
  const Case cases[] = {
      {"password", 4005, 4029, true,
       [&] { return form->OwnDialog(QLatin1String(filedialogs::kPassword)); },
       [&](DialogBase& d) {
         for (int row : {1, 2}) {
           if (!field(&d, row)) return ::testing::AssertionFailure() << "no field " << row;
           QTest::keyClicks(field(&d, row), typed);
         }
         return ::testing::AssertionSuccess();
       },
       [&](DialogBase& d) { return field(&d, 1)->text() == typed && field(&d, 2)->text() == typed; },
       [&] { return WaitFor(20000, [&] { return g_sDedicated.sPassword == typed; }); }},
      {"lens", 4008, 4104, false,
       [&] { return GetSharedPopupHost()->GetSubDialog(112); },
       [&](DialogBase& d) { return Tick(static_cast<DialogList&>(d), lens); },
       [&](DialogBase& d) { return Ticked(&d, lens); },
       [&] { return lensRow->itemValues.value(lensRow->currentIndex) == QVariant(lens); }},
      {"camera", 4005, 4028, true,
       [&] { return GetSharedPopupHost()->GetSubDialog(110); },
       [&](DialogBase& d) { return Tick(static_cast<DialogList&>(d), -1); },
       [&](DialogBase& d) { return Ticked(&d, -1); },
       [&] { return WaitFor(20000, [] { return !IsValidMacAddress(g_sDedicated.sAssistCameraMAC); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTab(*form, c.tab);
    auto* row = form->findChild<QWidget*>(QStringLiteral("subItem%1").arg(c.code));
    ASSERT_NE(row, nullptr);
    if (QScrollArea* area = form->TabScrollArea(c.tab)) area->ensureWidgetVisible(row);
    TapItem(*form, c.code);
    DialogBase* dialog = c.open();
    ASSERT_TRUE(dialog && dialog->isVisible()) << "the row opens its dialog";
    ASSERT_TRUE(c.enter(*dialog));

    std::optional<BodyLockedByAnotherHost> other;
    ASSERT_TRUE(LockSeen(other));
    ASSERT_TRUE(WaitForLinkSettled(window));
    ASSERT_TRUE(dialog->isVisible()) << "the lock closed the dialog";
    EXPECT_TRUE(c.kept(*dialog)) << "what was entered is kept under the lock";
    EXPECT_EQ(dialog->Held(), c.waits);
    DesignBase* note = dialog->design.find(QStringLiteral("HeldNote"));
    EXPECT_EQ(note && note->isVisible() && note->GetText() == QStringLiteral("Locked"), c.waits);
    EXPECT_TRUE(ButtonEnabled(*dialog, 0)) << "Cancel takes taps";
    EXPECT_EQ(ButtonEnabled(*dialog, 1), !c.waits);
    if (c.waits) {
      // OK under the lock does nothing.
      TapIn(dialog, QStringLiteral("Button1"));
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_FALSE(c.taken());
    }

    ASSERT_TRUE(UnlockSeen(other, window));
    ASSERT_TRUE(dialog->isVisible()) << "the unlock closed the dialog";
    EXPECT_FALSE(dialog->Held());
    EXPECT_TRUE(c.kept(*dialog)) << "what was entered is there after the unlock";
    if (std::string(c.name) == "password") {
      EXPECT_TRUE(field(dialog, 1)->isEnabled());
      EXPECT_FALSE(field(dialog, 0)->isEnabled()) << "no password stored: the old one is not asked";
    }
    ASSERT_TRUE(ButtonEnabled(*dialog, 1));
    TapIn(dialog, QStringLiteral("Button1"));
    EXPECT_TRUE(c.taken()) << "OK takes it";
    EXPECT_TRUE(WaitFor(10000, [&] { return !dialog->isVisible(); }));
    ASSERT_TRUE(WaitForLinkSettled(window));
  }
}

}  // namespace settings_senders_on_body
