/*
 * Checks the start-up defaults, from the scan of network interfaces to the values and folders left
 * in g_appConfig. The scan tests hand a made-up interface list and a local AppConfig straight to
 * ScanNetworkInterfaces. The fixture tests install such a list with SetNetworkInterfaceSource and
 * then call SetDefaultSettings, which fills the global configuration according to ExecType. Source
 * and start mode therefore have to be set before that call.
 */
#include "AppConfig.h"
#include "DataFolders.h"
#include "Defaults.h"
#include "AppVersion.h"
#include "ProcessFlags.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

ScannedAddress V4(const char* text, const char* mask) {
  ScannedAddress a;
  a.protocol = ScannedAddress::IPv4;
  a.text = QString::fromLatin1(text);
  a.mask = QString::fromLatin1(mask);
  quint32 v = 0;
  for (const QString& p : a.text.split('.')) v = (v << 8) | (p.toUInt() & 0xFF);
  a.ipv4 = v;
  return a;
}

// The bytes are given apart from the text and are not checked against it, so a test may choose
// bytes that are easy to recognise in the client id.
ScannedAddress V6(const char* text, std::initializer_list<unsigned char> bytes) {
  ScannedAddress a;
  a.protocol = ScannedAddress::IPv6;
  a.text = QString::fromLatin1(text);
  for (unsigned char b : bytes) a.ipv6.append(static_cast<char>(b));
  return a;
}

ScannedInterface If(const char* name, bool running, bool loopback, QList<ScannedAddress> addrs) {
  ScannedInterface s;
  s.name = QString::fromLatin1(name);
  s.running = running;
  s.loopback = loopback;
  s.addresses = addrs;
  return s;
}

class DefaultsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    ResetCachedFolders();
    // Starts from a plain AppConfig, so values found later come from SetDefaultSettings and not
    // from an earlier test.
    g_appConfig = AppConfig{};
  }
  // The interface source and ExecType are globals; left as they are, they would steer the next
  // test.
  void TearDown() override {
    SetNetworkInterfaceSource(nullptr);
    ExecType = kExecDefault;
    ResetCachedFolders();
  }
  QTemporaryDir home_;
};

}  // namespace

TEST(DefaultsScan, BroadcastByMask) {
  EXPECT_EQ(BroadcastAddress("192.168.1.10", "255.255.255.0"), "192.168.1.255");
  // In these cases an address byte stays where its mask byte is 255 and becomes 255 elsewhere. The
  // mask byte 254 thus turns the third byte, 1, into 255.
  EXPECT_EQ(BroadcastAddress("192.168.1.10", "255.255.254.0"), "192.168.255.255");
  EXPECT_EQ(BroadcastAddress("10.1.2.3", "255.0.0.0"), "10.255.255.255");
  EXPECT_EQ(BroadcastAddress("10.1.2.3", "0.0.0.0"), "255.255.255.255");
  // Read by the program's one address reader: a text it refuses gives no
  // broadcast address, not one made of the numbers found in it.
  EXPECT_EQ(BroadcastAddress("010.1.2.3", "255.255.255.0"), "");
  EXPECT_EQ(BroadcastAddress("10.1.2", "255.255.255.0"), "");
  EXPECT_EQ(BroadcastAddress("10.1.2.3", "255.255.255"), "");
  EXPECT_EQ(BroadcastAddress("10.1.2.3", "0xff.255.255.0"), "");
}

TEST(DefaultsScan, SkipsLoopbackAndDownAndTakesClientIdFromFirstAddress) {
  const QList<ScannedInterface> list = {
      If("lo", true, true, {V4("127.0.0.1", "255.0.0.0")}),
      If("eth9", false, false, {V4("10.9.9.9", "255.0.0.0")}),  // not running
      If("eth0", true, false, {V4("192.168.1.10", "255.255.255.0"), V4("192.168.1.11", "255.255.254.0")}),
      If("eth1", true, false, {V4("10.0.0.5", "255.0.0.0")}),
  };
  AppConfig c;
  ScanNetworkInterfaces(list, c);
  // Both addresses of eth0 and the one of eth1 are kept, one entry for each address and not for
  // each interface.
  ASSERT_EQ(c.interfaces.size(), 3);
  EXPECT_EQ(c.interfaces[0].address, "192.168.1.10");
  EXPECT_EQ(c.interfaces[0].broadcast, "192.168.1.255");
  EXPECT_EQ(c.interfaces[1].broadcast, "192.168.255.255");
  EXPECT_EQ(c.interfaces[2].value, 0x0A000005u);
  EXPECT_EQ(c.clientId, 0xC0A8010Au);
  EXPECT_EQ(c.firstIpv4Address, "192.168.1.10");
  EXPECT_EQ(c.firstIpv4Mask, "255.255.255.0");
  ASSERT_EQ(c.startupLogLines.size(), 3);  // nothing from the down or loopback interfaces
  EXPECT_EQ(c.startupLogLines[0], " NetworkInterface IPv4: eth0[192.168.1.10/255.255.255.0]");
}

TEST(DefaultsScan, Ipv6FirstGivesClientIdFromLastFourBytes) {
  const QList<ScannedInterface> list = {
      If("wlan0", true, false,
         {V6("fe80::1:2:3:4", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0x12, 0x34, 0x56, 0x78})}),
      If("eth0", true, false, {V4("172.16.0.2", "255.255.0.0")}),
  };
  AppConfig c;
  ScanNetworkInterfaces(list, c);
  // The last four of the sixteen bytes, 12 34 56 78, form the id.
  EXPECT_EQ(c.clientId, 0x12345678u);
  // An IPv6 address supplies the client id and a log line but no interface entry, so the one entry
  // is that of eth0.
  ASSERT_EQ(c.interfaces.size(), 1);
  // The first IPv4 address is tracked apart from the client id, which here came from another
  // interface.
  EXPECT_EQ(c.firstIpv4Address, "172.16.0.2");
  EXPECT_EQ(c.startupLogLines.first(), " NetworkInterface IPv6: wlan0[fe80::1:2:3:4]");
}

TEST(DefaultsScan, NoUsableInterface) {
  AppConfig c;
  ScanNetworkInterfaces({If("lo", true, true, {V4("127.0.0.1", "255.0.0.0")})}, c);
  // Zero stands for no id when no address could be used.
  EXPECT_EQ(c.clientId, 0u);
  EXPECT_TRUE(c.interfaces.isEmpty());
  EXPECT_TRUE(c.firstIpv4Address.isEmpty());
  EXPECT_TRUE(c.firstIpv4Mask.isEmpty());
}

TEST_F(DefaultsFixture, SameListGivesSameClientIdEveryRun) {
  const QList<ScannedInterface> list = {If("eth0", true, false, {V4("192.168.3.7", "255.255.255.0")})};
  SetNetworkInterfaceSource([list] { return list; });
  SetDefaultSettings();
  const quint32 first = g_appConfig.clientId;
  // Clearing the configuration makes the second run work out the id afresh; otherwise a leftover
  // value would compare equal.
  g_appConfig = AppConfig{};
  SetDefaultSettings();
  EXPECT_EQ(g_appConfig.clientId, first);
  EXPECT_EQ(first, 0xC0A80307u);
}

TEST_F(DefaultsFixture, ByStartMode) {
  // Only kExecQm88 gets port 50000 and the automatic search, and only the two assist modes get a
  // wait of 5000 with home type 1.
  struct Case {
    int mode;
    int port;
    bool autoSearch;
    int receiveWait;
    int homeType;
  } cases[] = {
      {kExecUnlimited, 99999, false, 2000, 0}, {kExecDefault, 99999, false, 2000, 0},
      {kExecAssistCamera, 99999, false, 5000, 1}, {kExecGetCamXml, 99999, false, 2000, 0},
      {kExecAssistGuide, 99999, false, 5000, 1}, {kExecFullSize, 99999, false, 2000, 0},
      {kExecQm88, 50000, true, 2000, 0},
  };
  // An empty list keeps the network of the machine running the tests out of the result.
  SetNetworkInterfaceSource([] { return QList<ScannedInterface>{}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ExecType = c.mode;
    // Values set for the previous mode must not carry over into this row.
    g_appConfig = AppConfig{};
    SetDefaultSettings();
    EXPECT_EQ(g_appConfig.port, c.port);
    EXPECT_EQ(g_appConfig.autoSearch, c.autoSearch);
    // Ethernet support is expected to follow the automatic search in each of these modes, so the
    // one column serves both.
    EXPECT_EQ(g_appConfig.supportEthernet, c.autoSearch);
    EXPECT_EQ(g_appConfig.testStreamReceiveWait, c.receiveWait);
    EXPECT_EQ(g_appConfig.homeType, c.homeType);
  }
}

TEST_F(DefaultsFixture, ValuesAndFolders) {
  SetNetworkInterfaceSource([] { return QList<ScannedInterface>{}; });
  ExecType = kExecDefault;
  SetDefaultSettings();
  const AppConfig& c = g_appConfig;
  EXPECT_EQ(c.address, "192.168.0.10");
  EXPECT_FLOAT_EQ(c.acquisitionFrameRate, 5.0f);
  EXPECT_FLOAT_EQ(c.cameraFieldWidth, 24000.0f);
  EXPECT_FLOAT_EQ(c.cameraFieldHeight, 18000.0f);
  EXPECT_FLOAT_EQ(c.cameraWidthFactor, 2.0f);
  EXPECT_EQ(c.gestureOption1, 1);
  EXPECT_EQ(c.gestureOption2, 1);
  for (bool b : c.observationDisp) EXPECT_TRUE(b);
  EXPECT_EQ(c.defaultRemocon, -1);
  EXPECT_EQ(c.defaultXyz, -1);
  EXPECT_EQ(c.registMicMacAddress.size(), 20);
  EXPECT_TRUE(c.awLiveEffect);
  EXPECT_FALSE(c.awMicImage);
  EXPECT_EQ(c.checkModeEpiLightpath[0], -1);
  EXPECT_EQ(c.checkModeEpiLightpath[1], -1);
  EXPECT_EQ(c.intensiIntervalKa7A, 300);
  EXPECT_EQ(c.intensiIntervalKa7E, 600);
  EXPECT_EQ(c.micPollingInterval, 60);
  EXPECT_EQ(c.defaultSimEpi, 3);
  EXPECT_EQ(c.logLevel, 1);
  EXPECT_EQ(c.logBackupDays, 5);
  EXPECT_EQ(c.logCommandRuler, 60);
  EXPECT_TRUE(c.logDirect);
  EXPECT_TRUE(c.testSupportReloadEpiLed);
  EXPECT_EQ(c.testStatusFlagReaction, 500);
  for (int fn : c.userFunction) EXPECT_EQ(fn, 0);
  EXPECT_FALSE(c.dev);
  // Working folders are created.
  for (const QString& dir : {c.exportFolder, c.noteFolder, c.imagesFolder, c.cameraDestination}) {
    SCOPED_TRACE(dir.toStdString());
    EXPECT_TRUE(QFileInfo(dir).isDir());
  }
  EXPECT_EQ(c.exportFolder, GetDataFolder() + "/Export");
  EXPECT_EQ(c.noteFolder, GetDataFolder() + "/Note");
  EXPECT_EQ(c.imagesFolder, GetDataFolder() + "/Images");
  // Only the end is compared, while the three folders above are checked as full paths below the
  // data folder.
  EXPECT_TRUE(c.cameraDestination.endsWith("/Ka7 Control"));
}
