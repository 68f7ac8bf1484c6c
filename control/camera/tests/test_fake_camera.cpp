// The client against an independent GigE Vision camera: Debian's
// arv-fake-gv-camera-0.8 in a network namespace of its own, joined by a veth
// pair to a second namespace in which this test thread runs the client.
// Both namespaces and the pair are made and removed here; nothing reaches the
// machine's interfaces. arv-tool-0.8 reads the camera beside the client.
#include <gtest/gtest.h>
#include <sched.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUdpSocket>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "GenICamFile.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "TestSupport.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"

namespace {

const QString kCameraAddress = "10.77.0.1";
const QString kHostAddress = "10.77.0.2";

struct Result {
  bool ok = false;
  QByteArray out;
  QByteArray err;
};

Result RunTool(const QString& program, const QStringList& args, int timeoutMs = 30000) {
  QProcess p;
  p.start(program, args);
  Result r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// The camera's GigE Vision bootstrap registers are not in its description;
// a real camera's description names them, so the test adds them, and gives
// the program's register names to the peer's own image-format registers.
QByteArray CompleteDescription(const QByteArray& peerXml) {
  QDomDocument doc;
  if (!doc.setContent(peerXml)) return {};
  QDomElement root = doc.documentElement();
  const auto addRegister = [&](const QString& tag, const QString& name, const QString& address,
                               const QString& access, int bit) {
    QDomElement e = doc.createElement(tag);
    e.setAttribute("Name", name);
    const auto child = [&](const QString& t, const QString& text) {
      QDomElement c = doc.createElement(t);
      c.appendChild(doc.createTextNode(text));
      e.appendChild(c);
    };
    child("Address", address);
    child("Length", "4");
    child("AccessMode", access);
    if (bit >= 0) child("Bit", QString::number(bit));
    root.appendChild(e);
  };
  addRegister("IntReg", "GevVersionMajorReg", "0x0000", "RO", -1);
  addRegister("IntReg", "GevVersionMinorReg", "0x0000", "RO", -1);
  addRegister("IntReg", "GevHeartbeatTimeoutReg", "0x0938", "RW", -1);
  addRegister("MaskedIntReg", "GevGVCPHeartbeatDisableReg", "0x0954", "RW", 31);
  addRegister("IntReg", "GevCCPReg", "0x0A00", "RW", -1);
  const QDomNodeList regs = doc.elementsByTagName("IntReg");
  const QList<QPair<QString, QString>> aliases = {{"WidthRegister", "WidthReg"},
                                                  {"HeightRegister", "HeightReg"},
                                                  {"OffsetXRegister", "OffsetXReg"},
                                                  {"OffsetYRegister", "OffsetYReg"},
                                                  {"PixelFormatRegister", "PixelFormatReg"}};
  QList<QDomElement> copies;
  for (int i = 0; i < regs.size(); ++i) {
    const QDomElement e = regs.at(i).toElement();
    for (const auto& [peerName, ownName] : aliases) {
      if (e.attribute("Name") != peerName) continue;
      QDomElement copy = e.cloneNode(true).toElement();
      copy.setAttribute("Name", ownName);
      copies << copy;
    }
  }
  if (copies.size() != aliases.size()) return {};
  for (QDomElement& c : copies) root.appendChild(c);
  return doc.toByteArray();
}

class FakeGigECamera : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    for (const char* tool : {"ip", "arv-fake-gv-camera-0.8", "arv-tool-0.8"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        GTEST_SKIP() << tool << " is not installed (Debian packages iproute2, aravis-tools, aravis-tools-cli)";
    const QString pid = QString::number(QCoreApplication::applicationPid());
    nsCamera_ = "ka7camA" + pid;
    nsHost_ = "ka7camB" + pid;
    vethCamera_ = "k7a" + pid;
    vethHost_ = "k7b" + pid;
    if (!RunTool("ip", {"netns", "add", nsCamera_}).ok) GTEST_SKIP() << "ip netns add is not permitted here";
    madeCamera_ = true;
    ASSERT_TRUE(RunTool("ip", {"netns", "add", nsHost_}).ok);
    madeHost_ = true;
    const QList<QStringList> steps = {
        {"-n", nsCamera_, "link", "add", vethCamera_, "type", "veth", "peer", "name", vethHost_, "netns", nsHost_},
        {"-n", nsCamera_, "addr", "add", kCameraAddress + "/24", "brd", "+", "dev", vethCamera_},
        {"-n", nsHost_, "addr", "add", kHostAddress + "/24", "brd", "+", "dev", vethHost_},
        {"-n", nsCamera_, "link", "set", "lo", "up"},
        {"-n", nsHost_, "link", "set", "lo", "up"},
        {"-n", nsCamera_, "link", "set", vethCamera_, "up"},
        {"-n", nsHost_, "link", "set", vethHost_, "up"},
    };
    for (const QStringList& step : steps) ASSERT_TRUE(RunTool("ip", step).ok) << step.join(' ').toStdString();

    fake_.setProcessChannelMode(QProcess::MergedChannels);
    fake_.start("ip", {"netns", "exec", nsCamera_, "arv-fake-gv-camera-0.8", "-i", vethCamera_});
    ASSERT_TRUE(fake_.waitForStarted(10000));

    // This thread, and the socket and heartbeat threads it starts, live in the host namespace.
    ownNamespace_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(ownNamespace_, 0);
    const int host = ::open(("/run/netns/" + nsHost_).toUtf8().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(host, 0);
    const int rc = ::setns(host, CLONE_NEWNET);
    ::close(host);
    ASSERT_EQ(rc, 0) << "setns failed";
    entered_ = true;

    SetDefaultSettings();
    g_appConfig.logLevel = 2;
    UdpSocket::SetInterfaceSource([] {
      NetworkInterfaceEntry e;
      e.address = kHostAddress;
      e.mask = "255.255.255.0";
      e.broadcast = "10.77.0.255";
      return QList<NetworkInterfaceEntry>{e};
    });
    RemoveDescriptions();
  }

  void TearDown() override {
    GigECamApi::_is_camera_open = false;
    GigECamApi::Sys_Terminate();
    NoDiscoveryInterfaces();
    RemoveDescriptions();
    if (entered_) {
      EXPECT_EQ(::setns(ownNamespace_, CLONE_NEWNET), 0);
    }
    if (ownNamespace_ >= 0) ::close(ownNamespace_);
    if (fake_.state() != QProcess::NotRunning) {
      fake_.kill();
      fake_.waitForFinished(5000);
    }
    if (madeHost_) RunTool("ip", {"netns", "del", nsHost_});
    if (madeCamera_) RunTool("ip", {"netns", "del", nsCamera_});
  }

  static void RemoveDescriptions() {
    QDir folder(GetDataFolder2());
    for (const QString& name : folder.entryList({"*.xml"}, QDir::Files)) folder.remove(name);
  }

  // arv-tool-0.8 run beside the client, in the host namespace.
  QString ArvTool(const QStringList& args) {
    const Result r = RunTool("ip", QStringList{"netns", "exec", nsHost_, "arv-tool-0.8", "-a", kCameraAddress} + args, 60000);
    EXPECT_TRUE(r.ok) << r.err.toStdString();
    return QString::fromUtf8(r.out);
  }

  // Discovery as the front end repeats it while the camera starts up.
  int FindCameras() {
    quint8 count = 0;
    for (int i = 0; i < 50 && count == 0; ++i) EXPECT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
    return count;
  }

  // One GVCP exchange from a socket of the test: another application on the host.
  bool Foreign(const std::vector<uint8_t>& request, QByteArray* answer = nullptr) {
    const QByteArray datagram(reinterpret_cast<const char*>(request.data()), request.size());
    foreign_.writeDatagram(datagram, QHostAddress(kCameraAddress), gvcp::kPort);
    if (!foreign_.waitForReadyRead(500)) return false;
    QByteArray in(foreign_.pendingDatagramSize(), '\0');
    foreign_.readDatagram(in.data(), in.size());
    if (answer) *answer = in;
    return true;
  }

  bool ForeignTakesControl() {
    const uint8_t two[4] = {0, 0, 0, 2};
    QByteArray answer;
    return Foreign(gvcp::BuildWriteReg(++foreignId_, 0x0A00, two), &answer) && answer.size() >= 8 &&
           answer[0] == 0 && answer[1] == 0;
  }
  void ForeignReleasesControl() {
    const uint8_t zero[4] = {0, 0, 0, 0};
    Foreign(gvcp::BuildWriteReg(++foreignId_, 0x0A00, zero));
  }

  // The description seeded where the client looks for it: the name the
  // camera's first URL register gives, the content arv-tool prints, completed.
  void SeedDescription() {
    QByteArray answer;
    ASSERT_TRUE(Foreign(gvcp::BuildReadMem(++foreignId_, 0x200, 512), &answer));
    ASSERT_GT(answer.size(), 12);
    genicam::DescriptionLocation location;
    ASSERT_TRUE(genicam::ParseDescriptionLocation(
        genicam::UrlRegisterText(reinterpret_cast<const uint8_t*>(answer.constData()) + 12, answer.size() - 12),
        location));
    const QByteArray xml = CompleteDescription(ArvTool({"genicam"}).toUtf8());
    ASSERT_FALSE(xml.isEmpty());
    QFile file(GetDataFolder2() + "/" + QString::fromStdString(genicam::StoredDescriptionName(location.fileName)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
  }

  QString nsCamera_, nsHost_, vethCamera_, vethHost_;
  bool madeCamera_ = false, madeHost_ = false, entered_ = false;
  int ownNamespace_ = -1;
  QProcess fake_;
  QUdpSocket foreign_;
  uint16_t foreignId_ = 100;
};

TEST_F(FakeGigECamera, FindOpenReadWriteByNameAndClose) {
  LogCapture log;
  ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
  ASSERT_EQ(FindCameras(), 1);
  CameraInfo info{};
  ASSERT_EQ(GigECamApi::Cam_GetInformation(0, &info), 0);
  EXPECT_EQ(gvcp::FieldText(info.modelName), "Fake");
  EXPECT_EQ(gvcp::FieldText(info.manufacturerName), "Aravis");
  EXPECT_EQ(QString::asprintf("%d.%d.%d.%d", info.currentIp[0], info.currentIp[1], info.currentIp[2],
                              info.currentIp[3]),
            kCameraAddress);
  EXPECT_EQ(log.Matching("UDP-Discovery camera broadcast=10.77.0.255").isEmpty(), false);

  // The camera serves its description unzipped: only archives are downloaded.
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_EQ(log.Matching("GigECamApi::DownloadGenICamFile  xml ZipUncompress error").size(), 1);
  EXPECT_TRUE(QDir(GetDataFolder2()).entryList({"*.xml"}, QDir::Files).isEmpty());

  ASSERT_NO_FATAL_FAILURE(SeedDescription());
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_FALSE(ForeignTakesControl());  // another application is refused while we hold control

  UdpSocketWithHB* channel = GigECamApi::Socket();
  quint32 width = 0, height = 0, format = 0;
  ASSERT_EQ(GigECamApi::GetCamWidth(&width), 0);
  ASSERT_EQ(GigECamApi::GetCamHeight(&height), 0);
  ASSERT_EQ(emit channel->GetRegI32("PixelFormatReg", &format, 0), 0);
  QString model;
  ASSERT_EQ(emit channel->GetRegS("DeviceModelName", &model), 0);  // a string register, by READMEM
  EXPECT_EQ(model, "Fake");
  quint8 ccp = 0;
  ASSERT_EQ(emit channel->GetRegI8("GevCCPReg", &ccp, 3), 0);
  EXPECT_EQ(ccp, 2);

  QString seen = ArvTool({"control", "R[0xa00]", "Width", "Height", "R[0x128]"});
  EXPECT_TRUE(seen.contains("R[0x00000a00] = 0x00000002")) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QString("Width = %1 ").arg(width))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QString("Height = %1 ").arg(height))) << seen.toStdString();
  EXPECT_TRUE(seen.contains(QString("R[0x00000128] = 0x%1").arg(format, 8, 16, QChar('0')))) << seen.toStdString();

  ASSERT_EQ(GigECamApi::SetCamRoi(320, 240, 0, 0), 0);
  ASSERT_EQ(GigECamApi::SetCamPixelFormat(GigECamApi::kBayerRG8), 0);
  seen = ArvTool({"control", "Width", "Height", "PixelFormat"});
  EXPECT_TRUE(seen.contains("Width = 320 ")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("Height = 240 ")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("PixelFormat = BayerRG8")) << seen.toStdString();
  ASSERT_EQ(GigECamApi::GetCamWidth(&width), 0);
  EXPECT_EQ(width, 320u);

  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  EXPECT_TRUE(ForeignTakesControl());  // released
  ForeignReleasesControl();
}

TEST_F(FakeGigECamera, HeartbeatKeepsControlAtItsInterval) {
  g_appConfig.testCamHeartbeatInterval = 300;
  g_appConfig.testCamHeartbeatDefault = 1000;
  LogCapture log;
  ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
  ASSERT_EQ(FindCameras(), 1);
  ASSERT_NO_FATAL_FAILURE(SeedDescription());
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  ASSERT_TRUE(WaitUntil([&] { return log.Matching("[[CCC]] HeartBeat send").size() >= 8; }, 10000));
  // Well past the camera's 1000 ms time-out, control is still ours.
  EXPECT_FALSE(ForeignTakesControl());

  QList<QDateTime> beats;
  for (const QString& line : log.Matching("[[CCC]] HeartBeat send"))
    beats << QDateTime::fromString(line.left(23), "yyyy-MM-dd hh:mm:ss.zzz");
  ASSERT_GE(beats.size(), 8);
  for (int i = 1; i < beats.size(); ++i) {
    const qint64 gap = beats[i - 1].msecsTo(beats[i]);
    EXPECT_GE(gap, 290) << i;
    EXPECT_LE(gap, 700) << i;
  }

  // Without beats the camera drops us after its time-out and another application may take control.
  emit GigECamApi::Socket()->SetIsHeartBeat(false);
  EXPECT_TRUE(WaitUntil([&] { return ForeignTakesControl(); }, 5000));
  ForeignReleasesControl();
  GigECamApi::CamClose(0);
  EXPECT_TRUE(WaitUntil([&] { return !log.Matching("[[CCC]] HeartBeat Loop OUT").isEmpty(); }, 3000));
}

}  // namespace
