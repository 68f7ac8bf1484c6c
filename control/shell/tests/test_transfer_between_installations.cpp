// Two installations of the control program exchange settings and log files:
// two data folders, two processes, two network namespaces joined by a veth
// pair that this test makes and removes (root; skipped with a message where
// namespaces cannot be made, failed there under CI). Each process is the
// program's own start-up and main window with its user pressing the settings
// form's buttons.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "NeedsTools.h"
#include "WaitFor.h"

namespace {

bool Ip(const QStringList& args, QString* out = nullptr) {
  QProcess p;
  p.start(QStringLiteral("ip"), args);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(2000);
    return false;
  }
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}


// A TCP connection in the network of process `pid` holds bytes that its
// reader has not taken yet (the send or the receive queue of /proc's table).
bool BytesOnTheWay(qint64 pid) {
  for (const char* table : {"tcp", "tcp6"}) {
    QFile f(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QList<QByteArray> fields = lines[i].simplified().split(' ');
      if (fields.size() < 5) continue;
      const QList<QByteArray> queues = fields[4].split(':');
      if (queues.value(0).toULongLong(nullptr, 16) > 0 || queues.value(1).toULongLong(nullptr, 16) > 0) return true;
    }
  }
  return false;
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Whole or not at all: a peer polls for some of these files and must never
  // read one that exists but is still empty.
  QSaveFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
  ASSERT_TRUE(f.commit()) << path.toStdString();
}

// "key=value" lines of a peer's result; a key seen twice keeps every value, joined by "\n".
QMap<QString, QString> Result(const QString& path) {
  QMap<QString, QString> out;
  for (const QString& line : QString::fromUtf8(FileBytes(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq);
    out[key] = out.contains(key) ? out[key] + QLatin1Char('\n') + line.mid(eq + 1) : line.mid(eq + 1);
  }
  return out;
}

// Message bytes as a sender writes them: a count, then (name, bytes) records.
QByteArray RawMessage(qint32 count, const QList<std::pair<QString, QByteArray>>& files) {
  QByteArray b;
  auto be32 = [&](quint32 v) { b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v)); };
  be32(quint32(count));
  for (const auto& [name, data] : files) {
    be32(quint32(name.size() * 2));
    for (QChar ch : name) b.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    be32(quint32(data.size()));
    b.append(data);
  }
  return b;
}

// One installation: a home with the program's data, settings and runtime
// folders, in its own namespace at its own address.
struct Installation {
  QTemporaryDir home;
  QString ns, address, tag;
  QString Data() const { return home.path() + QStringLiteral("/data/Orvel/Ka7 Control"); }
  QString Exports() const { return Data() + QStringLiteral("/Export"); }
  QString ResultPath(const QString& name) const { return home.path() + QLatin1Char('/') + name; }
  void WriteSettings(bool xyRelative) const {
    WriteBytes(Data() + QStringLiteral("/ka7control.ini"),
               QByteArray("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=-1\r\nSUPPORT_SIMULATOR=true\r\n"
                          "XY_RELATIVE=") +
                   (xyRelative ? "true" : "false") + "\r\n");
  }
  void Start(QProcess& p, const QString& role, const QString& result, const QStringList& args) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("KA7_IPC_PREFIX"), tag);
    env.insert(QStringLiteral("TMPDIR"), home.path() + QStringLiteral("/tmp"));
    QDir().mkpath(home.path() + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(result + QStringLiteral(".out"));
    p.start(QStringLiteral("ip"), QStringList{"netns", "exec", ns, QStringLiteral(KA7_TRANSFER_PEER_EXE), role,
                                              result} + args);
  }
};

class TwoInstallations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) KA7_SKIP_FOR_WANT_OF(true, "network namespaces need root");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    a.ns = QStringLiteral("k7xfa") + pid;
    b.ns = QStringLiteral("k7xfb") + pid;
    a.tag = QStringLiteral("xfer43_%1_a_").arg(pid);
    b.tag = QStringLiteral("xfer43_%1_b_").arg(pid);
    a.address = QStringLiteral("10.77.43.1");
    b.address = QStringLiteral("10.77.43.2");
    QString why;
    if (!Ip({"netns", "add", a.ns}, &why))
      KA7_SKIP_FOR_WANT_OF(true, "no network namespace can be made here: " + why.toStdString());
    madeA_ = true;
    if (!Ip({"netns", "add", b.ns}, &why))
      KA7_SKIP_FOR_WANT_OF(true, "no second network namespace: " + why.toStdString());
    madeB_ = true;
    const QString va = QStringLiteral("k7xa") + pid, vb = QStringLiteral("k7xb") + pid;
    for (const QStringList& step :
         {QStringList{"-n", a.ns, "link", "add", va, "type", "veth", "peer", "name", vb, "netns", b.ns},
          QStringList{"-n", a.ns, "addr", "add", a.address + "/24", "dev", va},
          QStringList{"-n", b.ns, "addr", "add", b.address + "/24", "dev", vb},
          QStringList{"-n", a.ns, "link", "set", "lo", "up"}, QStringList{"-n", b.ns, "link", "set", "lo", "up"},
          QStringList{"-n", a.ns, "link", "set", va, "up"}, QStringList{"-n", b.ns, "link", "set", vb, "up"}})
      ASSERT_TRUE(Ip(step, &why)) << step.join(' ').toStdString() << ": " << why.toStdString();
    ASSERT_TRUE(WaitFor(10000, [&] {
      QString out;
      return Ip({"-n", b.ns, "link", "show", vb}, &out) && out.contains("state UP") &&
             Ip({"-n", a.ns, "link", "show", va}, &out) && out.contains("state UP");
    }));
    a.WriteSettings(true);
    b.WriteSettings(false);
  }
  void TearDown() override {
    for (QProcess* p : {&sender, &receiver})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    if (madeA_) Ip({"netns", "del", a.ns});
    if (madeB_) Ip({"netns", "del", b.ns});
  }
  // Starts the receiver and waits until it listens.
  ::testing::AssertionResult StartReceiver(const QString& role, const QStringList& args) {
    b.Start(receiver, role, b.ResultPath("receiver"), args);
    if (!WaitFor(60000, [&] { return QFile::exists(b.ResultPath("receiver.ready")) || receiver.state() == QProcess::NotRunning; }) ||
        !QFile::exists(b.ResultPath("receiver.ready")))
      return ::testing::AssertionFailure() << "the receiver does not listen: "
                                           << FileBytes(b.ResultPath("receiver.out")).right(3000).toStdString()
                                           << FileBytes(b.ResultPath("receiver")).toStdString();
    if (FileBytes(b.ResultPath("receiver.ready")) != b.address.toUtf8())
      return ::testing::AssertionFailure() << "listens on " << FileBytes(b.ResultPath("receiver.ready")).toStdString();
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Finish(QProcess& p, const Installation& at, const char* name) {
    if (!p.waitForFinished(180000)) {
      p.kill();
      p.waitForFinished(5000);
      return ::testing::AssertionFailure() << name << " did not end";
    }
    if (p.exitCode() != 0)
      return ::testing::AssertionFailure() << name << " ended with " << p.exitCode() << ": "
                                           << FileBytes(at.ResultPath(name)).toStdString()
                                           << FileBytes(at.ResultPath(QString::fromLatin1(name) + ".out")).right(3000).toStdString();
    return ::testing::AssertionSuccess();
  }

  // A sender that is no installation: `message` to the receiver's transfer port.
  void SendRaw(const QByteArray& message) {
    const QString path = a.home.path() + QStringLiteral("/message.bin");
    WriteBytes(path, message);
    a.Start(sender, "send-raw", a.ResultPath("sender"), {b.address, path});
  }
  QStringList Files(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  // Files anywhere in an installation's data whose names match `pattern`.
  QStringList DataFiles(const Installation& at, const QString& pattern) const {
    QStringList found;
    QDirIterator it(at.Data(), {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
  }

  Installation a, b;
  QProcess sender, receiver;
  bool madeA_ = false, madeB_ = false;
};

TEST_F(TwoInstallations, SettingsOneSendsTheOtherStoresChecksAndImports) {
  // A settings file of the receiver's own that the transfer must not touch.
  WriteBytes(b.Exports() + "/keep.ini", "[General]\r\nINI=Ka7Control\r\n[DATA]\r\nVERSION=11\r\n");
  const QByteArray kept = FileBytes(b.Exports() + "/keep.ini");
  ASSERT_TRUE(StartReceiver("receive-settings", {"yes", "lab transfer"}));
  a.Start(sender, "send-settings", a.ResultPath("sender"), {b.address, "lab transfer"});
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  const auto sent = Result(a.ResultPath("sender"));
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(sent.value("completed"), "0");
  EXPECT_EQ(sent.value("status"), "Sent.");
  EXPECT_TRUE(got.value("message").contains("Accept files from 10.77.43.1?")) << got.value("message").toStdString();
  EXPECT_EQ(got.value("completed"), "1");
  // Stored under its name, byte for byte, beside the receiver's own file.
  EXPECT_EQ(FileBytes(b.Exports() + "/lab transfer.ini"), FileBytes(a.Exports() + "/lab transfer.ini"));
  EXPECT_FALSE(FileBytes(b.Exports() + "/lab transfer.ini").isEmpty());
  EXPECT_EQ(FileBytes(b.Exports() + "/keep.ini"), kept);
  // Imported: every part offered, and the sender's setting is the receiver's now.
  EXPECT_EQ(got.value("parts").left(1), "1");
  EXPECT_EQ(got.value("xy_relative"), "true");
  // Nothing of the transfer is left in the receiver's temporary folder.
  EXPECT_TRUE(QDir(b.home.path() + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(TwoInstallations, ASenderNotAcceptedLeavesTheReceiversFilesAsTheyWere) {
  WriteBytes(b.Exports() + "/lab transfer.ini", "[General]\r\nINI=Ka7Control\r\n[DATA]\r\nVERSION=11\r\n");
  const QByteArray before = FileBytes(b.Exports() + "/lab transfer.ini");
  ASSERT_TRUE(StartReceiver("receive-settings", {"no"}));
  a.Start(sender, "send-settings", a.ResultPath("sender"), {b.address, "lab transfer"});
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(got.value("completed"), "0");
  EXPECT_TRUE(got.value("status").contains("not accepted")) << got.value("status").toStdString();
  EXPECT_EQ(QDir(b.Exports()).entryList(QDir::Files | QDir::Hidden), QStringList{"lab transfer.ini"});
  EXPECT_EQ(FileBytes(b.Exports() + "/lab transfer.ini"), before);
}

TEST_F(TwoInstallations, ASenderKilledInTheMiddleLeavesTheReceiversFilesAsTheyWere) {
  // Exports far larger than the network holds on the way: the sender dies
  // with most of the message still its own.
  QByteArray pad;
  for (int i = 0; i < 40000; ++i) pad += "LINE" + QByteArray::number(i) + "=" + QByteArray(80, 'x') + "\r\n";
  QStringList names{"lab transfer"};
  for (int i = 0; i < 7; ++i) {
    const QString name = QStringLiteral("big %1").arg(i);
    names << name;
    WriteBytes(a.Exports() + "/" + name + ".ini", "[General]\r\nINI=Ka7Control\r\n[DATA]\r\nVERSION=11\r\n[PAD]\r\n" + pad);
  }
  WriteBytes(b.Exports() + "/big 3.ini", "[General]\r\nINI=Ka7Control\r\n[DATA]\r\nVERSION=11\r\n");
  const QByteArray before = FileBytes(b.Exports() + "/big 3.ini");
  ASSERT_TRUE(StartReceiver("receive-settings", {"wait"}));
  a.Start(sender, "send-settings", a.ResultPath("sender"), QStringList{b.address} + names);
  ASSERT_TRUE(WaitFor(120000, [&] { return QFile::exists(b.ResultPath("receiver.asked")); }))
      << FileBytes(a.ResultPath("sender")).toStdString();
  // The sender is in the middle of its message (bytes on the way that the
  // asking receiver does not read): killed now.
  ASSERT_TRUE(WaitFor(30000, [&] { return BytesOnTheWay(sender.processId()); }));
  ASSERT_EQ(sender.state(), QProcess::Running);
  ::kill(pid_t(sender.processId()), SIGKILL);
  sender.waitForFinished(10000);
  WriteBytes(b.ResultPath("receiver.go"), "yes");
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(got.value("completed"), "0");
  EXPECT_TRUE(got.value("status").contains("disconnected")) << got.value("status").toStdString();
  EXPECT_EQ(QDir(b.Exports()).entryList(QDir::Files | QDir::Hidden), QStringList{"big 3.ini"});
  EXPECT_EQ(FileBytes(b.Exports() + "/big 3.ini"), before);
  EXPECT_TRUE(QDir(b.home.path() + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(TwoInstallations, ALogFileArrivesUnderTheSendersAddress) {
  ASSERT_TRUE(StartReceiver("receive-log", {"yes"}));
  a.Start(sender, "send-log", a.ResultPath("sender"), {b.address});
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  EXPECT_EQ(Result(a.ResultPath("sender")).value("completed"), "0");
  EXPECT_EQ(Result(b.ResultPath("receiver")).value("completed"), "1");
  // The sender's log, stored in the receiver's log folder under its name with "_from_10.77.43.1".
  QStringList received;
  QDirIterator it(b.Data(), {"*_from_10.77.43.1.log"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) received << it.next();
  ASSERT_EQ(received.size(), 1) << received.join(' ').toStdString();
  const QString original = QFileInfo(received.first()).fileName().replace("_from_10.77.43.1.log", ".log");
  QStringList sent;
  QDirIterator ia(a.Data(), {original}, QDir::Files, QDirIterator::Subdirectories);
  while (ia.hasNext()) sent << ia.next();
  ASSERT_EQ(sent.size(), 1) << original.toStdString();
  // The sender's log went on growing after it was sent: what arrived is its beginning.
  const QByteArray arrived = FileBytes(received.first());
  EXPECT_FALSE(arrived.isEmpty());
  EXPECT_TRUE(FileBytes(sent.first()).startsWith(arrived));
}

// What a receive kept is said to its user, file by file, and so is each
// refusal with its reason.

TEST_F(TwoInstallations, ASenderOfNoFilesIsToldAsNothingReceived) {
  WriteBytes(b.Exports() + "/keep.ini", "[General]\r\nINI=Ka7Control\r\n[DATA]\r\nVERSION=11\r\n");
  ASSERT_TRUE(StartReceiver("receive-settings", {"yes"}));
  SendRaw(RawMessage(0, {}));
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(got.value("ended"), "yes");
  EXPECT_EQ(got.value("completed"), "0");
  EXPECT_EQ(got.value("status").toStdString(), "The sender 10.77.43.1 sent no files. Nothing was received.");
  EXPECT_EQ(Files(b.Exports()), QStringList{"keep.ini"});
}

TEST_F(TwoInstallations, KeptAndRefusedFilesAreEachShownWithTheirReason) {
  // Beside the export, an ".ini" that no export of the program is: the
  // sender's user picks both from the send list.
  WriteBytes(a.Exports() + "/notes.ini", "[Notes]\r\nA=1\r\n");
  ASSERT_TRUE(StartReceiver("receive-settings", {"yes"}));
  a.Start(sender, "send-settings", a.ResultPath("sender"), {b.address, "lab transfer", "notes"});
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  EXPECT_EQ(Result(a.ResultPath("sender")).value("completed"), "0");
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(got.value("completed"), "1");
  EXPECT_EQ(got.value("status").toStdString(),
            "Received.|lab transfer.ini: received.|notes.ini: refused. Not a settings file of this program.");
  // Before the form takes the kept file on and closes the dialog, the user
  // is told of the one not kept, with why, then of the one saved.
  // The boxes' lines as shown, broken to the box's width: compared without the breaks.
  QStringList messages = got.value("message").split('\n');
  for (QString& m : messages) m.remove('|').remove(' ');
  const qsizetype refused = messages.indexOf(
      QString("Not every file from 10.77.43.1 was kept:|notes.ini: refused. Not a settings file of this program.")
          .remove('|')
          .remove(' '));
  const qsizetype saved = messages.indexOf("Savethefile.labtransfer");
  EXPECT_GE(refused, 0) << got.value("message").toStdString();
  EXPECT_GT(saved, refused) << got.value("message").toStdString();
  EXPECT_EQ(Files(b.Exports()), QStringList{"lab transfer.ini"});
  EXPECT_EQ(FileBytes(b.Exports() + "/lab transfer.ini"), FileBytes(a.Exports() + "/lab transfer.ini"));
}

TEST_F(TwoInstallations, ARefusedLongNameIsShownWithItsWholeReason) {
  // 250 bytes once the receiver has added "_from_10.77.43.1": one more than it stores.
  const QString name = QString(230, 'w') + ".log";
  ASSERT_TRUE(StartReceiver("receive-log", {"yes"}));
  SendRaw(RawMessage(1, {{name, "log\n"}}));
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  EXPECT_EQ(Result(a.ResultPath("sender")).value("closed"), "yes");
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(got.value("completed"), "0");
  const QStringList lines = got.value("status").split('|');
  ASSERT_EQ(lines.size(), 3) << got.value("status").toStdString();
  EXPECT_EQ(lines[0].toStdString(), "The files from 10.77.43.1 were refused.");
  // The name shortened in the middle, its end and the reason whole.
  const QString reason = ": refused. The name is too long to store: 250 bytes, at most 249.";
  EXPECT_TRUE(lines[1].startsWith("wwww")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QChar(0x2026))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith("_from_10.77.43.1.log" + reason)) << lines[1].toStdString();
  EXPECT_EQ(lines[2].toStdString(), "Nothing was kept.");
  // Drawn as it is said: only broken into lines.
  EXPECT_EQ(got.value("shown").remove('|').remove(' ').toStdString(),
            got.value("status").remove('|').remove(' ').toStdString());
  EXPECT_TRUE(DataFiles(b, "*wwww*").isEmpty());
}

TEST_F(TwoInstallations, AMessageOverTheTotalBoundIsRefusedForTheTotalNotForAFile) {
  // Sixteen settings files of 4 MiB, the most one file may hold, are the
  // most a transfer may hold: a seventeenth of 4 MiB is refused for the
  // total, and no file is named as too large.
  QList<std::pair<QString, QByteArray>> files;
  QByteArray body = "[General]\r\nINI=Ka7Control\r\n";
  body.append(QByteArray(4 * 1024 * 1024 - body.size(), ';'));
  for (int i = 1; i <= 17; ++i) files.append({QStringLiteral("lab %1.ini").arg(i), body});
  ASSERT_TRUE(StartReceiver("receive-settings", {"yes"}));
  SendRaw(RawMessage(17, files));
  ASSERT_TRUE(Finish(sender, a, "sender"));
  ASSERT_TRUE(Finish(receiver, b, "receiver"));
  const auto got = Result(b.ResultPath("receiver"));
  EXPECT_EQ(got.value("completed"), "0");
  EXPECT_EQ(got.value("status").toStdString(),
            "The files from 10.77.43.1 were refused.|The files together would hold more than 64 MiB, the most one "
            "transfer may hold.|Nothing was kept.");
  EXPECT_TRUE(Files(b.Exports()).isEmpty());
  EXPECT_TRUE(QDir(b.home.path() + "/tmp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

}  // namespace
