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

// The fields take 8 characters and the dialog says so under them; a password
// the link does not take (the connection went while the dialog was open) is
// neither set nor logged as sent, and the user is told.
TEST_F(PasswordItemTest, TheDialogSaysItsLengthAndAPasswordNotSentIsNotTakenAsSent) {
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
  QStringList logged;
  SetModelLogSink([&](const QString& text, int) { logged << text; });
  window.commandListResult = 0;
  ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button1")));
  SetModelLogSink(nullptr);
  EXPECT_TRUE(window.commandLists.isEmpty());
  EXPECT_TRUE(g_sDedicated.sPassword.isEmpty());
  EXPECT_TRUE(window.modeless.contains(QStringLiteral("The microscope is not connected. Connect to it first.")))
      << window.modeless.join('|').toStdString();
  for (const QString& line : logged) EXPECT_FALSE(line.contains(QLatin1String("sent to"))) << line.toStdString();
  EXPECT_TRUE(logged.join('|').contains(QLatin1String("not connected"))) << logged.join('|').toStdString();
  // Taken by the link: sent, and logged so.
  window.commandListResult = 1;
  logged.clear();
  SetModelLogSink([&](const QString& text, int) { logged << text; });
  ASSERT_TRUE(TapPopup(*dialog, QStringLiteral("Button1")));
  SetModelLogSink(nullptr);
  EXPECT_FALSE(dialog->isVisible());
  ASSERT_EQ(window.commandLists.size(), 1);
  EXPECT_EQ(window.commandLists[0].value(0), QStringLiteral("1000,98,Abcdefgh,0"));
  EXPECT_TRUE(logged.contains(QStringLiteral("Access password sent to the microscope"))) << logged.join('|').toStdString();
}

}  // namespace
