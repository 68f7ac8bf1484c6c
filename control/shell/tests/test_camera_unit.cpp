// The camera control unit and the control program as two processes: the test
// is the unit, listening where the program sends ("Qm88Server") and sending
// to the program's listener ("Ka7Server"), one message per connection, both
// in the private runtime folder. Also the wire format and the status list
// without a process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "CameraUnitClient.h"
#include "CameraUnitLink.h"
#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "LogsOfTheHome.h"
#include "NeedsTools.h"

#include <functional>

namespace {

// Builds a request as the unit would send it: From 1, then the request number, both big-endian, so
// Request(3, 5, true) gives 00 01 00 03 00 05. The separate withData flag lets a test send a data
// field of 0, which differs on the wire from leaving the field out.
QByteArray Request(qint16 reqId, qint16 data = 0, bool withData = false, const QVariantList& list = {}) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The encoding of a QVariant depends on the stream version, so the writer here and the readers
  // below have to name the same one.
  out.setVersion(QDataStream::Qt_5_2);
  out << qint16(1) << reqId;
  if (withData) out << data;
  if (!list.isEmpty()) out << list;
  return bytes;
}

// A request 7 whose value list is written by hand: `body` follows the header.
QByteArray RawListRequest(const QByteArray& body) { return QByteArray::fromHex("00010007") + body; }

// `depth` lists, each holding the next; the innermost holds the number 1.
QByteArray NestedLists(int depth) {
  // The outermost list is a bare count, because the message field is a list and not a QVariant.
  // Each inner one needs the QVariant header first: type 9 (a list), a null flag, then the count
  // 1. The closing bytes are type 2 (an int), a null flag and the value 1. The result takes 4 + 9
  // * depth bytes, so 148 for a depth of 16.
  QByteArray bytes;
  for (int i = 0; i < depth; ++i) bytes += QByteArray::fromHex(i == 0 ? "00000001" : "000000090000000001");
  return bytes + QByteArray::fromHex("000000020000000001");
}

// Takes its bytes by value because QDataStream wants a pointer to a non-const array. The log line
// that read() fills in is dropped; tests that judge it call read() themselves.
CameraUnitMessage Parse(QByteArray bytes) {
  QDataStream in(&bytes, QIODevice::ReadOnly);
  in.setVersion(QDataStream::Qt_5_2);
  CameraUnitMessage m;
  QString line;
  m.read(in, &line);
  return m;
}

// The unit's server listens from SetUp on, before a test calls StartProgram, so the program's
// first connection finds somebody there. The program's own listener appears some time later, hence
// WaitForListener before the first request.
class CameraUnitProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    run_ = home_.path() + "/run";
    QDir().mkpath(run_);
    // Sets owner-only access explicitly, as mkpath leaves the mode to the umask and this folder
    // becomes the program's XDG_RUNTIME_DIR, which Qt expects to be closed to others.
    QFile::setPermissions(run_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The process number and the last six characters of the temporary folder's name keep the
    // socket names of test runs side by side apart. The program gets the same prefix through
    // KA7_IPC_PREFIX; if the two differed, neither side would find the other.
    prefix_ = "ka7unit_" + QString::number(QCoreApplication::applicationPid()) + "_" +
              QFileInfo(home_.path()).fileName().right(6) + "_";
    // Has to come before listen(), which applies the option when it creates the socket.
    unit_.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(unit_.listen(run_ + "/" + prefix_ + "Qm88Server")) << unit_.errorString().toStdString();
  }
  void TearDown() override {
    // processId() is 0 when nothing runs, and kill(0, ...) would signal the test's own process
    // group, so the state is checked first. SIGTERM gives the program 15 seconds to end by itself
    // before it is killed.
    if (program_.state() != QProcess::NotRunning) {
      ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
      if (!program_.waitForFinished(15000)) {
        program_.kill();
        program_.waitForFinished(5000);
      }
    }
  }

  void StartProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display is needed, and the settings below move home, data, configuration and runtime
    // folders into the temporary one, so the run neither reads nor changes the files of whoever
    // runs the tests.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home_.path());
    env.insert("XDG_DATA_HOME", home_.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", run_);
    env.insert("KA7_IPC_PREFIX", prefix_);
    program_.setProcessEnvironment(env);
    program_.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    program_.setArguments({"/Qm88", "/HIDE"});
    program_.start();
    // This tells that the process runs, not that it listens yet. A failed ASSERT here leaves just
    // this helper; the test's next wait then fails in turn.
    ASSERT_TRUE(program_.waitForStarted(10000));
  }

  // The next message the program sends to the unit (bounded wait).
  bool NextMessage(CameraUnitMessage* message, int ms = 20000) {
    // One timer covers both the wait for a connection and the reading, so ms bounds them together.
    // The waits go in slices of 50 ms because no event loop runs in the test.
    QElapsedTimer t;
    t.start();
    while (!unit_.hasPendingConnections()) {
      if (t.elapsed() > ms) return false;
      unit_.waitForNewConnection(50);
    }
    QLocalSocket* s = unit_.nextPendingConnection();
    QByteArray bytes;
    // The message has no length field; the sender closing the connection marks its end. Stopping
    // at the first bytes that arrive could cut a long value list short.
    while (s->state() == QLocalSocket::ConnectedState && t.elapsed() <= ms) {
      s->waitForReadyRead(50);
      bytes += s->readAll();
    }
    // Bytes may still be buffered once the state has changed to disconnected.
    bytes += s->readAll();
    delete s;
    *message = Parse(bytes);
    // A connection that closes without sending a byte counts as no message, even though *message
    // has been overwritten by then.
    return !bytes.isEmpty();
  }
  // The program's answer to a request of ours; requests it sends meanwhile are skipped.
  bool Answer(const QByteArray& request, CameraUnitMessage* answer) {
    // The request goes out on a connection of its own, and the answer comes back as a new
    // connection to unit_, not on this socket.
    QLocalSocket s;
    s.connectToServer(run_ + "/" + prefix_ + "Ka7Server");
    if (!s.waitForConnected(5000)) return false;
    s.write(request);
    s.waitForBytesWritten(5000);
    // Closing ends the message for the receiver, so it must precede the wait for the answer.
    s.disconnectFromServer();
    for (int i = 0; i < 20; ++i) {
      if (!NextMessage(answer)) return false;
      // From is 2 in the program's answers and 1 in its requests. Up to 20 messages are looked
      // through, each with NextMessage's own time limit.
      if (answer->From == 2) return true;
    }
    return false;
  }
  bool WaitForListener() {
    QElapsedTimer t;
    t.start();
    // Looks for the socket's file instead of connecting, since a trial connection would reach the
    // program as a connection without a request.
    while (!QFileInfo::exists(run_ + "/" + prefix_ + "Ka7Server")) {
      if (t.elapsed() > 20000) return false;
      QThread::msleep(20);
    }
    return true;
  }
  QString LogText() const { return ProgramLogsIn(home_.path() + "/data/Orvel/Ka7 Control"); }

  // Members are destroyed in reverse order: the process first, then the server, and the folder
  // that holds their sockets last.
  QTemporaryDir home_;
  QString run_, prefix_;
  QLocalServer unit_;
  QProcess program_;
};

TEST_F(CameraUnitProcess, RequestsAndAnswersBothWaysAndTheEnd) {
  StartProgram();
  CameraUnitMessage start;
  ASSERT_TRUE(NextMessage(&start)) << "the program announces its start";
  // Where the PC has a network to search, the boot's notice comes first.
  if (start.ReqId == 8 && start.Data == 1) {
    ASSERT_TRUE(NextMessage(&start));
  }
  EXPECT_EQ(start.From, 1);
  EXPECT_EQ(start.ReqId, 1);
  ASSERT_TRUE(WaitForListener());
  const QFileInfo socket(run_ + "/" + prefix_ + "Ka7Server");
  // On Linux, connecting to a local socket needs write permission on its file, so these bits
  // decide who can reach the program.
  EXPECT_FALSE(socket.permission(QFileDevice::WriteOther)) << "the listener is the user's only";
  EXPECT_FALSE(socket.permission(QFileDevice::WriteGroup));

  struct Case {
    const char* name;
    QByteArray request;
    // The expected answer codes: 1 for done, 16 for refused, 32 for not possible now. The answer
    // repeats the number of the request it belongs to.
    qint16 reqId, rspId;
  } cases[] = {
      {"an unknown language applies English and is refused", Request(3, 5, true), 3, 16},
      {"the nosepiece without a microscope is not possible now", Request(9, 4, true), 9, 32},
      {"a position out of range is refused", Request(9, 7, true), 9, 16},
      {"the unit's own request number is refused", Request(7, 0, false, {QVariant(1)}), 7, 16},
      {"nothing to do", Request(4), 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraUnitMessage answer;
    ASSERT_TRUE(Answer(c.request, &answer));
    EXPECT_EQ(answer.ReqId, c.reqId);
    EXPECT_EQ(answer.RspId, c.rspId);
  }
  CameraUnitMessage meta;
  ASSERT_TRUE(Answer(Request(6), &meta));
  EXPECT_EQ(meta.RspId, 1);
  EXPECT_GT(meta.MicData.size(), 20) << "the metadata as a value list, with no microscope too";
  // The log is written by another process and may lag behind the answer, so the text is polled for
  // up to 10 seconds instead of being read once.
  const auto logged = [this](const QString& text) {
    QElapsedTimer t;
    t.start();
    while (!LogText().contains(text)) {
      if (t.elapsed() > 10000) return false;
      QThread::msleep(20);
    }
    return true;
  };
  EXPECT_TRUE(logged("[[Qm88-Server]] Send To Qm88. From[2], ReqId[6], RspId[1], MicData[true]"));
  EXPECT_TRUE(logged("[[Qm88-Server]] Request From Qm88. From[1], ReqId[9], Data[4]"));

  // 65535 is answered, then the program ends.
  CameraUnitMessage end;
  // As a qint16, -1 is written as FF FF, the same two bytes as 65535. It has to be the last
  // request, because the program ends after answering it.
  ASSERT_TRUE(Answer(Request(-1), &end));
  EXPECT_EQ(end.RspId, 1);
  ASSERT_TRUE(program_.waitForFinished(20000));
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(run_ + "/" + prefix_ + "Ka7Server")) << "the listener goes with the program";
}

TEST_F(CameraUnitProcess, AnotherUsersRequestIsNotServed) {
  if (::geteuid() != 0) KA7_SKIP_FOR_WANT_OF(true, "needs root to act as another user");
  const QString setpriv = QStandardPaths::findExecutable("setpriv", {"/usr/bin", "/bin"});
  // The system's own interpreter: another user cannot reach one under /root.
  const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
  if (setpriv.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "no setpriv program (util-linux) in /usr/bin");
  if (python.isEmpty()) KA7_SKIP_FOR_WANT_OF(true, "no python3 in /usr/bin");
  StartProgram();
  CameraUnitMessage start;
  ASSERT_TRUE(NextMessage(&start));
  ASSERT_TRUE(WaitForListener());
  // The folder is the user's: another user cannot even reach the listener.
  QFile::setPermissions(run_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ExeOther | QFileDevice::ReadOther);
  // Sends the same four bytes as Request(4), which the program answers with 1 when it comes from
  // its own user. Silence afterwards is therefore telling. The script prints "sent" or "refused",
  // so a failed connection is told from a script that did not run.
  const QString script =
      "import socket,struct,sys\n"
      "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM)\n"
      "try:\n"
      "  s.connect(sys.argv[1]); s.sendall(struct.pack('>hh',1,4)); s.close(); print('sent')\n"
      "except OSError as e:\n"
      "  print('refused', e.errno)\n";
  // Clearing the supplementary groups keeps the child from holding on to root's group rights, and
  // -I makes Python ignore environment variables and the user's own modules.
  QProcess foreign;
  foreign.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-I", "-c", script,
                          run_ + "/" + prefix_ + "Ka7Server"});
  ASSERT_TRUE(foreign.waitForFinished(15000));
  const QString said = QString::fromUtf8(foreign.readAllStandardOutput()).trimmed();
  EXPECT_TRUE(said.startsWith("refused")) << said.toStdString() << " / "
                                         << foreign.readAllStandardError().toStdString();
  // No answer went out for it, and nothing of it was taken as a request.
  CameraUnitMessage none;
  // The wait is short because a pass means sitting it out in full.
  EXPECT_FALSE(NextMessage(&none, 1500));
  EXPECT_FALSE(LogText().contains("ReqId[4]"));
}

}  // namespace

// Well-formed cases come from Request(); the damaged ones are written byte by byte, as a proper
// encoder would not produce them. A refused list leaves From and ReqId as read and MicData empty,
// and the message is still logged.
TEST(CameraUnitWire, ReadingFollowsTheFieldsEachMessageCarries) {
  struct Case {
    const char* name;
    QByteArray bytes;
    qint16 from, req, rsp, data;
    // Counts the outermost values alone: sixteen lists inside each other give 1.
    int list;
    bool logged;
  } cases[] = {
      {"request 2 without data leaves no log line", Request(2), 1, 2, 0, 0, 0, false},
      {"request 3 carries its data", Request(3, 8, true), 1, 3, 0, 8, 0, true},
      {"request 7 carries a list", Request(7, 0, false, {QVariant("a"), QVariant(2)}), 1, 7, 0, 0, 2, true},
      {"a short message leaves the rest 0", QByteArray::fromHex("0001"), 1, 0, 0, 0, 0, false},
      // Qt reserves room for what a list claims: twelve bytes asked for 128 GiB.
      {"a list claiming four billion values is refused", RawListRequest(QByteArray::fromHex("fffffff0")), 1, 7, 0,
       0, 0, true},
      {"a nested list claiming more than its bytes is refused",
       RawListRequest(QByteArray::fromHex("00000001" "0000000900" "7fffffff")), 1, 7, 0, 0, 0, true},
      {"lists nested as deep as the unit's are read", RawListRequest(NestedLists(16)), 1, 7, 0, 0, 1, true},
      {"deeper nesting is refused", RawListRequest(NestedLists(5000)), 1, 7, 0, 0, 0, true},
      {"a kind of value the unit never sends is refused",
       RawListRequest(QByteArray::fromHex("00000001" "0000004300" "00000000")), 1, 7, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = c.bytes;
    QDataStream in(&bytes, QIODevice::ReadOnly);
    in.setVersion(QDataStream::Qt_5_2);
    CameraUnitMessage m;
    // Read directly instead of through Parse, because whether a log line results is part of what
    // is checked.
    QString line;
    m.read(in, &line);
    EXPECT_EQ(m.From, c.from);
    EXPECT_EQ(m.ReqId, c.req);
    EXPECT_EQ(m.RspId, c.rsp);
    EXPECT_EQ(m.Data, c.data);
    EXPECT_EQ(m.MicData.size(), c.list);
    EXPECT_EQ(!line.isEmpty(), c.logged) << line.toStdString();
  }
  CameraUnitMessage answer;
  answer.From = 2;
  answer.ReqId = 6;
  answer.RspId = 1;
  answer.MicData = {QVariant(1.5), QVariant("x")};
  const CameraUnitMessage back = Parse(answer.encodeAnswer());
  EXPECT_EQ(back.From, 2);
  EXPECT_EQ(back.RspId, 1);
  EXPECT_EQ(back.MicData, answer.MicData);
  // From is not set here, yet the encoded request starts with 00 01.
  CameraUnitMessage request;
  request.ReqId = 8;
  request.Data = 0;
  EXPECT_EQ(request.encodeRequest(), QByteArray::fromHex("00010008")) << "Data 0 is not written";
}

TEST(CameraUnitWire, StatusListRoundTripAndComparison) {
  CameraUnitStatus s;
  s.StatusLines = {"a", "b", "c", "d", "e"};
  s.iNosepieceActive = 1;
  s.iNosepieceCount = 6;
  s.iNosepiecePosition = 3;
  s.ObjectiveMagnifications = {4, 10, 20, 40, 60, 100};
  s.ObjectiveTexts = {"4x/0.1 Dry", "", "", "", "", "100x/1.45 Oil"};
  s.dZoom = 1.5;
  const QVariantList v = s.Encode();
  // Five lines, three nosepiece numbers, six magnifications, six texts and the zoom: 5 + 3 + 6 + 6
  // + 1 = 21.
  ASSERT_EQ(v.size(), 21);
  CameraUnitStatus back;
  back.Decode(v);
  EXPECT_TRUE(back.SameAs(s)) << "six positions decode to the same status";
  // Just the count changes; both objective lists still hold six entries, so count and lists
  // disagree.
  CameraUnitStatus four = s;
  four.iNosepieceCount = 4;
  CameraUnitStatus decoded;
  decoded.Decode(four.Encode());
  EXPECT_FALSE(decoded.SameAs(four)) << "another count reads other values: the next status goes out again";
  CameraUnitStatus nan = s;
  // NaN is unequal to itself, so a status holding one differs even from itself and is treated as
  // changed at each comparison.
  nan.ObjectiveMagnifications[0] = std::nan("");
  EXPECT_FALSE(nan.SameAs(nan));
  EXPECT_TRUE(CameraUnitStatus().Encode().isEmpty());
  CameraUnitStatus unchanged = s;
  unchanged.Decode({QVariant(1)});
  EXPECT_TRUE(unchanged.SameAs(s)) << "fewer than 8 values change nothing";
}

namespace {

// The body as the state model sees it: every unit mounted.
class AllUnitsView : public ActiveLinkView {
 public:
  uint64_t AccessoryMask() const override { return mask; }
  // Says yes to any version, so no expected line depends on a firmware level.
  bool FirmwareAtLeast(const QString&) const override { return true; }
  uint8_t StatusByte(int, int) const override { return 0; }
  // Sets each of the 64 bits except ACC_FERVOLUX.
  uint64_t mask = ~uint64_t(0) & ~ACC_FERVOLUX;
};

// leftJustified adds spaces but does not cut, so a text longer than n keeps its length.
// Pad("DIC:IN", 7) gains one space.
QString Pad(const QString& text, int n) { return text.leftJustified(n, QLatin1Char(' ')); }

// A motorized Ka7-E: condenser at "PH1", the eyepieces, turret 1 at "GFP"
// with its shutter open, a 60x objective, the zoom at "1.5x", the lamp on.
void SetUpBody() {
  // The state lives in globals that the cases alter, so each set-up starts from empty structures;
  // otherwise one case's change would leak into the next.
  g_iBodyModel = 0;
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
  for (int32_t& mode : g_sMetaData.iControlMode) mode = emmsMotorized;
  // Names are indexed from 0 while positions count from 1, with 0 meaning no position. iCondenser
  // = 2 below therefore picks entry 1, "PH1", and iTurret1Pos = 3 picks entry 2, "GFP".
  g_sMetaData.sPositionName[kNameCondenser][1].sName = QStringLiteral("PH1");
  g_sMetaData.sPositionName[kNameLightPath][0].sName = QStringLiteral("EYE");
  g_sMetaData.sPositionName[kNameTurret1][2].sName = QStringLiteral("GFP");
  g_sMetaData.sPositionName[kNameZoom][1].sName = QStringLiteral("1.5x");
  // The range 1 to 6 yields the nosepiece count of 6 that the test expects.
  g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
  const double magnification[6] = {4, 10, 20, 40, 60, 100};
  const double na[6] = {0.16, 0.4, 0.75, 0.95, 0.95, 1.45};
  for (int i = 0; i < 6; ++i) {
    QmcObjective& o = g_sMetaData.sObjective[i];
    o.sSeries = QStringLiteral("PLAPO");
    o.dMagnification = magnification[i];
    o.dNA = na[i];
    o.sImmersion = i == 5 ? QStringLiteral("Oil") : QStringLiteral("Dry");
  }
  // Position 5 is sObjective[4], the 60x/0.95 Dry one, hence "PLAPO60x" in the expected lines.
  g_sData.iNosepiece = 5;
  g_sData.iCondenser = 2;
  g_sData.iLightPath = 1;
  g_sData.iTurret1Pos = 3;
  g_sData.iTurret1Shutter = 1;
  g_sData.iZoom = 2;
  g_sData.iBertrandLens = 0;
  g_sData.iDICPrism = 1;
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 120;
}

TEST(CameraUnitStatusList, LinesNumbersAndObjectivesOfTheBody) {
  AllUnitsView view;
  // The view is a local of this test, registered globally, so it has to be taken out again before
  // the test returns.
  SetActiveLinkView(&view);
  struct Case {
    const char* name;
    std::function<void()> change;
    // Lines have fixed columns: the first is 14 characters, a space, then 15. A value left out
    // becomes blanks of the same width, so what follows does not shift.
    QStringList lines;
    int active, position;
    double zoom;
  } cases[] = {
      {"every unit motorized", [] {},
       {Pad("CON:PH1", 14) + " " + Pad("PATH:EYE", 15), Pad("PLAPO60x", 19) + " " + Pad("DIC:IN", 7),
        Pad("FL1:GFP OPEN", 20), "INT.MAG:1.5x " + Pad("BERTRAND:OUT", 12), Pad("LAMP:ON 120", 12) + " " + Pad("", 17)},
       1, 5, 1.5},
      {"a manual condenser is left out", [] { g_sMetaData.iControlMode[kCtlCondenser] = emmsManual; },
       {Pad("", 14) + " " + Pad("PATH:EYE", 15), Pad("PLAPO60x", 19) + " " + Pad("DIC:IN", 7),
        Pad("FL1:GFP OPEN", 20), "INT.MAG:1.5x " + Pad("BERTRAND:OUT", 12), Pad("LAMP:ON 120", 12) + " " + Pad("", 17)},
       1, 5, 1.5},
      {"no nosepiece position: no objective, no DIC word", [] { g_sData.iNosepiece = 0; },
       {Pad("CON:PH1", 14) + " " + Pad("PATH:EYE", 15), Pad("", 19) + " " + Pad("DIC:", 7), Pad("FL1:GFP OPEN", 20),
        "INT.MAG:1.5x " + Pad("BERTRAND:OUT", 12), Pad("LAMP:ON 120", 12) + " " + Pad("", 17)},
       1, 0, 1.5},
      {"values other than 0 and 1 add no word; zoom at 0 is none",
       [] {
         // A shutter at 2 gives "FL1:GFP " without OPEN, and a lamp switch at 3 gives "LAMP: 120"
         // without ON. The Bertrand lens at 1 is a known value and reads IN.
         g_sData.iTurret1Shutter = 2;
         g_sData.iBertrandLens = 1;
         g_sData.iDIALampSwitch = 3;
         g_sData.iZoom = 0;
       },
       {Pad("CON:PH1", 14) + " " + Pad("PATH:EYE", 15), Pad("PLAPO60x", 19) + " " + Pad("DIC:IN", 7),
        Pad("FL1:GFP ", 20), Pad("", 12) + " " + Pad("BERTRAND:IN", 12), Pad("LAMP: 120", 12) + " " + Pad("", 17)},
       1, 5, 0.0},
      {"the body does not allow the nosepiece", [] {
         // The mask bit together with iSet131C at 0 withdraws the nosepiece. Its active flag drops
         // to 0, while position 5 and the text lines stay as they were.
         g_sDedicated.uiDedicatedUsageMask |= uint64_t(1) << 47;
         g_sDedicated.iSet131C = 0;
       },
       {Pad("CON:PH1", 14) + " " + Pad("PATH:EYE", 15), Pad("PLAPO60x", 19) + " " + Pad("DIC:IN", 7),
        Pad("FL1:GFP OPEN", 20), "INT.MAG:1.5x " + Pad("BERTRAND:OUT", 12), Pad("LAMP:ON 120", 12) + " " + Pad("", 17)},
       0, 5, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUpBody();
    // Has to follow SetUpBody, which would otherwise wipe the case's change.
    c.change();
    // Builds from the globals and the registered view, with no client object or connection
    // involved.
    const CameraUnitStatus s = CameraUnitClient::buildStatusList();
    EXPECT_EQ(s.StatusLines, c.lines);
    EXPECT_EQ(s.iNosepieceActive, c.active);
    EXPECT_EQ(s.iNosepieceCount, 6);
    EXPECT_EQ(s.iNosepiecePosition, c.position);
    // No case touches the objective table, so these expectations are the same throughout, even
    // with no nosepiece position.
    EXPECT_EQ(s.ObjectiveMagnifications, (QList<double>{4, 10, 20, 40, 60, 100}));
    EXPECT_EQ(s.ObjectiveTexts.value(4), QStringLiteral("60x/0.95 Dry"));
    EXPECT_EQ(s.ObjectiveTexts.value(5), QStringLiteral("100x/1.45 Oil"));
    EXPECT_DOUBLE_EQ(s.dZoom, c.zoom);
    EXPECT_EQ(s.Encode().size(), 21);
  }
  SetActiveLinkView(nullptr);
  // Later tests in the same executable share these globals and should find them empty.
  g_sData = QmcData{};
  g_sMetaData = QmcMetaData{};
  g_sDedicated = QmcDedicated{};
}

}  // namespace
