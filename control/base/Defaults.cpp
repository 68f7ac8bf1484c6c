/*
 * Puts start values into the global g_appConfig, makes the working folders and records the PC's
 * network addresses. Interface data passes through plain ScannedInterface records:
 * SystemNetworkInterfaces copies them out of Qt, or a function set beforehand supplies them, and
 * ScanNetworkInterfaces turns them into config entries, a client id and start-up lines.
 * SetDefaultSettings drives all of this and overwrites what it sets, so it has to run before the
 * loaders that lay stored values over the defaults. The client id and the start-up lines are not
 * reset by it.
 */
#include "Defaults.h"

#include "AppConfig.h"
#include "DataFolders.h"
#include "LogWriter.h"
#include "ProcessFlags.h"
#include "Utilities.h"

#include <QDebug>
#include <QNetworkInterface>

namespace {
// Read at each SetDefaultSettings call, so a source set later has no effect until the next one.
// While it is empty the system's list is used.
std::function<QList<ScannedInterface>()> g_interfaceSource;
}  // namespace

QList<ScannedInterface> SystemNetworkInterfaces() {
  QList<ScannedInterface> out;
  const auto all = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& nif : all) {
    ScannedInterface s;
    s.name = nif.humanReadableName();
    s.running = nif.flags().testFlag(QNetworkInterface::IsRunning);
    s.loopback = nif.flags().testFlag(QNetworkInterface::IsLoopBack);
    const auto entries = nif.addressEntries();
    for (const QNetworkAddressEntry& e : entries) {
      ScannedAddress a;
      const QHostAddress ip = e.ip();
      if (ip.protocol() == QAbstractSocket::IPv4Protocol) {
        a.protocol = ScannedAddress::IPv4;
        a.text = ip.toString();
        a.mask = e.netmask().toString();
        a.ipv4 = ip.toIPv4Address();
      } else if (ip.protocol() == QAbstractSocket::IPv6Protocol) {
        a.protocol = ScannedAddress::IPv6;
        a.text = ip.toString();
        const Q_IPV6ADDR v6 = ip.toIPv6Address();
        // The length is given because an IPv6 address may hold zero bytes, and the bytes are
        // copied since v6 ends with this block.
        a.ipv6 = QByteArray(reinterpret_cast<const char*>(v6.c), 16);
      }
      // An address of neither protocol is added too, with protocol Other and no text;
      // ScanNetworkInterfaces passes over it.
      s.addresses.append(a);
    }
    out.append(s);
  }
  return out;
}

void SetNetworkInterfaceSource(std::function<QList<ScannedInterface>()> source) {
  g_interfaceSource = std::move(source);
}

QString BroadcastAddress(const QString& address, const QString& mask) {
  uint8_t a[4], m[4];
  // A text the one reader refuses gives no broadcast address, never one made
  // of its parts.
  if (!TextToIPv4Bytes(address, a) || !TextToIPv4Bytes(mask, m)) return QString();
  for (int i = 0; i < 4; ++i)
    if (m[i] != 255) a[i] = 255;
  return IPv4BytesToText(a);
}

// Appends to config.interfaces without clearing it, so the caller empties the list first. The
// order of the input matters: the first usable address fixes the client id and the first IPv4
// entry becomes the main address.
void ScanNetworkInterfaces(const QList<ScannedInterface>& interfaces, AppConfig& config) {
  auto report = [&config](const QString& line) {
    g_LogWriter.writeLine(line, 1);  // dropped: the log level is still 0 here
    config.startupLogLines.append(line);
    qDebug().noquote() << "###" << line;
  };
  for (const ScannedInterface& nif : interfaces) {
    if (!nif.running || nif.loopback) continue;
    for (const ScannedAddress& a : nif.addresses) {
      if (a.protocol == ScannedAddress::IPv4) {
        if (config.clientId == 0) config.clientId = a.ipv4;
        NetworkInterfaceEntry e;
        e.address = a.text;
        e.mask = a.mask;
        e.broadcast = BroadcastAddress(a.text, a.mask);
        e.value = a.ipv4;
        config.interfaces.append(e);
        report(QStringLiteral(" NetworkInterface IPv4: %1[%2/%3]").arg(nif.name, a.text, a.mask));
      } else if (a.protocol == ScannedAddress::IPv6) {
        // An IPv6 address listed ahead of the first IPv4 one decides the id. The size check guards
        // the read of bytes 12 to 15 below.
        if (config.clientId == 0 && a.ipv6.size() == 16) {
          const auto* b = reinterpret_cast<const unsigned char*>(a.ipv6.constData()) + 12;
          // The last four bytes are joined with the first most significant: an address ending in
          // 1234:5678 gives 0x12345678. The casts come before the shifts because a byte of 128 or
          // more shifted by 24 would not fit a signed int.
          config.clientId = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
        }
        report(QStringLiteral(" NetworkInterface IPv6: %1[%2]").arg(nif.name, a.text));
      }
    }
  }
  qDebug().noquote() << "### deviceCode:" << config.clientId
                     << QStringLiteral("0x%1").arg(config.clientId, 8, 16, QLatin1Char('0'));
  // With no IPv4 entry the first address and mask keep what they held before the scan.
  if (!config.interfaces.isEmpty()) {
    config.firstIpv4Address = config.interfaces.first().address;
    config.firstIpv4Mask = config.interfaces.first().mask;
  }
}

void SetDefaultSettings() {
  AppConfig& c = g_appConfig;
  const bool qm88 = ExecType == kExecQm88;
  const bool guideModes = ExecType == kExecAssistCamera || ExecType == kExecAssistGuide;

  c.address = QStringLiteral("192.168.0.10");
  // Searching and Ethernet support start switched on in the kExecQm88 mode alone.
  c.autoSearch = qm88;
  c.supportEthernet = qm88;
  c.port = qm88 ? 50000 : 99999;

  c.gestureOption1 = 1;
  c.gestureOption2 = 1;
  c.cameraFieldWidth = 24000.0f;
  c.cameraFieldHeight = 18000.0f;
  c.cameraWidthFactor = 2.0f;

  c.acquisitionFrameRate = 5.0f;
  c.xyRelative = false;
  c.zRelative = false;
  c.assistUserCustom = false;
  c.observationDisp.fill(true);

  // The scan appends, so without this a second call would list each interface twice and keep the
  // old first address. The client id is not cleared, so an id already fixed survives a new scan.
  c.interfaces.clear();
  ScanNetworkInterfaces(g_interfaceSource ? g_interfaceSource() : SystemNetworkInterfaces(), c);

  // -1 stands for no chosen layout. LoadButtonSettings uses these values when the file has no such
  // key, and goes back to -1 for an index outside the loaded layouts.
  c.defaultRemocon = -1;
  c.defaultXyz = -1;

  c.cameraDestination = GetPicturesFolder();
  MakePath(c.cameraDestination);

  c.exportFolder = GetDataFolder() + QStringLiteral("/Export");
  c.noteFolder = GetDataFolder() + QStringLiteral("/Note");
  MakePath(c.exportFolder);
  MakePath(c.noteFolder);

  // Starts from an empty list so that a repeated call ends with 20 empty places again and not 40.
  c.registMicMacAddress = QStringList();
  for (int i = 0; i < 20; ++i) c.registMicMacAddress.append(QString());

  c.awMicImage = false;
  c.awLiveEffect = true;

  c.imagesFolder = GetDataFolder() + QStringLiteral("/Images");
  MakePath(c.imagesFolder);

  // SETTING group
  c.languageSetup = c.language = c.languageAssist = QStringLiteral("English");
  c.supportKa7U = false;
  c.supportSimulator = false;
  c.objLink = false;
  c.intensiIntervalKa7A = 300;
  c.intensiIntervalKa7E = 600;
  c.epiLedIntervalKa7A = 100;
  c.epiLedIntervalKa7E = 100;
  c.micPollingInterval = 60;
  c.whiteBalanceRed = 0.0f;
  c.whiteBalanceBlue = 0.0f;
  c.checkModeEpiLightpath = {-1, -1};
  c.xyzPanelType = 1;
  c.brisaOpeIgnoreType = 1;
  c.brisaOpeIgnoreMsec = 1000;
  c.defaultSimEpi = 3;
  c.cropCrossLine = false;
  c.exportFullMicData = false;

  // TEST group
  c.testLiveOnOffInterval = 0;
  for (QString& t : c.testLiveOnOffTime) t.clear();
  c.testDialogOnOffInterval = 0;
  c.testImageReceiveAbortCount = 0;
  c.testStreamRetryInterval = 0;
  c.testStreamReceiveWaitMode = 2;
  c.testStreamUnreachMessage = true;
  c.testMessageBoxTime = false;
  c.testCamHeartbeatDefault = 15000;
  c.testCamHeartbeatInterval = 5000;
  c.testCamHeartbeatType = 0;
  c.testCamHeartbeatPriority = 7;
  c.testTeliCamSdk = false;
  c.testAssistCameraPower = false;
  c.testContentsLight = false;
  c.testDrawInfo = false;
  c.testDialogCamera = false;
  c.testAssistDisplayObs = false;
  c.testAssistEffect = true;
  c.testAssistEffectZoom = false;
  c.testAssistEffectPhRingWide = 5;
  c.testAssistEffectOffFocus = false;
  c.testStreamStartStopSkip = false;
  c.testCameraPitchX = 320;
  c.testCameraPitchY = 320;
  c.testStreamStartWait = 0;
  c.testCameraFindRetry = 3;
  c.testCameraFindInterval = 100;
  c.testStreamStopRetry = 3;
  c.testStreamStopInterval = 10;
  c.testStreamStartRetry = 1;
  c.testStreamStartInterval = 10;
  c.testStreamOpenRetry = 1;
  c.testStreamOpenInterval = 10;
  c.testStreamCloseRetry = 1;
  c.testStreamCloseInterval = 10;
  c.testSearchIpv4AdrRetry = 3;
  c.testSearchIpv4AdrInterval = 10;
  c.testSocketIpTtl = 64;
  c.testStreamRestartDiscon = false;
  c.testSendRstPacket = 1;
  c.testSupportReload = false;
  c.testSupportReloadEpiLed = true;
  c.testStatusFlagReaction = 500;
  c.testCameraExtend = false;
  c.testExpandNetworkSearch = false;
  c.testExposureTime = false;
  c.testDpx1000 = 0;
  c.testGraphDotLine = 0;

  // AUTOSHOT group
  c.autoShotInterval = 0;
  c.autoShotAssistGuide = false;
  c.autoShotAssistGraph = false;

  // LOG group
  c.logLevel = 1;
  c.logTeliCamSdkHigh = false;
  // LogWriter::init turns this into bytes: 1 makes 1048576, the size at which a new file is begun.
  // 0 would switch that off.
  c.logRemakeSizeMega = 1;
  // With 5, a start on the 20th keeps log files dated the 15th and deletes those of the 14th.
  c.logBackupDays = 5;
  // Each line is written at once, and the LogWriter thread returns as soon as it starts. With
  // false, lines wait in memory for that thread.
  c.logDirect = true;
  c.logSimpleName = false;
  // After a hex dump a ruler line follows at most once in this many seconds; 1 puts one after each
  // dump and 0 none.
  c.logCommandRuler = 60;

  // LANG group
  c.langFullDebug = false;
  c.langReloadButton = false;
  c.langChangeButton = false;
  c.langAddMark = false;

  c.dev = false;

  c.userFunction.fill(0);

  c.testStreamReceiveWait = guideModes ? 5000 : 2000;
  c.homeType = guideModes ? 1 : 0;
}
