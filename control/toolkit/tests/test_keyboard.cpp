// The touch keyboard: layout by language, the onboard program started from
// its path with no shell, and one log line when it is missing.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "LanguageTable.h"
#include "ModelLog.h"
#include "TouchKeyboard.h"

namespace {

// Stands in for the real keyboard and notes each call in order, so a test can compare the whole
// sequence without starting a program.
class RecordingKeyboard : public TouchKeyboardService {
 public:
  QStringList calls;
  void Show() override { calls << "show"; }
  void Hide() override { calls << "hide"; }
  void ActivateLayout(const QString& id) override { calls << "layout " + id; }
};

// A file that cannot be opened reads as empty, which lets the wait for the marker file treat "not
// there yet" and "nothing written yet" alike.
QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(TouchKeyboard, LayoutFollowsTheInterfaceLanguage) {
  // The name must match exactly: lower-case "japanese", an empty name and German all end at the
  // English layout.
  const std::pair<const char*, const char*> rows[] = {
      {"Japanese", "00000411"}, {"Chinese", "00000804"}, {"English", "00000409"},
      {"German", "00000409"},   {"japanese", "00000409"}, {"", "00000409"}};
  for (const auto& [name, id] : rows) EXPECT_EQ(KeyboardLayoutForLanguage(name), id) << name;

  RecordingKeyboard fake;
  SetTouchKeyboardService(&fake);
  QTemporaryDir data;
  LanguageTable& table = LanguageTable::instance();
  table.SetDataFolder(data.path());
  table.LoadLanguage(QStringLiteral("1.0"));
  table.SetLanguage(QStringLiteral("Japanese"));
  SetKeyboardLayoutForLanguage();
  table.SetLanguage(QStringLiteral("none"));  // no language selected reads "English"
  SetKeyboardLayoutForLanguage();
  ShowTouchKeyboard();
  HideTouchKeyboard();
  HideTouchKeyboard();
  // Both hides are expected, so the second one is passed on and not dropped as a repeat.
  EXPECT_EQ(fake.calls, QStringList({"layout 00000411", "layout 00000409", "show", "hide", "hide"}));
  // Detaches the fake while it still exists, as it lives on this test's stack.
  SetTouchKeyboardService(nullptr);
  table.Clear();
  table.SetDataFolder(QString());
}

TEST(TouchKeyboard, MissingProgramLogsOnceAndDoesNothingElse) {
  QStringList log;
  // The sink holds a reference to the local list, so it has to be removed before the list goes
  // away.
  SetModelLogSink([&](const QString& text, int) { log << text; });
  OnboardKeyboard keyboard(QStringLiteral("/nonexistent/onboard"));
  keyboard.Show();
  keyboard.Show();
  keyboard.Hide();
  EXPECT_FALSE(keyboard.OwnsRunningProcess());
  // The second Show and the Hide must add no line of their own.
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log.first().contains("not installed"));
  SetModelLogSink(nullptr);
}

TEST(TouchKeyboard, StartsTheProgramOnceWithoutAShellAndEndsIt) {
  QTemporaryDir dir;
  const QString marker = dir.path() + "/args";
  const QString program = dir.path() + "/onboard";
  {
    // The inner block closes the file before the program is started; until then the text may be
    // unwritten, and Linux refuses to run a file still open for writing.
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Records its argument count, then stays up like a keyboard would.
    f.write(QStringLiteral("#!/bin/sh\necho $# >> '%1'\nexec sleep 30\n").arg(marker).toUtf8());
  }
  // A newly created file has no execute permission, so the start would fail without this.
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");  // no keyboard service to find

  OnboardKeyboard keyboard(program);
  keyboard.Show();
  ASSERT_TRUE(keyboard.OwnsRunningProcess());
  keyboard.Show();  // already started: not a second one
  QElapsedTimer waited;
  waited.start();
  while (ReadAll(marker).isEmpty() && waited.elapsed() < 5000) QThread::msleep(10);
  // The script writes its argument count, so 0 means it was started with none. It appends, so a
  // second start that had also written would read as two lines.
  EXPECT_EQ(ReadAll(marker), "0\n");
  // The script's exec puts sleep in the shell's own process, so ending that process leaves no
  // child behind.
  keyboard.StopOwnProcess(2000);
  EXPECT_FALSE(keyboard.OwnsRunningProcess());
  // An empty saved value also stands for a variable that was not set, so it is removed instead of
  // being set to nothing.
  if (savedBus.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  else qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}
