// The camera API over its socket and heartbeat threads, against a scripted
// camera on a loopback address: discovery, the description's location, ZIP
// download and reuse, open under control privilege, heartbeat, close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QThread>
#include <algorithm>
#include <bit>
#include <iostream>

#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "FakeCameraPeer.h"
#include "GenICamFile.h"
#include "GigECamApi.h"
#include "GvcpProtocol.h"
#include "NeedsTools.h"
#include "RegisterDescription.h"
#include "ScriptedCamera.h"
#include "StreamReceiver.h"
#include "TestSupport.h"
#include "UdpSocketWithHB.h"

namespace {

constexpr uint32_t kFileAddress = 0x100000;
// Discovery waits this long for each further answer, so it stays short; the
// other answers come at once from the scripted camera.
constexpr int kPatientWaitMs = 400;
// How long a test asks for the scripted camera before it takes it for lost.
constexpr int kFindCameraWaitMs = 60000;

const char kDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Scripted" VendorName="Test" xmlns="http://www.genicam.org/GenApi/Version_1_0">
  <IntReg Name="GevVersionMajorReg"><Address>0x0000</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="GevVersionMinorReg"><Address>0x0000</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  <IntReg Name="GevHeartbeatTimeoutReg"><Address>0x0938</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <MaskedIntReg Name="GevGVCPHeartbeatDisableReg"><Address>0x0954</Address><Length>4</Length><AccessMode>RW</AccessMode><Bit>31</Bit></MaskedIntReg>
  <IntReg Name="GevCCPReg"><Address>0x0A00</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetXReg"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetYReg"><Address>0x10c</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="PixelFormatReg"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="IndirectReg"><pAddress>Somewhere</pAddress><Length>4</Length></IntReg>
  <IntReg><Address>0x300</Address><Length>4</Length></IntReg>
  <FloatReg Name="ExposureTimeReg"><Address>0x2000</Address><Length>4</Length><AccessMode>RW</AccessMode></FloatReg>
  <FloatReg Name="GainReg"><Address>0x3000</Address><Length>4</Length><AccessMode>RW</AccessMode></FloatReg>
  <IntReg Name="GainAutoReg"><pAddress>GainAutoAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <StringReg Name="DeviceFirmwareVersionReg"><Address>0x1000</Address><Length>32</Length><AccessMode>RO</AccessMode></StringReg>
</RegisterDescription>
)";

// What the program needs of a camera besides the GigE Vision registers: its
// image size and region, pixel format, and acquisition start and stop.
const char kImageFeatures[] = R"(
  <IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="HeightReg"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetXReg"><Address>0x108</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="OffsetYReg"><Address>0x10c</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="PixelFormatReg"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
  <IntReg Name="AcquisitionStartReg"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
  <IntReg Name="AcquisitionStopReg"><Address>0x144</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
)";

// The description with a comment of poorly compressible text, so that the
// archive takes several 512-byte pieces.
QByteArray Description() {
  // With the acquisition registers a camera needs for its live picture.
  QByteArray text = QByteArray(kDescription)
                        .replace("</RegisterDescription>",
                                 "  <IntReg Name=\"AcquisitionStartReg\"><Address>0x124</Address><Length>4</Length>"
                                 "<AccessMode>WO</AccessMode></IntReg>\n"
                                 "  <IntReg Name=\"AcquisitionStopReg\"><Address>0x144</Address><Length>4</Length>"
                                 "<AccessMode>WO</AccessMode></IntReg>\n</RegisterDescription>");
  text += "<!-- ";
  uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    text += "abcdefghijklmnopqrstuvwxyz0123456789"[(x >> 16) % 36];
  }
  text += " -->\n";
  return text;
}

class CameraApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    UdpSocket::SetAnswerWaitMs(kPatientWaitMs);
    g_appConfig.logLevel = 2;
    g_appConfig.testCamHeartbeatInterval = 100;
    g_appConfig.testCamHeartbeatDefault = 3000;
    ASSERT_TRUE(camera_.ok()) << "cannot bind " << camera_.address() << ":3956";
    const QString address = QString::fromStdString(camera_.address());
    UdpSocket::SetInterfaceSource([address] {
      NetworkInterfaceEntry e;
      e.address = address;
      e.mask = "255.0.0.0";
      e.broadcast = address;  // the scripted camera listens on its own address only
      return QList<NetworkInterfaceEntry>{e};
    });
    zip_ = MakeZipArchive(Description(), "scripted.xml");
    camera_.SetBytes(kFileAddress, {zip_.begin(), zip_.end()});
    SetUrl(0x200, "Local:scripted.zip;100000;" + QByteArray::number(zip_.size(), 16));
    camera_.SetWord(0x0000, 0x00010002);  // GigE Vision 1.2
    camera_.SetWord(0x100, 1280);
    camera_.SetWord(0x104, 960);
    camera_.SetWord(0x128, GigECamApi::kBayerRG8);
    camera_.SetString(0x1000, "1.23b (build 7)", 32);
    RemoveDescriptions();
  }

  void TearDown() override {
    GigECamApi::_is_camera_open = false;
    GigECamApi::Sys_Terminate();
    UdpSocket::SetAnswerWaitMs(0);
    NoDiscoveryInterfaces();
    RemoveDescriptions();
  }

  void SetUrl(uint32_t address, const QByteArray& text) {
    camera_.SetString(address, text.toStdString(), 512);
  }

  static void RemoveDescriptions() {
    QDir folder(GetDataFolder2());
    for (const QString& name : folder.entryList({"*.xml", "*.checked"}, QDir::Files)) folder.remove(name);
  }

  size_t FileReads() const {
    return camera_.CountRequests(
        [](const SeenRequest& r) { return r.command == gvcp::READMEM_CMD && r.address >= kFileAddress; });
  }
  size_t Writes(uint32_t address) const {
    return camera_.CountRequests(
        [address](const SeenRequest& r) { return r.command == gvcp::WRITEREG_CMD && r.address == address; });
  }

  // Initialises and finds the one camera. Discovery takes the answers of its
  // answer window; on a loaded machine the scripted camera may answer after it,
  // so discovery is asked again until the camera is found.
  void FindCamera() {
    ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
    quint8 count = 0;
    const bool found = WaitUntil([&] { return GigECamApi::Sys_GetNumOfCameras(&count) == 0 && count != 0; },
                                 kFindCameraWaitMs);
    ASSERT_TRUE(found) << "no camera answered discovery";
    ASSERT_EQ(count, 1);
  }

  LogCapture log_;
  ScriptedCamera camera_{ProcessLoopbackAddress()};
  QByteArray zip_;
};

TEST_F(CameraApiTest, DiscoveryKeepsOnlyAnswersOf248Bytes) {
  EXPECT_EQ(GigECamApi::Sys_GetNumOfCameras(nullptr), -1);  // before initialisation
  ASSERT_EQ(GigECamApi::Sys_Initialize(), 0);
  camera_.SetDiscoveryPayloadSizes({247, 248, 249, 248});
  camera_.SetModel("Model-42");
  quint8 count = 0;
  ASSERT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
  EXPECT_EQ(count, 2);
  CameraInfo info{};
  ASSERT_EQ(GigECamApi::Cam_GetInformation(1, &info), 0);
  EXPECT_EQ(gvcp::FieldText(info.modelName), "Model-42");
  EXPECT_EQ(gvcp::FieldText(info.serialNumber), "SN0001");
  EXPECT_FLOAT_EQ(info.protocolVersion, 1.2f);
  const quint32 ip = QHostAddress(QString::fromStdString(camera_.address())).toIPv4Address();
  EXPECT_EQ(info.currentIp[0], ip >> 24);
  EXPECT_EQ(info.currentIp[3], ip & 0xFF);
  EXPECT_EQ(GigECamApi::Cam_GetInformation(2, &info), GigECamApi::kBadCameraIndex);
  EXPECT_EQ(GigECamApi::Cam_GetInformation(-1, &info), GigECamApi::kBadCameraIndex);
  EXPECT_EQ(log_.Matching("UDP-Discovery camera broadcast=" + QString::fromStdString(camera_.address())).size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::Sys_GetNumOfCameras() OUT  camera found num=2").size(), 1);

  // Discovery reaches a camera more than once (two interfaces on its
  // network here): it answers each, and is one camera.
  const QString address = QString::fromStdString(camera_.address());
  UdpSocket::SetInterfaceSource([address] {
    NetworkInterfaceEntry e;
    e.address = address;
    e.mask = "255.0.0.0";
    e.broadcast = address;
    return QList<NetworkInterfaceEntry>{e, e};
  });
  camera_.SetDiscoveryPayloadSizes({248});
  camera_.ClearRequests();
  ASSERT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
  EXPECT_EQ(camera_.CountRequests([](const SeenRequest& r) { return r.command == gvcp::DISCOVERY_CMD; }), 2u);
  EXPECT_EQ(count, 1);

  // No interfaces: nothing is sent and nothing found.
  UdpSocket::SetInterfaceSource([] { return QList<NetworkInterfaceEntry>{}; });
  camera_.ClearRequests();
  ASSERT_EQ(GigECamApi::Sys_GetNumOfCameras(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(camera_.Requests().empty());
  EXPECT_EQ(GigECamApi::Cam_GetInformation(0, &info), GigECamApi::kNoCamerasFound);
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoCamerasFound);
}

TEST_F(CameraApiTest, OpenTakesControlReadsByNameAndCloseReleases) {
  FindCamera();
  EXPECT_EQ(GigECamApi::CamOpen(1), GigECamApi::kBadCameraIndex);
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_TRUE(GigECamApi::_is_camera_open);
  EXPECT_EQ(GigECamApi::_active_cam_index, 0);
  EXPECT_EQ(camera_.Word(0x0A00), 2u);
  EXPECT_EQ(camera_.Word(0x0938), 3000u);
  EXPECT_TRUE(GigECamApi::Socket()->IsHeartBeatOn());

  // The description was downloaded once and stored with ".xml" for ".zip".
  const QString stored = GetDataFolder2() + "/scripted.xml";
  EXPECT_EQ(GigECamApi::DescriptionPath(), stored);
  QFile file(stored);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), Description());
  EXPECT_GT(FileReads(), 2u);
  EXPECT_EQ(FileReads(), size_t((zip_.size() + 511) / 512));

  quint32 width = 0, height = 0, x = 1, y = 1, format = 0;
  EXPECT_EQ(GigECamApi::GetCamWidth(&width), 0);
  EXPECT_EQ(GigECamApi::GetCamHeight(&height), 0);
  EXPECT_EQ(width, 1280u);
  EXPECT_EQ(height, 960u);
  EXPECT_EQ(GigECamApi::GetCamPixelFormat(&format), 0);
  EXPECT_EQ(format, GigECamApi::kBayerRG8);
  ASSERT_EQ(GigECamApi::SetCamRoi(640, 480, 16, 8), 0);
  EXPECT_EQ(GigECamApi::GetCamRoi(&width, &height, &x, &y), 0);
  EXPECT_EQ(std::vector<quint32>({width, height, x, y}), std::vector<quint32>({640, 480, 16, 8}));
  EXPECT_EQ(GigECamApi::SetCamPixelFormat(0x12345678), 0);  // unknown codes write RGB8
  EXPECT_EQ(camera_.Word(0x128), GigECamApi::kRGB8);
  camera_.SetWord(0x128, 0x01080001);
  EXPECT_EQ(GigECamApi::GetCamPixelFormat(&format), 0);
  EXPECT_EQ(format, 0xFFFFFFFFu);
  QString firmware;
  EXPECT_EQ(GigECamApi::GetCamFirmwareVersion(&firmware), 0);
  EXPECT_EQ(firmware, "1.23");
  float version = 0;
  EXPECT_EQ(GigECamApi::GetVersion(&version), 0);
  EXPECT_FLOAT_EQ(version, 1.2f);
  // The fixed gain registers replace the description's GainReg, and stand
  // for the GainAutoReg it names without an address.
  ASSERT_EQ(GigECamApi::SetCamGain(2.5f), 0);
  EXPECT_EQ(camera_.Word(0xd000), std::bit_cast<uint32_t>(2.5f));
  EXPECT_EQ(Writes(0xd010), 1u);
  EXPECT_EQ(Writes(0x3000), 0u);

  EXPECT_EQ(GigECamApi::CamClose(1), -1);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  EXPECT_FALSE(GigECamApi::Socket()->IsHeartBeatOn());
  EXPECT_EQ(camera_.Word(0x0A00), 0u);
  EXPECT_TRUE(WaitUntil([&] { return !log_.Matching("[[CCC]] HeartBeat Loop OUT").isEmpty(); }, 3000));

  // A second open reads the stored description and no file piece.
  camera_.ClearRequests();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(FileReads(), 0u);
  EXPECT_EQ(log_.Matching("GigECamApi::GetXml() Target File : " + stored).size(), 1);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

TEST_F(CameraApiTest, SecondUrlRegisterServesWhenTheFirstHasNoLocation) {
  SetUrl(0x200, "Web:http://example.invalid/cam.zip");
  SetUrl(0x400, "Local:scripted.zip;100000;" + QByteArray::number(zip_.size(), 16));
  FindCamera();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_TRUE(QFileInfo::exists(GetDataFolder2() + "/scripted.xml"));
  SetUrl(0x400, "Local:scripted.zip;100000");  // three parts are no location
  SetUrl(0x200, "");
  RemoveDescriptions();
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
}

// The URL may name a ZIP archive or the plain XML itself; either is stored
// as the description when it is a well-formed document, and nothing is
// stored (nor control asked for) when it is not.
TEST_F(CameraApiTest, DescriptionServedZippedOrPlain) {
  struct Case {
    const char* what;
    QByteArray name;
    QByteArray served;
    CAM_API_STATUS open;
  };
  const QByteArray plainPadded = Description() + QByteArray(3, '\0');
  const Case cases[] = {
      {"zipped", "scripted.zip", zip_, 0},
      {"plain XML", "scripted.xml", Description(), 0},
      {"plain XML padded to whole words", "scripted.xml", plainPadded, 0},
      {"plain text that is no XML", "scripted.xml", "not a description at all", GigECamApi::kNoDescription},
      {"an archive of no XML", "scripted.zip", MakeZipArchive("<unclosed", "scripted.xml"),
       GigECamApi::kNoDescription},
  };
  FindCamera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveDescriptions();
    camera_.SetBytes(kFileAddress, {c.served.begin(), c.served.end()});
    SetUrl(0x200, "Local:" + c.name + ";100000;" + QByteArray::number(c.served.size(), 16));
    camera_.ClearRequests();
    EXPECT_EQ(GigECamApi::CamOpen(0), c.open);
    QFile stored(GetDataFolder2() + "/scripted.xml");
    if (c.open == 0) {
      ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
      EXPECT_EQ(stored.readAll(), Description());
      ASSERT_EQ(GigECamApi::CamClose(0), 0);
    } else {
      EXPECT_EQ(Writes(0x0A00), 0u) << "control asked for without a usable description";
      EXPECT_FALSE(GigECamApi::_is_camera_open);
    }
  }
  // A document that is no description is not kept for later opens.
  RemoveDescriptions();
  const QByteArray junk = "not a description at all";
  camera_.SetBytes(kFileAddress, {junk.begin(), junk.end()});
  SetUrl(0x200, "Local:scripted.xml;100000;" + QByteArray::number(junk.size(), 16));
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_FALSE(QFileInfo::exists(GetDataFolder2() + "/scripted.xml"));
}

// A description need not name the GigE Vision registers: where it does not,
// they are reached at the addresses the standard fixes for every camera;
// where it does, at the address it gives.
TEST_F(CameraApiTest, GigEVisionRegistersADescriptionDoesNotNameAreAtTheirBootstrapAddresses) {
  struct Case {
    const char* what;
    QByteArray description;
    uint32_t control;  // where control is asked for
  };
  const Case cases[] = {
      {"named nowhere", "<RegisterDescription>" + QByteArray(kImageFeatures) + "</RegisterDescription>", 0x0A00},
      {"named elsewhere",
       "<RegisterDescription><IntReg Name=\"GevCCPReg\"><Address>0x0A40</Address><Length>4</Length>"
       "<AccessMode>RW</AccessMode></IntReg>" +
           QByteArray(kImageFeatures) + "</RegisterDescription>",
       0x0A40},
  };
  FindCamera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveDescriptions();
    camera_.SetBytes(kFileAddress, {c.description.begin(), c.description.end()});
    SetUrl(0x200, "Local:scripted.xml;100000;" + QByteArray::number(c.description.size(), 16));
    camera_.ClearRequests();
    ASSERT_EQ(GigECamApi::CamOpen(0), 0);
    EXPECT_EQ(camera_.Word(c.control), 2u) << "control taken";
    EXPECT_EQ(Writes(0x0938), 1u) << "heartbeat time-out written at its bootstrap address";
    EXPECT_EQ(camera_.Word(0x0938), 3000u);
    float version = 0.0f;
    ASSERT_EQ(GigECamApi::GetVersion(&version), 0);
    EXPECT_FLOAT_EQ(version, 1.2f);
    quint32 width = 0;
    ASSERT_EQ(GigECamApi::GetCamWidth(&width), 0);
    ASSERT_EQ(GigECamApi::CamClose(0), 0);
    EXPECT_EQ(camera_.Word(c.control), 0u) << "control released";
  }
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::ParseXml  at their bootstrap addresses: GevVersionMajorReg "
                          "GevVersionMinorReg GevHeartbeatTimeoutReg GevGVCPHeartbeatDisableReg GevCCPReg")
                .size(),
            1);
}

// A description of deeply nested elements (a few hundred bytes zipped) is
// refused before a document is built from it, whether the camera serves it or
// an earlier run stored it: the open fails as having no description, and
// nothing is kept for later opens to read instead of the camera.
TEST_F(CameraApiTest, DeeplyNestedDescriptionIsRefusedAndNotKept) {
  const int levels = 100000;
  QByteArray bomb = "<?xml version=\"1.0\"?>\n";
  bomb += QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
  const QByteArray zipped = MakeZipArchive(bomb, "scripted.xml");
  ASSERT_LT(zipped.size(), 2048) << "a small archive";
  const QString stored = GetDataFolder2() + "/scripted.xml";
  FindCamera();

  SCOPED_TRACE("served by the camera");
  camera_.SetBytes(kFileAddress, {zipped.begin(), zipped.end()});
  SetUrl(0x200, "Local:scripted.zip;100000;" + QByteArray::number(zipped.size(), 16));
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_TRUE(GigECamApi::DescriptionPath().isEmpty()) << "a path is reported as the description fetched";
  EXPECT_FALSE(QFileInfo::exists(stored)) << "the refused description was kept";
  EXPECT_EQ(log_.Matching("elements nested deeper than 64 levels").size(), 1);
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  EXPECT_EQ(Writes(0x0A00), 0u);

  SCOPED_TRACE("stored by an earlier run");
  {
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bomb);
  }
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_TRUE(GigECamApi::DescriptionPath().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(stored)) << "the refused copy stays for the next open";
  // The next open asks the camera again, which now serves a good description.
  camera_.SetBytes(kFileAddress, {zip_.begin(), zip_.end()});
  SetUrl(0x200, "Local:scripted.zip;100000;" + QByteArray::number(zip_.size(), 16));
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

// A description counts only when the program can use it: a flat file of
// millions of empty elements (16 KB zipped) and a description without the
// acquisition registers are refused as served, nothing is kept, and no
// control is asked for; such a copy stored by an earlier run gives way to
// the camera's own description, which then replaces it.
TEST_F(CameraApiTest, ADescriptionTheProgramCannotUseIsRefusedAndNotKept) {
  const QByteArray flat = "<RegisterDescription>" + QByteArray("<a/>").repeated(4000000) + "</RegisterDescription>";
  QByteArray noAcquisition = kDescription;
  struct Case {
    const char* what;
    QByteArray xml;
    const char* why;
  };
  const Case cases[] = {
      {"flat elements", flat, "more than 300000 elements"},
      {"no acquisition start or stop", noAcquisition, "no usable register for AcquisitionStartReg AcquisitionStopReg"},
  };
  const QString stored = GetDataFolder2() + "/scripted.xml";
  FindCamera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray zipped = MakeZipArchive(c.xml, "scripted.xml");
    ASSERT_LT(zipped.size(), 0x7FFF) << "the location's length is 16 bits";
    RemoveDescriptions();
    camera_.SetBytes(kFileAddress, {zipped.begin(), zipped.end()});
    SetUrl(0x200, "Local:scripted.zip;100000;" + QByteArray::number(zipped.size(), 16));
    camera_.ClearRequests();
    EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
    EXPECT_TRUE(GigECamApi::DescriptionPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stored)) << "the refused description was kept";
    EXPECT_EQ(log_.Matching(QStringLiteral("xml is not a description: ") + c.why).size(), 1);
    EXPECT_EQ(Writes(0x0A00), 0u) << "control asked for without a usable description";
    EXPECT_FALSE(GigECamApi::_is_camera_open);

    // The same stored by an earlier run: the camera now serves a good one.
    {
      QFile file(stored);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.xml);
    }
    camera_.SetBytes(kFileAddress, {zip_.begin(), zip_.end()});
    SetUrl(0x200, "Local:scripted.zip;100000;" + QByteArray::number(zip_.size(), 16));
    camera_.ClearRequests();
    ASSERT_EQ(GigECamApi::CamOpen(0), 0);
    EXPECT_FALSE(GigECamApi::DescriptionFromStoredCopy());
    EXPECT_EQ(FileReads(), size_t((zip_.size() + 511) / 512)) << "the camera's description read";
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Description()) << "the camera's own description replaces the copy";
    ASSERT_EQ(GigECamApi::CamClose(0), 0);
  }
}

// A stored copy of the camera's description that no longer opens the camera
// (its width is where this camera does not answer) gives way to the camera's
// own description: the front end opens the camera with that, and the camera's
// description replaces the copy.
TEST_F(CameraApiTest, AStoredCopyThatNoLongerOpensTheCameraGivesWayToItsOwn) {
  const QString stored = GetDataFolder2() + "/scripted.xml";
  {
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(Description()).replace("<Address>0x100</Address>", "<Address>0x700</Address>"));
  }
  camera_.SilentFor([](const SeenRequest& r) { return r.command == gvcp::READREG_CMD && r.address == 0x700; });
  StreamReceiver receiver;
  ASSERT_TRUE(receiver.on_camera_find());
  ASSERT_TRUE(receiver.on_camera_open(0));
  EXPECT_EQ(log_.Matching("[[CCC]] on_camera_open  stored description does not open the camera: read from the camera")
                .size(),
            1);
  EXPECT_EQ(FileReads(), size_t((zip_.size() + 511) / 512)) << "the camera's description read";
  EXPECT_EQ(receiver.roiWidth, 1280u);
  QFile file(stored);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), Description()) << "the camera's own description replaces the copy";
  ASSERT_TRUE(receiver.on_camera_close());
}

// A stored copy is read once however often the camera is opened, and a
// description is read off the opening thread, which is told of the wait.
TEST_F(CameraApiTest, ADescriptionIsReadOnceAndOffTheOpeningThread) {
  FindCamera();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_TRUE(GigECamApi::DescriptionFromStoredCopy());
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::GetXml  description read: ").size(), 1);
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::GetXml  description as read before").size(), 1);

  // A description near the element bound takes a while to read: meanwhile
  // the opening thread is free: it waits through the waiter, polling.
  const QByteArray large = QByteArray(Description())
                               .replace("</RegisterDescription>",
                                        QByteArray("<a/>").repeated(250000) + "</RegisterDescription>");
  {
    QFile file(GetDataFolder2() + "/scripted.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(large);
  }
  QList<Qt::HANDLE> waited;
  int polls = 0;
  GigECamApi::SetWaiter([&](const std::function<bool()>& done) {
    waited << QThread::currentThreadId();
    while (!done()) {
      ++polls;
      QThread::msleep(2);
    }
  });
  const CAM_API_STATUS opened = GigECamApi::CamOpen(0);
  GigECamApi::SetWaiter(nullptr);
  ASSERT_EQ(opened, 0);
  EXPECT_TRUE(GigECamApi::DescriptionFromStoredCopy());
  ASSERT_FALSE(waited.isEmpty());
  EXPECT_EQ(waited.count(QThread::currentThreadId()), waited.size()) << "waited on the opening thread";
  EXPECT_GT(polls, 0) << "the opening thread was not free while the description was read";
  EXPECT_FALSE(GigECamApi::OpenUnderWay());
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

// The user's Cancel while the description is read (from a stored copy or
// from the camera), or a wait given up (the program quits): that open fails
// as cancelled, control is not asked for, nothing is stored and a stored
// copy stays for the next open, which reads it.
TEST_F(CameraApiTest, ACancelWhileTheDescriptionIsReadEndsTheOpenAndKeepsTheCopy) {
  const QString stored = GetDataFolder2() + "/scripted.xml";
  const QByteArray large = QByteArray(Description())
                               .replace("</RegisterDescription>",
                                        QByteArray("<a/>").repeated(250000) + "</RegisterDescription>");
  struct Case {
    const char* what;
    bool storedCopy;
    bool giveUp;  // the waiter returns before the work is done
  };
  const Case cases[] = {
      {"a stored copy, Cancel", true, false},
      {"from the camera, Cancel", false, false},
      {"a stored copy, the wait given up", true, true},
  };
  FindCamera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveDescriptions();
    if (c.storedCopy) {
      QFile file(stored);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(large);
    }
    camera_.ClearRequests();
    GigECamApi::SetWaiter([&c](const std::function<bool()>& done) {
      EXPECT_TRUE(GigECamApi::OpenUnderWay());
      if (c.giveUp) return;
      GigECamApi::CancelOpen();
      while (!done()) QThread::msleep(1);
    });
    const CAM_API_STATUS opened = GigECamApi::CamOpen(0);
    GigECamApi::SetWaiter(nullptr);
    EXPECT_EQ(opened, GigECamApi::kOpenCancelled);
    EXPECT_FALSE(GigECamApi::_is_camera_open);
    EXPECT_FALSE(GigECamApi::OpenUnderWay());
    EXPECT_EQ(Writes(0x0A00), 0u) << "control asked for";
    EXPECT_EQ(QFileInfo::exists(stored), c.storedCopy) << "a cancel removed the copy or stored a description";
    if (!c.giveUp) {
      EXPECT_FALSE(QFileInfo::exists(GigECamApi::CheckedMarkerPath(stored)));
    }
  }
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::GetXml  cancelled").size(), std::size(cases));
  EXPECT_TRUE(log_.Matching("stored description refused").isEmpty());
  // A Cancel with no open at its description does not reach the next open.
  GigECamApi::CancelOpen();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_TRUE(GigECamApi::DescriptionFromStoredCopy());
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

// The user's Cancel once the camera's control is taken: while its heartbeat
// is set, or while the front end reads its region (the open and the register
// steps after it run off the opening thread, which waits meanwhile). The
// open fails as cancelled, the camera is let go (its control released, not
// open, so no heartbeat goes on) and nothing after the Cancel is asked of it.
TEST_F(CameraApiTest, ACancelOnceControlIsTakenLetsTheCameraGo) {
  const auto request = [](uint16_t command, uint32_t address) {
    return [command, address](const SeenRequest& r) { return r.command == command && r.address == address; };
  };
  struct Case {
    const char* what;
    ScriptedCamera::Pick cancelAt;   // the request during which the user cancels
    ScriptedCamera::Pick neverAsked;  // a later step of the open
    const char* letGoBy;              // the log line of the step that lets the camera go
  };
  const Case cases[] = {
      {"while the heartbeat is set", request(gvcp::READREG_CMD, 0x0954), request(gvcp::WRITEREG_CMD, 0x0938),
       "[[CCC]] GigECamApi::CamOpen  cancelled: the camera is let go"},
      {"while the front end reads the region", request(gvcp::READREG_CMD, 0x100), request(gvcp::READMEM_CMD, 0x1000),
       "[[CCC]] on_camera_open  cancelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamReceiver receiver;
    ASSERT_TRUE(receiver.on_camera_find());
    camera_.ClearRequests();
    // That answer comes late enough for the waiting thread to see its request.
    camera_.LateFor(c.cancelAt, 300);
    int polls = 0;
    GigECamApi::SetWaiter([&](const std::function<bool()>& done) {
      bool cancelled = false;
      while (!done()) {
        ++polls;
        if (!cancelled && camera_.CountRequests(c.cancelAt) > 0) {
          GigECamApi::CancelOpen();
          cancelled = true;
        }
        QThread::msleep(1);
      }
    });
    const bool opened = receiver.on_camera_open(0);
    GigECamApi::SetWaiter(nullptr);
    EXPECT_FALSE(opened);
    EXPECT_GT(polls, 0) << "the opening thread was not free while the camera was opened";
    EXPECT_EQ(receiver.openStatus, GigECamApi::kOpenCancelled);
    EXPECT_FALSE(GigECamApi::_is_camera_open);
    EXPECT_FALSE(GigECamApi::OpenUnderWay());
    EXPECT_EQ(camera_.Word(0x0A00), 0u) << "the camera's control was not released";
    EXPECT_EQ(camera_.CountRequests(c.neverAsked), 0u) << "the open went on after the Cancel";
    EXPECT_EQ(log_.Matching(c.letGoBy).size(), 1u);
  }
  // Nothing of a Cancel stays: the next open opens the camera.
  camera_.ClearRequests();
  StreamReceiver receiver;
  ASSERT_TRUE(receiver.on_camera_find());
  ASSERT_TRUE(receiver.on_camera_open(0));
  EXPECT_EQ(camera_.Word(0x0A00), 2u);
  EXPECT_EQ(receiver.firmwareVersion, "1.23");
  ASSERT_TRUE(receiver.on_camera_close());
}

// A stored copy that passed the reading is marked by its digest, atomically
// beside it: the next start takes it without the checks again; a copy that
// changed since, or whose mark is not its own, is checked again.
TEST_F(CameraApiTest, AStoredCopyThatPassedIsNotCheckedAgainUntilItChanges) {
  const QString stored = GetDataFolder2() + "/scripted.xml";
  const QString marker = GigECamApi::CheckedMarkerPath(stored);
  EXPECT_EQ(marker, stored + ".checked");
  const auto checkedBefore = [this] { return log_.Matching("(checked before)").size(); };
  const auto start = [this] {
    FindCamera();  // a new start: nothing read in this run yet
    ASSERT_EQ(GigECamApi::CamOpen(0), 0);
    ASSERT_EQ(GigECamApi::CamClose(0), 0);
  };

  start();  // fetched from the camera, stored and marked
  ASSERT_TRUE(QFileInfo::exists(marker));
  QFile mark(marker);
  ASSERT_TRUE(mark.open(QIODevice::ReadOnly));
  const QByteArray digest = QCryptographicHash::hash(Description(), QCryptographicHash::Sha256).toHex();
  EXPECT_TRUE(mark.readAll().contains(digest));
  mark.close();
  EXPECT_EQ(checkedBefore(), 0u);

  start();  // the stored copy, unchanged
  EXPECT_TRUE(GigECamApi::DescriptionFromStoredCopy());
  EXPECT_EQ(checkedBefore(), 1u);

  // Changed since (a byte of its comment): checked again, then marked anew.
  QByteArray changed = Description();
  changed[changed.size() - 8] = 'Z';
  {
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(changed);
  }
  start();
  EXPECT_EQ(checkedBefore(), 1u);
  start();
  EXPECT_EQ(checkedBefore(), 2u);

  // A mark that names another text is no answer.
  {
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ka7-description-reading-2 " + QByteArray(64, '0') + "\n");
  }
  start();
  EXPECT_EQ(checkedBefore(), 2u);
}

// Asked to read the camera, an open fetches the description again although a
// copy is stored, and a fetch that fails leaves no path to report.
TEST_F(CameraApiTest, AnOpenAskedToReadTheCameraDoesNotTakeTheStoredCopy) {
  FindCamera();
  const QString stored = GetDataFolder2() + "/scripted.xml";
  QFile stale(stored);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.write(Description().replace("Scripted", "Stale"));
  stale.close();
  GigECamApi::SetDescriptionFromCamera(true);
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(FileReads(), size_t((zip_.size() + 511) / 512));
  QFile file(stored);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), Description()) << "the stale copy was kept";
  file.close();
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
  // The request holds for one open only.
  camera_.ClearRequests();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(FileReads(), 0u);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);

  // The camera's description cannot be read: the stored copy is no answer.
  camera_.SilentFor([](const SeenRequest& r) { return r.command == gvcp::READMEM_CMD && r.address >= kFileAddress; });
  GigECamApi::SetDescriptionFromCamera(true);
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_TRUE(GigECamApi::DescriptionPath().isEmpty());
}

// A location gives the file's length as a signed 16-bit number: a file of
// more than 32 767 bytes reads as none and cannot be fetched (nothing is
// asked of the camera's memory, and the log says why); a copy of it put in
// the data folder under the camera's name is what such a camera opens with.
TEST_F(CameraApiTest, AFileLongerThanALocationCanGiveIsOnlyTakenFromTheDataFolder) {
  SetUrl(0x200, "Local:scripted.zip;100000;8000");
  FindCamera();
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_EQ(FileReads(), 0u);
  EXPECT_EQ(log_.Matching("the location gives no length of 1 to 32767 bytes: scripted.zip").size(), 1u);
  {
    QFile file(GetDataFolder2() + "/scripted.xml");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Description());
  }
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_TRUE(GigECamApi::DescriptionFromStoredCopy());
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

TEST_F(CameraApiTest, DescriptionNamesLeavingTheDataFolderAreRefused) {
  const QString outside = QDir::tempPath() + QStringLiteral("/ka7cam_%1").arg(QCoreApplication::applicationPid());
  const QByteArray names[] = {"../escaped.zip", "..", ("/" + outside + ".zip").toUtf8(), "sub/dir.zip",
                              "..\\escaped.zip"};
  ASSERT_NO_FATAL_FAILURE(FindCamera());
  for (const QByteArray& name : names) {
    SetUrl(0x200, "Local:" + name + ";100000;" + QByteArray::number(zip_.size(), 16));
    camera_.ClearRequests();
    EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription) << name.constData();
    EXPECT_EQ(FileReads(), 0u) << name.constData();
    EXPECT_FALSE(GigECamApi::_is_camera_open);
  }
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(GetDataFolder2()).absolutePath() + "/escaped.xml"));
  EXPECT_FALSE(QFileInfo::exists(outside + ".xml"));
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::GetXml  file name refused: ../escaped.zip").size(), 1);
}

TEST_F(CameraApiTest, FailingDescriptionPieceIsRetriedABoundedNumberOfTimes) {
  ASSERT_GT(zip_.size(), 512);
  camera_.SilentFor([](const SeenRequest& r) {
    return r.command == gvcp::READMEM_CMD && r.address == kFileAddress + 512;
  });
  ASSERT_NO_FATAL_FAILURE(FindCamera());
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_EQ(camera_.CountRequests([](const SeenRequest& r) { return r.address == kFileAddress + 512; }),
            size_t(GigECamApi::kPieceTries));
  EXPECT_FALSE(QFileInfo::exists(GetDataFolder2() + "/scripted.xml"));
  EXPECT_EQ(Writes(0x0A00), 0u);  // control is not taken without a description
}

TEST_F(CameraApiTest, BrokenArchiveOrEmptyStoredFileHandled) {
  // An empty stored file is removed and the description fetched again.
  QFile empty(GetDataFolder2() + "/scripted.xml");
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  FindCamera();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_GT(QFileInfo(GetDataFolder2() + "/scripted.xml").size(), 0);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);

  // An archive cut short gives no file.
  RemoveDescriptions();
  SetUrl(0x200, "Local:scripted.zip;100000;" + QByteArray::number(zip_.size() - 20, 16));
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoDescription);
  EXPECT_FALSE(QFileInfo::exists(GetDataFolder2() + "/scripted.xml"));
}

TEST_F(CameraApiTest, HeartbeatOfTypeTwoReadsVersionAndWritesGain) {
  g_appConfig.testCamHeartbeatType = 2;
  FindCamera();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  const auto versionReads = [&] {
    return camera_.CountRequests([](const SeenRequest& r) { return r.command == gvcp::READREG_CMD && r.address == 0; });
  };
  ASSERT_TRUE(WaitUntil([&] { return versionReads() >= 4 && Writes(0xd000) >= 2; }, 5000));
  EXPECT_EQ(camera_.Word(0xd000), std::bit_cast<uint32_t>(5.0f));
  EXPECT_GE(log_.Matching("[[CCC]] HeartBeat send").size(), 2);
  EXPECT_TRUE(log_.Matching("HeartBeat GetVersion error").isEmpty());

  // With the beats switched off the loop goes on but sends nothing. A beat
  // under way when they were switched off has ended once the next one is due.
  UdpSocketWithHB* socket = GigECamApi::Socket();
  emit socket->SetIsHeartBeat(false);
  const quint64 due = socket->HeartBeatsDue();
  ASSERT_TRUE(WaitUntil([&] { return socket->HeartBeatsDue() > due; }, 5000));
  camera_.ClearRequests();
  const quint64 off = socket->HeartBeatsDue();
  ASSERT_TRUE(WaitUntil([&] { return socket->HeartBeatsDue() >= off + 3; }, 5000));
  EXPECT_TRUE(camera_.Requests().empty());
  EXPECT_TRUE(log_.Matching("[[CCC]] HeartBeat Loop OUT").isEmpty());
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

TEST_F(CameraApiTest, HeartbeatTimeoutZeroDisablesTheCameraHeartbeat) {
  g_appConfig.testCamHeartbeatDefault = 0;
  FindCamera();
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(camera_.Word(0x0954), 1u);
  EXPECT_EQ(Writes(0x0938), 0u);
  EXPECT_TRUE(GigECamApi::Socket()->IsHeartBeatOn());
  quint32 disabled = 0;
  EXPECT_EQ(GigECamApi::CamGetHeartbeat(&disabled), 0);
  EXPECT_EQ(disabled, 1u);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);

  // With a time-out, a disabled camera heartbeat is enabled first.
  g_appConfig.testCamHeartbeatDefault = 2000;
  ASSERT_EQ(GigECamApi::CamOpen(0), 0);
  EXPECT_EQ(camera_.Word(0x0954), 0u);
  EXPECT_EQ(camera_.Word(0x0938), 2000u);
  ASSERT_EQ(GigECamApi::CamClose(0), 0);
}

TEST_F(CameraApiTest, RefusedControlFailsOpenWithTheStatus) {
  camera_.StatusFor([](const SeenRequest& r) { return r.command == gvcp::WRITEREG_CMD && r.address == 0x0A00; },
                    0x8006);
  FindCamera();
  EXPECT_EQ(GigECamApi::CamOpen(0), GigECamApi::kNoControlAccess);
  EXPECT_EQ(Writes(0x0A00), size_t(GigECamApi::kStepTries));
  EXPECT_FALSE(GigECamApi::_is_camera_open);
  EXPECT_EQ(log_.Matching("[[CCC]] GigECamApi::CamOpen  Error SetAccessPrivilege").size(), 1);
}

TEST(UdpSocketWithHBTest, OperationsBeforeTheSocketExistSendNothing) {
  SetDefaultSettings();
  ScriptedCamera camera(ProcessLoopbackAddress());
  ASSERT_TRUE(camera.ok());
  UdpSocketWithHB channel;
  quint8 ip[4] = {127, 0, 0, 1};
  quint32 value = 0;
  QByteArray data;
  EXPECT_FALSE(emit channel.SetIpAddress(ip));
  EXPECT_EQ(emit channel.GetReceivePort(), 0);
  EXPECT_EQ(emit channel.GetRegI32("WidthReg", &value, 0), -1);
  EXPECT_EQ(emit channel.SetRegI8("GevCCPReg", 2), -1);
  EXPECT_FALSE(emit channel.GetDeviceDiscovery(&data));
  emit channel.InitSocket();
  EXPECT_NE(emit channel.GetReceivePort(), 0);
  EXPECT_TRUE(camera.Requests().empty());
}

TEST(UdpSocketWithHBTest, HeartbeatThreadPriorityFromTheSetting) {
  EXPECT_EQ(UdpSocketWithHB::HeartBeatPriorityFor(0), QThread::IdlePriority);
  EXPECT_EQ(UdpSocketWithHB::HeartBeatPriorityFor(6), QThread::TimeCriticalPriority);
  EXPECT_EQ(UdpSocketWithHB::HeartBeatPriorityFor(7), QThread::InheritPriority);
  EXPECT_EQ(UdpSocketWithHB::HeartBeatPriorityFor(9), QThread::InheritPriority);
  EXPECT_EQ(UdpSocketWithHB::HeartBeatPriorityFor(-1), QThread::InheritPriority);
  SetDefaultSettings();
  g_appConfig.testCamHeartbeatPriority = 2;
  UdpSocketWithHB channel;
  EXPECT_EQ(channel.HeartBeatThreadPriority(), QThread::LowPriority);
}

TEST(RegisterDescriptionTest, EntriesByNodeTypeThenDocumentOrder) {
  DescribedRegisters described;
  QString why;
  ASSERT_TRUE(RegistersOfDescription(QByteArray(kDescription), &described, &why)) << why.toStdString();
  // The description's own entries come first; after them those the program adds.
  const QStringList own = {"DeviceFirmwareVersionReg", "ExposureTimeReg", "GainReg", "GevVersionMajorReg",
                           "GevVersionMinorReg", "GevHeartbeatTimeoutReg", "GevCCPReg", "WidthReg", "HeightReg",
                           "OffsetXReg", "OffsetYReg", "PixelFormatReg", "GevGVCPHeartbeatDisableReg"};
  const QList<RegisterEntry> entries = described.entries.mid(0, own.size());
  QStringList names;
  for (const RegisterEntry& e : entries) names << e.name;
  // StringReg first, then FloatReg, IntReg, MaskedIntReg; no pAddress-only and no nameless entries.
  EXPECT_EQ(names, own);
  for (const RegisterEntry& e : described.entries.mid(own.size())) {
    const bool added = described.fromStandardFeatures.contains(e.name) || described.atBootstrap.contains(e.name) ||
                       std::any_of(FixedRegisters().cbegin(), FixedRegisters().cend(),
                                   [&e](const RegisterEntry& f) { return f.name == e.name; });
    EXPECT_TRUE(added) << e.name.toStdString();
  }
  EXPECT_EQ(entries.first().kind, 0);
  EXPECT_EQ(entries.first().length, 32u);
  EXPECT_EQ(entries.first().miscellaneous >> 24, 1u);          // RO
  EXPECT_EQ(entries.last().kind, 3);
  EXPECT_EQ(entries.last().miscellaneous, (2u << 24) | (31u << 16));  // RW, Bit 31
  EXPECT_EQ(entries.last().addressText, "0x0954");

  EXPECT_EQ(AccessModeFromText("WO"), 0);
  EXPECT_EQ(AccessModeFromText(" RO "), 1);
  EXPECT_EQ(AccessModeFromText("RW"), 2);
  EXPECT_EQ(AccessModeFromText(""), 2);
  const QList<RegisterEntry>& fixed = FixedRegisters();
  ASSERT_EQ(fixed.size(), 26);
  EXPECT_EQ(fixed.first().name, "GainReg");
  EXPECT_EQ(fixed.first().addressText, "0xd000");
  EXPECT_EQ(fixed.at(24).miscellaneous >> 24, 0u);  // DeviceRegistersCheckReg write-only
  EXPECT_EQ(fixed.at(25).miscellaneous >> 24, 1u);  // DeviceRegistersValidReg read-only
}

// The entry a name ends with: later entries replace earlier ones.
const RegisterEntry* Effective(const DescribedRegisters& described, const QString& name) {
  const RegisterEntry* found = nullptr;
  for (const RegisterEntry& e : described.entries)
    if (e.name == name) found = &e;
  return found;
}

DescribedRegisters Described(const QByteArray& body) {
  DescribedRegisters described;
  QString why;
  EXPECT_TRUE(RegistersOfDescription("<RegisterDescription>" + body + "</RegisterDescription>", &described, &why))
      << why.toStdString();
  return described;
}

// A description in standard features only, as most cameras' are: the
// program's registers are found through them.
TEST(RegisterDescriptionTest, ProgramRegistersThroughStandardFeatures) {
  const DescribedRegisters d = Described(R"(
    <Integer Name="Width"><pValue>WidthRegister</pValue><Min>1</Min></Integer>
    <IntReg Name="WidthRegister"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
    <Integer Name="Height"><pValue>HeightValue</pValue></Integer>
    <Integer Name="HeightValue"><pValue>HeightRegister</pValue></Integer>
    <IntReg Name="HeightRegister"><Address>0x104</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
    <Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>17301505</Value></EnumEntry>
      <pValue>PixelFormatRegister</pValue></Enumeration>
    <IntReg Name="PixelFormatRegister"><Address>0x128</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>
    <Command Name="AcquisitionStart"><pValue>AcquisitionCommand</pValue><CommandValue>1</CommandValue></Command>
    <Command Name="AcquisitionStop"><pValue>AcquisitionCommand</pValue><CommandValue>0</CommandValue></Command>
    <IntReg Name="AcquisitionCommand"><Address>0x124</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
    <Float Name="Gain"><pValue>GainRegister</pValue></Float>
    <FloatReg Name="GainRegister"><Address>0x2000</Address><Length>4</Length><AccessMode>RW</AccessMode></FloatReg>
    <StringReg Name="DeviceFirmwareVersion"><Address>0x88</Address><Length>32</Length><AccessMode>RO</AccessMode></StringReg>
    <Command Name="DeviceRegistersCheck"><pValue>CheckRegister</pValue><CommandValue>0x2</CommandValue></Command>
    <IntReg Name="CheckRegister"><Address>0x3000</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg>
    <Boolean Name="DeviceRegistersValid"><pValue>ValidRegister</pValue><OnValue>1</OnValue></Boolean>
    <IntReg Name="ValidRegister"><Address>0x3004</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>
  )");
  struct Expected {
    const char* name;
    const char* address;
    quint8 kind;
    uint length;
    uint access;
  };
  const Expected expected[] = {
      {"WidthReg", "0x100", 2, 4, 2},          {"HeightReg", "0x104", 2, 4, 2},
      {"PixelFormatReg", "0x128", 2, 4, 2},    {"AcquisitionStartReg", "0x124", 2, 4, 0},
      {"AcquisitionStopReg", "0x124", 2, 4, 0}, {"GainReg", "0x2000", 1, 4, 2},
      {"DeviceFirmwareVersionReg", "0x88", 0, 32, 1},
      {"DeviceRegistersCheckReg", "0x3000", 2, 4, 0}, {"DeviceRegistersValidReg", "0x3004", 2, 4, 1},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const RegisterEntry* entry = Effective(d, e.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->addressText, e.address);
    EXPECT_EQ(entry->kind, e.kind);
    EXPECT_EQ(entry->length, e.length);
    EXPECT_EQ(entry->miscellaneous >> 24, e.access);
  }
  EXPECT_EQ(d.commandValues.value("AcquisitionStartReg"), 1u);
  EXPECT_EQ(d.commandValues.value("AcquisitionStopReg"), 0u) << "this camera's stop writes a 0";
  EXPECT_TRUE(d.commandValues.contains("AcquisitionStopReg"));
  EXPECT_EQ(d.commandValues.value("DeviceRegistersCheckReg"), 2u);
  EXPECT_TRUE(d.hasRegisterCheck);
  EXPECT_TRUE(d.fromStandardFeatures.contains("WidthReg"));
  // Nothing of the vendor's: no fixed register is named here.
  for (const RegisterEntry& fixed : FixedRegisters()) {
    if (fixed.name == "GainReg" || fixed.name.startsWith("DeviceRegisters")) continue;
    EXPECT_EQ(Effective(d, fixed.name), nullptr) << fixed.name.toStdString();
  }
  EXPECT_EQ(Effective(d, "GainReg")->addressText, "0x2000") << "the camera's own gain, not the vendor's";
}

// Only a value that reads and writes as the program's access does is taken;
// anything else leaves the program's name without a register.
TEST(RegisterDescriptionTest, StandardFeaturesTheProgramCannotUseAreLeftOut) {
  struct Case {
    const char* what;
    const char* body;
  };
  const Case cases[] = {
      {"through a converter",
       R"(<Float Name="Gain"><pValue>GainConverter</pValue></Float>
          <Converter Name="GainConverter"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>
            <pValue>GainRegister</pValue></Converter>
          <IntReg Name="GainRegister"><Address>0x110</Address><Length>4</Length></IntReg>)"},
      {"a float feature on an integer register",
       R"(<Float Name="Gain"><pValue>GainRegister</pValue></Float>
          <IntReg Name="GainRegister"><Address>0x110</Address><Length>4</Length></IntReg>)"},
      {"a masked register",
       R"(<Float Name="Gain"><pValue>GainRegister</pValue></Float>
          <MaskedIntReg Name="GainRegister"><Address>0x110</Address><Length>4</Length><LSB>31</LSB><MSB>16</MSB></MaskedIntReg>)"},
      {"an indexed register",
       R"(<Float Name="Gain"><pValue>GainRegister</pValue></Float>
          <FloatReg Name="GainRegister"><Address>0x110</Address><pIndex Offset="4">Selector</pIndex><Length>4</Length></FloatReg>)"},
      {"an address given by another node",
       R"(<Float Name="Gain"><pValue>GainRegister</pValue></Float>
          <FloatReg Name="GainRegister"><Address>0x110</Address><pAddress>Base</pAddress><Length>4</Length></FloatReg>)"},
      {"a 64-bit register",
       R"(<Float Name="Gain"><pValue>GainRegister</pValue></Float>
          <FloatReg Name="GainRegister"><Address>0x110</Address><Length>8</Length></FloatReg>)"},
      {"little-endian",
       R"(<Float Name="Gain"><pValue>GainRegister</pValue></Float>
          <FloatReg Name="GainRegister"><Address>0x110</Address><Length>4</Length><Endianess>LittleEndian</Endianess></FloatReg>)"},
      {"a value node that is not there",
       R"(<Float Name="Gain"><pValue>Nowhere</pValue></Float>)"},
      {"value nodes in a loop",
       R"(<Float Name="Gain"><pValue>GainA</pValue></Float>
          <Float Name="GainA"><pValue>Gain</pValue></Float>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DescribedRegisters d = Described(c.body);
    EXPECT_EQ(Effective(d, "GainReg"), nullptr);
    EXPECT_TRUE(d.fromStandardFeatures.isEmpty());
  }
  const DescribedRegisters command = Described(R"(
    <Command Name="AcquisitionStart"><pValue>AcquisitionCommand</pValue><pCommandValue>Value</pCommandValue></Command>
    <IntReg Name="AcquisitionCommand"><Address>0x124</Address><Length>4</Length></IntReg>)");
  EXPECT_EQ(Effective(command, "AcquisitionStartReg"), nullptr) << "a command without a value of its own";
}

// The description's own register comes first; the vendor's fixed registers
// only where the description names them, and then over everything else.
TEST(RegisterDescriptionTest, OwnNamesFirstAndFixedRegistersOnlyWhereNamed) {
  const DescribedRegisters named = Described(R"(
    <IntReg Name="WidthReg"><Address>0x500</Address><Length>4</Length></IntReg>
    <Integer Name="Width"><pValue>WidthRegister</pValue></Integer>
    <IntReg Name="WidthRegister"><Address>0x100</Address><Length>4</Length></IntReg>
    <Float Name="Gain"><pValue>GainRegister</pValue></Float>
    <FloatReg Name="GainRegister"><Address>0x2000</Address><Length>4</Length></FloatReg>
    <FloatReg Name="GainReg"><pAddress>GainBase</pAddress><Length>4</Length></FloatReg>
    <IntReg Name="DeviceRegistersValidReg"><pAddress>ValidBase</pAddress><Length>4</Length></IntReg>)");
  EXPECT_EQ(Effective(named, "WidthReg")->addressText, "0x500");
  EXPECT_EQ(Effective(named, "GainReg")->addressText, "0xd000") << "named: the vendor's address";
  EXPECT_EQ(Effective(named, "DeviceRegistersValidReg")->addressText, "0xa048");
  EXPECT_EQ(Effective(named, "DeviceRegistersCheckReg"), nullptr) << "not named";
  EXPECT_TRUE(named.hasRegisterCheck);
  EXPECT_FALSE(named.fromStandardFeatures.contains("WidthReg"));
  EXPECT_FALSE(named.fromStandardFeatures.contains("GainReg"));

  const DescribedRegisters bare = Described(R"(<IntReg Name="WidthReg"><Address>0x500</Address><Length>4</Length></IntReg>)");
  for (const RegisterEntry& fixed : FixedRegisters()) EXPECT_EQ(Effective(bare, fixed.name), nullptr);
  EXPECT_FALSE(bare.hasRegisterCheck);
  EXPECT_EQ(Effective(bare, "GevCCPReg")->addressText, "0xa00") << "the standard's bootstrap address";
}

// The one reading of a description's text: its bounds (size, nesting, and
// elements, generous for the tens of thousands a real one holds) and the
// features the program needs, each readable and writable as the program
// reads and writes it.
TEST(RegisterDescriptionTest, ADescriptionCountsWithinItsBoundsAndWithTheFeaturesTheProgramUses) {
  const QByteArray features = kImageFeatures;
  const auto doc = [](const QByteArray& body) { return "<RegisterDescription>" + body + "</RegisterDescription>"; };
  const auto without = [&features](const char* name) {
    QByteArray body;
    for (const QByteArray& line : features.split('\n'))
      if (!line.contains(QByteArray("\"") + name + "\"")) body += line + "\n";
    return body;
  };
  const auto with = [&features](const char* from, const char* to) { return QByteArray(features).replace(from, to); };
  const auto attributes = [](int n) {
    QByteArray a;
    for (int i = 0; i < n; ++i) a += " a" + QByteArray::number(i) + "=\"\"";
    return a;
  };
  struct Case {
    const char* what;
    QByteArray xml;
    const char* why;  // empty: usable
  };
  const Case cases[] = {
      {"the features the program uses", doc(features), ""},
      {"through standard features, with tens of thousands of further elements",
       doc(R"(<Integer Name="Width"><pValue>W</pValue></Integer>
              <IntReg Name="W"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>)" +
           without("WidthReg") + QByteArray("<Node Name=\"Spare\"><Value>1</Value></Node>").repeated(30000)),
       ""},
      {"flat elements past the bound", doc(features + QByteArray("<a/>").repeated(kMaxDescriptionElements)),
       "more than 300000 elements"},
      {"nested too deep", doc(features + QByteArray("<a>").repeated(65) + QByteArray("</a>").repeated(65)),
       "elements nested deeper than 64 levels"},
      {"larger than a description may be",
       doc(features + "<!-- " + QByteArray(int(genicam::kMaxDescriptionBytes), 'x') + " -->"), "larger than"},
      {"not well-formed", doc(features).chopped(3), "not well-formed"},
      {"no width", doc(without("WidthReg")), "no usable register for WidthReg"},
      {"no region offsets", doc(without("OffsetXReg") + "\n").replace("OffsetYReg", "OffsetYNot"),
       "no usable register for OffsetXReg OffsetYReg"},
      {"a read-only pixel format",
       doc(with("<Address>0x128</Address><Length>4</Length><AccessMode>RW",
                "<Address>0x128</Address><Length>4</Length><AccessMode>RO")),
       "no usable register for PixelFormatReg"},
      {"a read-only acquisition start",
       doc(with("<Address>0x124</Address><Length>4</Length><AccessMode>WO",
                "<Address>0x124</Address><Length>4</Length><AccessMode>RO")),
       "no usable register for AcquisitionStartReg"},
      {"no acquisition stop", doc(without("AcquisitionStopReg")), "no usable register for AcquisitionStopReg"},
      {"a control channel register given read-only",
       doc(features + R"(<IntReg Name="GevCCPReg"><Address>0x0A00</Address><Length>4</Length><AccessMode>RO</AccessMode></IntReg>)"),
       "no usable register for GevCCPReg"},
      {"an address the register table cannot read", doc(with("<Address>0x100</Address>", "<Address>0xZZ</Address>")),
       "no usable register for WidthReg"},
      // Everything a description holds is bounded, not its elements only.
      {"every count just within its bound",
       doc(features +
           QByteArray("<P a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\"/>").repeated(29000) +
           QByteArray("<!---->").repeated(49000) + QByteArray("<?p?>").repeated(98) + "<Q" + attributes(64) + "/>"),
       ""},
      {"1.2 million attributes in 7 MB",
       doc(features + QByteArray("<P a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" k=\"\" l=\"\"/>")
                          .repeated(100000)),
       "more than 300000 attributes"},
      {"65 attributes on one element",
       doc(features + "<Q" + attributes(65) + "/>"),
       "more than 64 attributes on one element"},
      {"a million comments", doc(features + QByteArray("<!---->").repeated(1000000)), "more than 50000 comments"},
      {"a million processing instructions", doc(features + QByteArray("<?p?>").repeated(1000000)),
       "more than 100 processing instructions"},
      {"namespace declarations on every element",
       doc(features + QByteArray("<N xmlns:p=\"u\"/>").repeated(33)), "more than 32 namespace declarations"},
      {"a document type", "<!DOCTYPE RegisterDescription>" + doc(features), "a document type declaration"},
      {"more registers than a camera has",
       doc(features + QByteArray("<IntReg Name=\"R\"><Address>0x0</Address></IntReg>").repeated(20000)),
       "more than 20000 registers"},
      {"a comment of more than a mebibyte", doc(features + "<!--" + QByteArray(1 << 20, 'c') + "-->"),
       "a comment longer than 1048576 bytes"},
      {"a text of more than a mebibyte", doc(features + "<ToolTip>" + QByteArray((1 << 20) + 1, 't') + "</ToolTip>"),
       "a text longer than 1048576 bytes"},
      {"an attribute of more than a mebibyte", doc(features + "<P a=\"" + QByteArray(1 << 20, 'a') + "\"/>"),
       "a tag longer than 1048576 bytes"},
      {"a name longer than a name may be",
       doc(features + "<Integer Name=\"" + QByteArray(1025, 'n') + "\"/>"), "a name longer than 1024 characters"},
      {"a value longer than a value may be",
       doc(QByteArray(features).replace("<Address>0x100</Address>", "<Address>0x100" + QByteArray(1020, ' ') + "</Address>")),
       "a value longer than 1024 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DescribedRegisters described;
    QString why;
    const bool usable = ReadDescription(c.xml, &described, &why);
    EXPECT_EQ(usable, *c.why == 0) << why.toStdString();
    EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    if (usable) {
      EXPECT_TRUE(MissingFeatures(described).isEmpty());
    }
  }
}


// What reading a description costs is bounded by what it holds: the issue's
// descriptions of a million attributes, comments or processing instructions
// (some 7 MB) are refused at a glance, and a description within every bound,
// however it fills them, takes memory a few times its size (no document is
// built from it).
TEST(RegisterDescriptionTest, ReadingCostsAFewTimesTheDescriptionsSize) {
  const QByteArray features = "<RegisterDescription>" + QByteArray(kImageFeatures);
  const QByteArray end = "</RegisterDescription>";
  QByteArray named;
  for (int i = 0; named.size() < 7'000'000 && i < 145000; ++i)
    named += "<Integer Name=\"N" + QByteArray::number(i) + "\"><pValue>N" + QByteArray::number(i + 1) +
             "</pValue></Integer>";
  struct Case {
    const char* what;
    QByteArray xml;
    bool usable;
  };
  const Case cases[] = {
      {"a million attributes",
       features + QByteArray("<P a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" k=\"\" l=\"\"/>")
                      .repeated(100000) + end,
       false},
      {"a million comments", features + QByteArray("<!---->").repeated(1000000) + end, false},
      {"a million processing instructions", features + QByteArray("<?p?>").repeated(1400000) + end, false},
      {"145 000 named nodes, each a name to keep", features + named + end, true},
      {"fifteen comments of a mebibyte",
       features + ("<!--" + QByteArray((1 << 20) - 8, 'x') + "-->").repeated(15) + end, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakecam::PeakMemory peak;
    DescribedRegisters described;
    QString why;
    EXPECT_EQ(ReadDescription(c.xml, &described, &why), c.usable) << why.toStdString();
    const qint64 growth = peak.Growth();
    if (growth < 0) KA7_SKIP_FOR_WANT_OF(true, "the peak of resident memory cannot be measured here");
    std::cout << "[ memory  ] " << c.what << ": " << c.xml.size() / 1024 << " KiB read, peak " << growth / 1024
              << " KiB above the start" << std::endl;
    EXPECT_LT(growth, 4 * c.xml.size() + (16 << 20));
  }
}

}  // namespace
