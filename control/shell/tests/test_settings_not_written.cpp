// The settings file in a data folder that takes nothing more (full, or
// read-only): a save on the user's action (the settings form's Send, its Home)
// is told in the window's box with the reason, the file stays as it was, and
// the saves at the end are logged without a box. The data folder is a small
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
#include "NeedsTools.h"
#include "SettingsOnBody.h"

namespace {

constexpr char kInOwnMountNamespace[] = "KA7_TEST_IN_OWN_MOUNT_NAMESPACE";

// Runs a tool of the machine; its error output when it failed, empty when it ended with 0.
QString RunMountTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return program + QStringLiteral(" did not start");
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished(5000);
    return program + QStringLiteral(" did not end within 60 s");
  }
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
  const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
  return err.isEmpty() ? program + QStringLiteral(" failed") : err;
}

QByteArray BytesOfFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's logs in its data folder.
QString LogsOfFolder(const QString& folder) {
  QString all;
  for (const QString& n : QDir(folder).entryList({QStringLiteral("ka7control_*.log")}, QDir::Files, QDir::Name))
    all += QString::fromUtf8(BytesOfFile(folder + QLatin1Char('/') + n));
  return all;
}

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
  const char* button;  // of the settings form
  const char* reason;  // as the system says it
};

class SettingsNotWritten : public ::testing::TestWithParam<NotWrittenCase> {};

// A small file system over `folder` (whose files it takes over) while it lives.
class OwnFileSystem {
 public:
  explicit OwnFileSystem(const QString& folder) : folder_(folder) {
    QMap<QString, QByteArray> files;
    for (const QString& n : QDir(folder).entryList(QDir::Files)) files.insert(n, BytesOfFile(folder + "/" + n));
    why_ = RunMountTool(Mount(), {"-t", "tmpfs", "-o", "size=4m,mode=0700", "tmpfs", folder});
    mounted_ = why_.isEmpty();
    for (auto it = files.cbegin(); mounted_ && it != files.cend(); ++it) {
      QFile f(folder + "/" + it.key());
      if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size()) why_ = "cannot copy " + it.key();
    }
  }
  ~OwnFileSystem() {
    for (int i = mounted_ ? views_ + 1 : 0; i > 0; --i) RunMountTool(Umount(), {"-l", folder_});
  }
  bool mounted() const { return mounted_ && why_.isEmpty(); }
  const QString& why() const { return why_; }

  // Fills it up to the last block, then gives back a little room: too
  // little for a settings file, enough for the log's lines.
  ::testing::AssertionResult Fill() {
    QFile filler(folder_ + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return ::testing::AssertionFailure() << "no filler";
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size()) {
    }
    const qint64 full = filler.size();
    filler.close();
    if (!filler.resize(std::max<qint64>(0, full - 64 * 1024))) return ::testing::AssertionFailure() << "no room back";
    return ::testing::AssertionSuccess();
  }
  // Read-only from here on for every new opening, through a read-only view of
  // itself laid over it: files the program holds open (its log) would keep
  // the file system itself from turning read-only.
  QString ReadOnly() {
    QString why = RunMountTool(Mount(), {"--bind", folder_, folder_});
    if (why.isEmpty()) ++views_;
    if (why.isEmpty()) why = RunMountTool(Mount(), {"-o", "remount,bind,ro", folder_});
    return why;
  }

 private:
  static QString Mount() { return QStandardPaths::findExecutable(QStringLiteral("mount")); }
  static QString Umount() { return QStandardPaths::findExecutable(QStringLiteral("umount")); }
  QString folder_;
  QString why_;
  bool mounted_ = false;
  int views_ = 0;  // read-only views laid over it
};

}  // namespace

TEST_P(SettingsNotWritten, ASaveOnTheUsersActionSaysSoInTheBox) {
  const NotWrittenCase c = GetParam();
  if (!std::getenv(kInOwnMountNamespace)) {
    // This very test again in a mount namespace of its own (and a user
    // namespace, where the user may not mount), so that its mounts stay there.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "no unshare program (util-linux)");
    if (!RunMountTool(unshare, {"-rm", "/bin/true"}).isEmpty())
      KA7_SKIP_FOR_WANT_OF(true, "no private mount namespace here (unshare -rm)");
    qputenv(kInOwnMountNamespace, "1");
    QProcess inside;
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    inside.start(unshare, {"-rm", QCoreApplication::applicationFilePath(),
                           "--gtest_filter=" + QString::fromLatin1(::testing::UnitTest::GetInstance()
                                                                      ->current_test_info()
                                                                      ->test_suite_name()) +
                               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name()});
    qunsetenv(kInOwnMountNamespace);
    ASSERT_TRUE(inside.waitForStarted(10000));
    const bool ended = inside.waitForFinished(600000);
    if (!ended) {
      inside.kill();
      inside.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the test in its namespace did not end within ten minutes";
    EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inside.exitCode(), 0) << "the test failed inside its namespace (see its output above)";
    return;
  }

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
  const qsizetype logBefore = LogsOfFolder(folder).size();
  answers.texts.clear();
  TapSkin(*form, QString::fromLatin1(c.button));

  // The box wraps its lines where it needs to: the words, not the breaks, count.
  auto words = [](QString text) { return text.remove(QLatin1Char(' ')); };
  const QString said = words(QStringLiteral("The settings could not be written: %1.%2").arg(c.reason, ini));
  int told = 0;
  for (const QString& text : answers.texts) told += words(text) == said ? 1 : 0;
  EXPECT_EQ(told, 1) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(BytesOfFile(ini), before) << "the file is not whole";
  EXPECT_EQ(QDir(folder).entryList({QStringLiteral("ka7control.ini*")}, QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("ka7control.ini")});
  const QString logged = QStringLiteral("Settings file not written: %1 (%2)").arg(ini, c.reason);
  if (c.refusal == FolderRefusal::Full) {
    EXPECT_TRUE(LogsOfFolder(folder).mid(logBefore).contains(logged));
  }

  // At the end the same failure is logged, and no box is shown.
  answers.texts.clear();
  run.Stop();
  EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join(" / ").toStdString();
  EXPECT_EQ(BytesOfFile(ini), before);
  if (c.refusal == FolderRefusal::Full) {
    EXPECT_EQ(LogsOfFolder(folder).mid(logBefore).count(logged), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsNotWritten,
    ::testing::Values(NotWrittenCase{"FullOnSend", FolderRefusal::Full, "SendButton", "No space left on device"},
                      NotWrittenCase{"ReadOnlyOnHome", FolderRefusal::ReadOnly, "HomeButton", "Read-only file system"}),
    [](const ::testing::TestParamInfo<NotWrittenCase>& info) { return std::string(info.param.name); });
