// The client against an independent GigE Vision camera (FakeCameraPeer.h);
// arv-tool-0.8 reads the camera beside the client.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <iostream>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "FakeCameraPeer.h"
#include "NeedsTools.h"
#include "RegisterDescription.h"
#include "GenICamFile.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "TestSupport.h"
#include "UdpSocket.h"
#include "UdpSocketWithHB.h"

namespace {

const QString kCameraAddress = fakecam::kCameraAddress;

class FakeGigECamera : public ::testing::Test {
 protected:
  void SetUp() override {
    QString why;
    if (!peer_.Up(&why, cameraArgs_)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
    SetDefaultSettings();
    g_appConfig.logLevel = 2;
    // The fake camera is a process of its own: on a loaded machine its answers
    // may take longer than the real wait, which is not under test here.
    UdpSocket::SetAnswerWaitMs(1000);
    fakecam::UseHostInterfaceOnly();
    RemoveDescriptions();
  }

  void TearDown() override {
    UdpSocket::SetAnswerWaitMs(0);
    GigECamApi::_is_camera_open = false;
    GigECamApi::Sys_Terminate();
    NoDiscoveryInterfaces();
    RemoveDescriptions();
    peer_.Down();
  }

  static void RemoveDescriptions() {
    QDir folder(GetDataFolder2());
    for (const QString& name : folder.entryList({"*.xml", "*.checked"}, QDir::Files)) folder.remove(name);
  }

  QString ArvTool(const QStringList& args) {
    bool ok = false;
    const QString out = peer_.ArvTool(args, &ok);
    EXPECT_TRUE(ok) << args.join(' ').toStdString();
    return out;
  }

  // Discovery as the front end repeats it while the camera starts up.
  int FindCameras() {
    quint8 count = 0;
    for (int i = 0; i < 50 && count == 0; ++i) EXPECT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
    return count;
  }

  bool ForeignTakesControl() { return peer_.ForeignTakesControl(); }
  void ForeignReleasesControl() { peer_.ForeignReleasesControl(); }
  void SeedDescription() {
    QString why;
    ASSERT_TRUE(peer_.SeedDescription(GetDataFolder2(), &why)) << why.toStdString();
  }

  fakecam::Peer peer_;
  // What the camera is started with.
  QStringList cameraArgs_;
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

  // Another application holds control: the open says so.
  ASSERT_NO_FATAL_FAILURE(SeedDescription());
  ASSERT_TRUE(ForeignTakesControl());
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoControlAccess);
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  ForeignReleasesControl();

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

// The camera as it ships, on a veth pair whose addresses have no network
// broadcast address: it answers discovery on the limited broadcast only, and
// its own description (plain XML) names none of the GigE Vision registers.
// It is found, its description is stored as served, and it is opened under
// control privilege at the bootstrap address.
class FakeGigECameraAsItShips : public FakeGigECamera {
 protected:
  void SetUp() override {
    peer_.SetAsItShips(true);
    FakeGigECamera::SetUp();
  }
};

TEST_F(FakeGigECameraAsItShips, IsFoundOpenedAndItsDescriptionKept) {
  LogCapture log;
  ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
  ASSERT_EQ(FindCameras(), 1);
  EXPECT_FALSE(log.Matching("UDP-Discovery camera broadcast=255.255.255.255 from 10.77.0.2").isEmpty());
  CameraInfo info{};
  ASSERT_EQ(GigECamApi::Cam_GetInformation(0, &info), 0);
  EXPECT_EQ(gvcp::FieldText(info.modelName), "Fake");

  GigECamApi::SetDescriptionFromCamera(true);
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_TRUE(GigECamApi::_is_camera_open);
  const QStringList stored = QDir(GetDataFolder2()).entryList({"*.xml"}, QDir::Files);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(GigECamApi::DescriptionPath(), GetDataFolder2() + "/" + stored[0]);
  QFile description(GigECamApi::DescriptionPath());
  ASSERT_TRUE(description.open(QIODevice::ReadOnly));
  // arv-tool prints the description with a line end of its own.
  const QByteArray served = ArvTool({"genicam"}).toUtf8();
  const QByteArray kept = description.readAll();
  EXPECT_EQ(kept.trimmed(), served.trimmed()) << "the camera's own description, as served: " << kept.size()
                                              << " bytes kept, " << served.size() << " served";
  EXPECT_FALSE(log.Matching("[[CCC]] GigECamApi::ParseXml  at their bootstrap addresses: ").isEmpty());
  EXPECT_FALSE(ForeignTakesControl()) << "another application is refused while we hold control";

  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  EXPECT_TRUE(ForeignTakesControl()) << "released";
  ForeignReleasesControl();
}

// The camera serving a description of 16 MB of flat empty elements (a ZIP
// archive of some 16 KB): refused as a description the program cannot use,
// nothing kept, and the camera not taken.
class FakeGigECameraServingAFlatDescription : public FakeGigECamera {
 protected:
  void SetUp() override {
    peer_.SetAsItShips(true);
    QString why;
    ASSERT_TRUE(fakecam::WriteFlatArchive(archive_.filePath("flat.zip"), &why)) << why.toStdString();
    cameraArgs_ = {"-g", archive_.filePath("flat.zip")};
    FakeGigECamera::SetUp();
  }
  QTemporaryDir archive_;
};

TEST_F(FakeGigECameraServingAFlatDescription, ItsDescriptionIsRefusedAndNotKept) {
  ASSERT_LT(QFileInfo(archive_.filePath("flat.zip")).size(), 0x7FFF);
  LogCapture log;
  ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
  ASSERT_EQ(FindCameras(), 1);
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  EXPECT_TRUE(GigECamApi::DescriptionPath().isEmpty());
  EXPECT_TRUE(QDir(GetDataFolder2()).entryList({"*.xml"}, QDir::Files).isEmpty()) << "the description was kept";
  EXPECT_EQ(log.Matching("xml is not a description: more than 300000 elements").size(), 1);
  EXPECT_TRUE(ForeignTakesControl()) << "the camera was taken";
  ForeignReleasesControl();
}

// The camera serving a description padded out to some 7 MB with a million
// attributes, comments or processing instructions (a ZIP archive of some
// 20 KB), otherwise one the program can use: refused at a glance by what it
// holds, with memory a small part of what a document of it took, nothing
// kept, and the camera not taken.
class FakeGigECameraServingAPaddedDescription : public FakeGigECamera,
                                                public ::testing::WithParamInterface<fakecam::Padding> {
 protected:
  void SetUp() override {
    peer_.SetAsItShips(true);
    QString why;
    const QByteArray xml = fakecam::PaddedDescription(GetParam(), 7'200'000);
    ASSERT_TRUE(ReadDescription(fakecam::PaddedDescription(GetParam(), 0), nullptr, &why))
        << "unpadded, the description is one the program uses: " << why.toStdString();
    ASSERT_TRUE(fakecam::WriteArchive(archive_.filePath("padded.zip"), xml, &why)) << why.toStdString();
    ASSERT_LT(QFileInfo(archive_.filePath("padded.zip")).size(), 0x7FFF) << "a location gives 32 767 bytes at most";
    cameraArgs_ = {"-g", archive_.filePath("padded.zip")};
    FakeGigECamera::SetUp();
  }
  QTemporaryDir archive_;
};

TEST_P(FakeGigECameraServingAPaddedDescription, IsRefusedByWhatItHoldsAndNotKept) {
  const char* const reasons[] = {"more than 300000 attributes", "more than 50000 comments",
                                 "more than 100 processing instructions"};
  LogCapture log;
  ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
  ASSERT_EQ(FindCameras(), 1);
  fakecam::PeakMemory peak;
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  const qint64 ms = took.elapsed();
  const qint64 growth = peak.Growth();
  std::cout << "[ padded  ] refused in " << ms << " ms, peak " << growth / 1024 << " KiB above the start"
            << std::endl;
  EXPECT_EQ(log.Matching(QStringLiteral("xml is not a description: ") + reasons[int(GetParam())]).size(), 1);
  if (growth >= 0) {
    EXPECT_LT(growth, 64 << 20) << "a document of it took 0.5 to 1.2 GB";
  }
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  EXPECT_TRUE(GigECamApi::DescriptionPath().isEmpty());
  EXPECT_TRUE(QDir(GetDataFolder2()).entryList({"*.xml", "*.checked"}, QDir::Files).isEmpty())
      << "the description was kept";
  EXPECT_TRUE(ForeignTakesControl()) << "the camera was taken";
  ForeignReleasesControl();
}

INSTANTIATE_TEST_SUITE_P(Paddings, FakeGigECameraServingAPaddedDescription,
                         ::testing::Values(fakecam::Padding::Attributes, fakecam::Padding::Comments,
                                           fakecam::Padding::Instructions),
                         [](const auto& info) { return fakecam::PaddingName(info.param); });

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

// A camera that never answers is said by each test on it, which fails under
// CI (a run there must not pass by skipping what it did not test) and skips
// without; a process that runs two such tests, of either fixture, ends.
TEST(FakeCameraHarness, ACameraThatNeverAnswersFailsEachTestUnderCiAndSaysWhy) {
  QString why;
  if (!fakecam::MachineAllowsPeer(&why)) KA7_SKIP_FOR_WANT_OF(true, why.toStdString());
  const QString faults = fakecam::SilentCameraFaults(
      "FakeGigECamera.FindOpenReadWriteByNameAndClose:FakeCameraStream.ParametersAreSetByName", 2);
  EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
}

}  // namespace
