#pragma once
// A data folder that takes nothing more (full, or read-only) for the tests of
// the program in it: a small file system of the test's own, mounted over the
// folder in a mount namespace of the test's own, where a user of no rights
// may mount too.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

#include "NeedsTools.h"

namespace ownfs {

constexpr char kInOwnMountNamespace[] = "KA7_TEST_IN_OWN_MOUNT_NAMESPACE";

// Runs a tool of the machine; its error output when it failed, empty when it ended with 0.
inline QString RunMountTool(const QString& program, const QStringList& args) {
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

inline QByteArray BytesOfFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
  OwnFileSystem(const OwnFileSystem&) = delete;
  OwnFileSystem& operator=(const OwnFileSystem&) = delete;
  bool mounted() const { return mounted_ && why_.isEmpty(); }
  const QString& why() const { return why_; }

  // Fills it up to the last block, then gives back `roomLeft` bytes: by
  // default too little for a settings file, enough for the log's lines.
  ::testing::AssertionResult Fill(qint64 roomLeft = 64 * 1024) {
    QFile filler(folder_ + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return ::testing::AssertionFailure() << "no filler";
    const QByteArray block(64 * 1024, 'f');
    while (filler.write(block) == block.size()) {
    }
    // The last blocks, smaller than a write of 64 KiB.
    const QByteArray small(4096, 'f');
    while (roomLeft == 0 && filler.write(small) == small.size()) {
    }
    const qint64 full = filler.size();
    filler.close();
    if (roomLeft > 0 && !filler.resize(std::max<qint64>(0, full - roomLeft)))
      return ::testing::AssertionFailure() << "no room back";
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

// Outside its own mount namespace: runs the test that calls it again in one
// (and a user namespace, where the user may not mount), so that its mounts
// stay there, judges that run and returns true; the caller then returns.
// Inside: false, and the caller goes on.
inline bool RanInOwnMountNamespace() {
  if (std::getenv(kInOwnMountNamespace)) return false;
  const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
  if (unshare.isEmpty()) {
    [] { KA7_SKIP_FOR_WANT_OF(true, "no unshare program (util-linux)"); }();
    return true;
  }
  if (!RunMountTool(unshare, {"-rm", "/bin/true"}).isEmpty()) {
    [] { KA7_SKIP_FOR_WANT_OF(true, "no private mount namespace here (unshare -rm)"); }();
    return true;
  }
  qputenv(kInOwnMountNamespace, "1");
  QProcess inside;
  inside.setProcessChannelMode(QProcess::ForwardedChannels);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  inside.start(unshare, {"-rm", QCoreApplication::applicationFilePath(),
                         "--gtest_filter=" + QString::fromLatin1(info->test_suite_name()) + "." +
                             QString::fromLatin1(info->name())});
  qunsetenv(kInOwnMountNamespace);
  [&] {
    ASSERT_TRUE(inside.waitForStarted(10000));
    const bool ended = inside.waitForFinished(600000);
    if (!ended) {
      inside.kill();
      inside.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the test in its namespace did not end within ten minutes";
    EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(inside.exitCode(), 0) << "the test failed inside its namespace (see its output above)";
  }();
  return true;
}

}  // namespace ownfs
