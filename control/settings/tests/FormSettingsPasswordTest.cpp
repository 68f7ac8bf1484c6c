// The General tab's "Password: Set" on the form: its tap opens the access
// password dialog, and OK registers what passes the dialog's checks.
#include <QLineEdit>
#include <QTest>

#include "ModelLog.h"
#include "SettingsFileDialogs.h"
#include "SettingsFixture.h"

using namespace settingstest;

namespace {

class PasswordItemTest : public SettingsTest {};

TEST_F(PasswordItemTest, SetOpensTheDialogAndOkRegistersOnlyWhatPasses) {
  g_bOffline = true;  // kept in the dedicated data, as for a body without a link
  g_sDedicated.sPassword = QStringLiteral("Old1");
  Make();
  DialogBase* dialog = form->OwnDialog(QLatin1String(filedialogs::kPassword));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(form->Skin("subItem", 4029)->isEnabled());
  auto type = [&](int row, const char* text) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row));
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, QString::fromLatin1(text));
  };
  struct Case {
    const char *old, *fresh, *again;
    bool closes;
    const char* stored;
  };
  const QString refused = SettingsText("SET_MSG_0105");
  for (const Case c : {Case{"old1", "New2", "New2", false, "Old1"}, Case{"Old1", "New2", "New3", false, "Old1"},
                       Case{"Old1", "pa,ss1", "pa,ss1", false, "Old1"}, Case{"Old1", "pa ss1", "pa ss1", false, "Old1"},
                       Case{"Old1", "New2", "New2", true, "New2"}}) {
    SCOPED_TRACE(c.fresh);
    window.modeless.clear();
    ASSERT_TRUE(Tap(QStringLiteral("subItem4029")));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(form->CurrentSubDialog(), 4029);
    EXPECT_TRUE(dialog->findChild<QLineEdit*>(QStringLiteral("editPassword0"))->isEnabled());
    type(0, c.old);
    type(1, c.fresh);
    type(2, c.again);
    ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button1")));
    EXPECT_EQ(dialog->isVisible(), !c.closes);
    EXPECT_EQ(g_sDedicated.sPassword, QLatin1String(c.stored));
    // A blank or a comma is said, not dropped.
    const bool separator = QByteArray(c.fresh).contains(',') || QByteArray(c.fresh).contains(' ');
    EXPECT_EQ(window.modeless.contains(refused), separator) << window.modeless.join('|').toStdString();
    if (!c.closes) {
      ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button0")));
    }
    EXPECT_FALSE(dialog->isVisible());
  }
}

// The fields take 8 characters and the dialog says so under them. A password
// the body does not take (the link takes nothing of it: the body is not
// connected, or another host locks it; the body refuses it; the body is lost)
// is neither set nor logged as set, the user is told why (a lost body by the
// window), and the dialog keeps the entries for another try; one the body
// answered is set, logged so, and the dialog closes.
TEST_F(PasswordItemTest, APasswordIsSetOnlyWhenTheBodyTookIt) {
  Make();
  DialogBase* dialog = form->OwnDialog(QLatin1String(filedialogs::kPassword));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(Tap(QStringLiteral("subItem4029")));
  ASSERT_TRUE(dialog->isVisible());
  DesignBase* note = dialog->design.find(QStringLiteral("labelPasswordNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisible());
  EXPECT_EQ(note->GetText(), QStringLiteral("Up to 8 letters, digits or signs, without blanks or commas."));
  // Every field cuts at 8 characters.
  for (int row = 1; row <= 2; ++row) {
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("editPassword%1").arg(row));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("Abcdefgh12"));
    EXPECT_EQ(field->text(), QStringLiteral("Abcdefgh"));
  }
  const struct Case {
    const char* what;
    int listResult;
    NotSentBecause why;
    SendEnd end;
    QString said;
    const char* logged;
  } cases[] = {
      {"not connected", 0, NotSentBecause::kNotConnected, {}, SettingsText("SND_MSG_NOT_CONNECTED_NOTHING_SENT"),
       "not connected"},
      {"locked", 0, NotSentBecause::kLocked, {}, SettingsText("SND_MSG_LOCKED_NOTHING_SENT"), "locks"},
      {"refused", 1, {}, SendEnd::Refused(), SettingsText("SET_MSG_0168"), "refused"},
      {"lost", 1, {}, SendEnd::Lost(), QString(), "lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList logged;
    SetModelLogSink([&](const QString& text, int) { logged << text; });
    window.commandListResult = c.listResult;
    window.notSentBecause = c.why;
    window.sendEnd = c.end;
    window.modeless.clear();
    ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button1")));
    SetModelLogSink(nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "the entries stay for another try";
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("editPassword1"))->text(), QStringLiteral("Abcdefgh"));
    EXPECT_TRUE(g_sDedicated.sPassword.isEmpty()) << "nothing is taken as the body's";
    EXPECT_EQ(window.modeless, c.said.isEmpty() ? QStringList() : QStringList{c.said});
    EXPECT_FALSE(logged.join('|').contains(QLatin1String("password set"))) << logged.join('|').toStdString();
    EXPECT_TRUE(logged.join('|').contains(QLatin1String(c.logged))) << logged.join('|').toStdString();
  }
  // Answered: set, and logged so.
  window.commandListResult = 1;
  window.sendEnd = SendEnd::Answered();
  window.commandLists.clear();
  window.modeless.clear();
  QStringList logged;
  SetModelLogSink([&](const QString& text, int) { logged << text; });
  ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button1")));
  SetModelLogSink(nullptr);
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_EQ(window.commandLists.size(), 1);
  EXPECT_EQ(window.commandLists[0].value(0), QStringLiteral("1000,98,Abcdefgh,0"));
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("Abcdefgh"));
  EXPECT_TRUE(window.modeless.isEmpty()) << window.modeless.join('|').toStdString();
  EXPECT_TRUE(logged.contains(QStringLiteral("Access password set"))) << logged.join('|').toStdString();
}

// The in-line editor's Register says what the body did not take and keeps the
// entry for another try; while another host locks the body its Register and
// Clear, Password "Set" and "Assist Cam." take no taps.
TEST_F(PasswordItemTest, TheInlineEditorKeepsWhatTheBodyDidNotTake) {
  ExecType = kExecDefault;
  Make();
  form->ShowPasswordEditor();
  ASSERT_TRUE(Enter(4033, QStringLiteral("New-2")));
  window.commandListResult = 0;
  window.notSentBecause = NotSentBecause::kLocked;
  window.messages.clear();
  ASSERT_TRUE(Tap(QStringLiteral("subItem4034")));
  EXPECT_EQ(window.messages, (QStringList{"Set password?", SettingsText("SND_MSG_LOCKED")}));
  EXPECT_TRUE(g_sDedicated.sPassword.isEmpty());
  EXPECT_EQ(form->GetItemText(4033), QString(5, QChar(0x25CF))) << "the entry stays";
  window.commandListResult = 1;
  window.sendEnd = SendEnd::Refused();
  window.messages.clear();
  ASSERT_TRUE(Tap(QStringLiteral("subItem4034")));
  EXPECT_EQ(window.messages, (QStringList{"Set password?", SettingsText("SET_MSG_0168")}));
  EXPECT_TRUE(g_sDedicated.sPassword.isEmpty());
  window.sendEnd = SendEnd::Answered();
  window.messages.clear();
  ASSERT_TRUE(Tap(QStringLiteral("subItem4034")));
  EXPECT_EQ(window.messages, QStringList{"Set password?"});
  EXPECT_EQ(g_sDedicated.sPassword, QStringLiteral("New-2"));
  EXPECT_EQ(form->GetItemText(4033), QString());

  g_sDedicated.iSet0224 = 1;
  form->RefreshFromMicroscope();
  for (int code : {4028, 4029, 4034, 4036}) {
    SCOPED_TRACE(code);
    QWidget* item = form->findChild<QWidget*>(QStringLiteral("subItem%1").arg(code));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
  }
  window.messages.clear();
  window.commandLists.clear();
  Click(4028);
  EXPECT_FALSE(window.list->isVisible());
  Tap(QStringLiteral("subItem4029"));
  EXPECT_FALSE(form->OwnDialog(QLatin1String(filedialogs::kPassword))->isVisible());
  EXPECT_TRUE(window.commandLists.isEmpty());
}

}  // namespace
