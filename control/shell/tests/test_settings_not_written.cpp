// The settings file in a data folder that takes nothing more (full, or
// read-only): a save on the user's action (the settings form's Send, its Home)
// is told in the window's box with the reason in the user's language, the
// file stays as it was, and the saves at the end are logged without a box. The data folder is a small
// file system of the test's own, mounted in a mount namespace of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <memory>

#include "DataFolders.h"
#include "LanguageFile.h"
#include "LanguageTable.h"
#include "LogsOfTheHome.h"
#include "NeedsTools.h"
#include "OwnFileSystem.h"
#include "SettingsOnBody.h"

namespace {

using ownfs::BytesOfFile;
using ownfs::OwnFileSystem;

// Keys no saver writes, many enough that the file needs far more room than a
// full folder has left.
QByteArray ManyKeptKeys(int keys) {
  QByteArray text = "[KEPT]\r\n";
  for (int i = 0; i < keys; ++i)
    text += "KEY" + QByteArray::number(i) + "=value of key " + QByteArray::number(i) + " kept by every save\r\n";
  return text;
}

enum class FolderRefusal { Full, ReadOnly };

struct NotWrittenCase {
  const char* name;
  FolderRefusal refusal;
  const char* button;     // of the settings form
  const char* reason;     // as the system says it, in the log
  const char* language;   // of the box
  const char* reasonKey;  // the box's words for the reason
};

// A key's text as the shipped language file holds it.
QString ShippedText(const char* language, const char* key) {
  LanguageFile file;
  if (!file.Load(QStringLiteral(":/Language/%1.lang").arg(QString::fromLatin1(language)))) return QStringLiteral("<none>");
  return file.Value(QStringLiteral("Data"), QString::fromLatin1(key)).remove(QStringLiteral("\\n"));
}

class SettingsNotWritten : public ::testing::TestWithParam<NotWrittenCase> {};

}  // namespace

TEST_P(SettingsNotWritten, ASaveOnTheUsersActionSaysSoInTheBox) {
  const NotWrittenCase c = GetParam();
  // The test again in a mount namespace of its own, so that its mounts stay there.
  if (ownfs::RanInOwnMountNamespace()) return;

  constexpr int kKeys = 4000;
  AnsweringModalRunner answers;
  std::unique_ptr<OwnFileSystem> disk;
  ProgramOnSimulatedBody run(
      "k7snw",
      [&](const QTemporaryDir& home) {
        const QString folder = home.path() + QStringLiteral("/data/Orvel/Ka7 Control");
        QFile ini(folder + QStringLiteral("/ka7control.ini"));
        if (!ini.open(QIODevice::Append) || ini.write(ManyKeptKeys(kKeys)) <= 0) return false;
        ini.close();
        disk = std::make_unique<OwnFileSystem>(folder);
        return disk->mounted();
      },
      ProgramStart().Unlimited());
  // Let go before the program's home goes, whatever ends the test.
  struct Unmount {
    std::unique_ptr<OwnFileSystem>& disk;
    ~Unmount() { disk.reset(); }
  } unmountFirst{disk};
  ASSERT_TRUE(disk && disk->mounted()) << (disk ? disk->why().toStdString() : "no data folder");
  ASSERT_TRUE(run.connected());
  const QString folder = GetDataFolder();
  const QString ini = GetIniFilePath();

  FormRemocon* pad = run.pad();
  ASSERT_NE(pad, nullptr);
  TapDesign(pad, pad->manage.find(QStringLiteral("CustomizeButton")));
  ASSERT_EQ(run.window().CurrentFormId(), 4000);
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4005);
  ASSERT_TRUE(Choose(*form, 4024, g_appConfig.homeType == 0 ? 1 : 0));

  const QByteArray before = BytesOfFile(ini);
  ASSERT_FALSE(before.isEmpty());
  if (c.refusal == FolderRefusal::Full) {
    ASSERT_TRUE(disk->Fill());
  } else {
    ASSERT_EQ(disk->ReadOnly(), QString());
  }
  const qsizetype logBefore = ProgramLogsIn(folder).size();
  answers.texts.clear();
  LanguageTable::instance().SetLanguage(QString::fromLatin1(c.language));
  TapSkin(*form, QString::fromLatin1(c.button));
  LanguageTable::instance().SetLanguage(QStringLiteral("English"));

  // The box wraps its lines where it needs to: the words, not the breaks, count.
  auto words = [](QString text) { return text.remove(QLatin1Char(' ')); };
  const QString said = words(ShippedText(c.language, "MNW_MSG_SETTINGS_NOT_WRITTEN")
                                 .arg(ShippedText(c.language, c.reasonKey), ini));
  int told = 0;
  for (const QString& text : answers.texts) told += words(text) == said ? 1 : 0;
  EXPECT_EQ(told, 1) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(BytesOfFile(ini), before) << "the file is not whole";
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("ka7control.ini*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("ka7control.ini")});
  const QString logged = QStringLiteral("Settings file not written: %1 (%2)").arg(ini, c.reason);
  if (c.refusal == FolderRefusal::Full) {
    EXPECT_TRUE(ProgramLogsIn(folder).mid(logBefore).contains(logged));
  }

  // At the end the same failure is logged, and no box is shown.
  answers.texts.clear();
  run.Stop();
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(BytesOfFile(ini), before);
  if (c.refusal == FolderRefusal::Full) {
    EXPECT_EQ(ProgramLogsIn(folder).mid(logBefore).count(logged), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsNotWritten,
    ::testing::Values(NotWrittenCase{"FullOnSend", FolderRefusal::Full, "SendButton", "No space left on device",
                                     "English", "MNW_ITM_FOLDER_FULL"},
                      NotWrittenCase{"ReadOnlyOnHome", FolderRefusal::ReadOnly, "HomeButton", "Read-only file system",
                                     "English", "MNW_ITM_FOLDER_READ_ONLY"},
                      NotWrittenCase{"FullOnSendInJapanese", FolderRefusal::Full, "SendButton",
                                     "No space left on device", "Japanese", "MNW_ITM_FOLDER_FULL"},
                      NotWrittenCase{"ReadOnlyOnHomeInChinese", FolderRefusal::ReadOnly, "HomeButton",
                                     "Read-only file system", "Chinese", "MNW_ITM_FOLDER_READ_ONLY"}),
    [](const ::testing::TestParamInfo<NotWrittenCase>& info) { return std::string(info.param.name); });
