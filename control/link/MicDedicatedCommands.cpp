// Dedicated change records into set lists, and the dedicated query list.
#include <QStringList>

#include "LinkEnv.h"
#include "MicProtocol.h"
#include "EquipmentRules.h"
#include "SystemRequests.h"
#include "CommandText.h"
#include "Utilities.h"
#include "LinkParts.h"

namespace {

constexpr int kRegSystemName1 = 100;
constexpr int kRegSystemName2 = 99;
constexpr int kRegRegister90 = 90;
constexpr int kRegBarrierSide1 = 96;
constexpr int kRegBarrierSide2 = 97;
constexpr int kRegCrop = 82;  // 82..85

QString Numbers(const char* code, std::initializer_list<int64_t> values) {
  QString t = QLatin1String(code);
  for (int64_t v : values) t += QLatin1Char(',') + QString::number(v);
  return t;
}

QString BarrierSide(int32_t type) {
  switch (type) {
    case 1: return QStringLiteral("left");
    case 2: return QStringLiteral("right");
    case 3: return QStringLiteral("top");
    default: return QStringLiteral("none");
  }
}

// "%d,%04d%04d,0" of one crop register.
QString CropItem(int reg, int a, int b) {
  return QString::asprintf("%d,%04d%04d,0", reg, a, b);
}

}  // namespace

QStringList MicProtocol::DedicatedSetTexts(QmcDedicated& r) {
  const uint64_t m1 = r.uiDedicatedUsageMask;
  const uint64_t m2 = r.uiDedicatedUsageMask2;
  const uint64_t net = r.sBodyInfo.uiInfoMask;
  const bool model1 = g_iBodyModel == 1;
  QStringList out;
  bool groups[16] = {};
  auto row = [&](bool set, const QString& text, int group) {
    if (!set) return;
    out << text;
    if (group >= 0) groups[group] = true;
  };
  auto mark = [&](bool set, int group) {
    if (set) groups[group] = true;
  };

  row(m1 & Bit(0), Numbers("0204", {r.iSet0204}), 9);
  row(m1 & Bit(1), Numbers("0208", {r.iSet0208}), 9);
  row(m1 & Bit(2), Numbers("020C", {r.iSet020C}), 9);
  if ((m1 & Bit(3)) && bHigherV110) r.iSet0210[3] = 0;
  row(m1 & Bit(3), Numbers("0210", {r.iSet0210[0], r.iSet0210[1], r.iSet0210[2], r.iSet0210[3]}), 9);
  row(m1 & Bit(4), Numbers("0214", {r.iSet0214}), 9);
  if ((m1 & Bit(5)) && bHigherV120) r.iSet0218[2] = 0;
  row(m1 & Bit(5), Numbers("0218", {r.iSet0218[0], r.iSet0218[1], r.iSet0218[2]}), 9);
  row(m1 & Bit(6), Numbers("021C", {r.iSet021C[0], r.iSet021C[1]}), 9);
  row(m1 & Bit(7), Numbers("0220", {r.iSet0220[0], r.iSet0220[1], r.iSet0220[2]}), 9);
  row(m1 & Bit(8), Numbers("0224", {r.iSet0224}), -1);
  if ((m1 & Bit(44)) && bHigherV120) r.iSet0228 = 0;
  row(m1 & Bit(44), Numbers("0228", {r.iSet0228}), 9);
  row(m1 & Bit(45), Numbers("022C", {r.iSet022C}), -1);
  row(m1 & Bit(46), Numbers("0230", {r.iSet0230}), 9);
  row(m1 & Bit(48), Numbers("0234", {r.iSet0234}), 9);
  row(m1 & Bit(49), Numbers("0238", {r.iSet0238}), 9);
  row(m1 & Bit(50), Numbers("023C", {r.iSet023C}), 9);
  row(m1 & Bit(51), Numbers("0240", {r.iSet0240}), 9);
  row(m1 & Bit(9), Numbers("0300", {r.iSet0300}), -1);
  if (m1 & Bit(10)) {
    for (int n = 1; n <= 4; ++n)
      if (!model1 || n == 2) out << Numbers("0304", {n, r.iSet0304[n - 1]});
    mark(true, 9);
  }
  row(m1 & Bit(11), Numbers("0308", {r.iSet0308}), 9);
  if (m1 & Bit(12)) {
    for (int n = 1; n <= 8; ++n)
      if ((!model1 || n == 1) && r.iSet0310[n - 1] != g_sDedicated.iSet0310[n - 1])
        out << Numbers("0310", {n, r.iSet0310[n - 1]});
    mark(true, 9);
  }
  if (m1 & Bit(13)) {
    for (int n = 1; n <= 2; ++n)
      if (!model1 || n == 1) out << Numbers("0314", {n, r.iSet0314[n - 1]});
    mark(true, 9);
  }
  if (m1 & Bit(14)) {
    for (int n = 1; n <= 10; ++n)
      out << Numbers("0318", {n, r.iSet0318[n - 1][0], r.iSet0318[n - 1][1], r.iSet0318[n - 1][2]});
    mark(true, 9);
  }
  row(m1 & Bit(15), Numbers("031C", {r.iSet031C}), 9);
  if (m1 & Bit(16)) {
    for (int n = 1; n <= 2; ++n) out << Numbers("0324", {n, r.iSet0324[n - 1]});
    mark(true, 9);
  }
  row(m2 & Bit(0), Numbers("032C", {r.iSet032C}), -1);
  row(m1 & Bit(63), Numbers("0330", {r.iSet0330}), 9);

  if (m1 & Bit(18)) {
    // Register, part code and number of each equipment item, four to a text.
    const QList<int> items = GetEquipmentItems(r);
    QString text = QStringLiteral("1000");
    for (int i = 0; i < items.size(); ++i) {
      const QmcPartCode& p = r.sPartCodeTable[items[i]];
      text += QStringLiteral(",%1,").arg(items[i] + 1) + CommandTextField(p.sPartCode) +
              QStringLiteral(",%1").arg(p.iPartKind);
      if ((i + 1) % 4 == 0 || i + 1 == items.size()) {
        out << text;
        text = QStringLiteral("1000");
      }
    }
    mark(true, 3);
  }
  if (m1 & QMC_DEDICATED_MASK_SYSTEM_NAME) {
    const QString name = CommandTextField(r.sSystemName);
    const QString text = Numbers("1000", {kRegSystemName1}) + QLatin1Char(',') + name.left(8) +
                         QStringLiteral(",0,%1,").arg(kRegSystemName2) + (name.size() > 8 ? name.mid(8) : QString()) +
                         QStringLiteral(",0");
    LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_SYSTEM_NAME:") + text);
    out << text;
    mark(true, 3);
  }
  if (m1 & QMC_DEDICATED_MASK_PASSWORD) {
    // A comma would end the password early and start a further register
    // write, and the frame holds 8 characters; such a password is not sent.
    // The log never shows the password.
    if (!IsValidBodyPassword(r.sPassword)) {
      LinkLog(QStringLiteral("Access password not sent: not 0 to 8 printable characters without a comma"));
    } else {
      const QString text = QStringLiteral("1000,%1,").arg(kRegPassword) + r.sPassword + QStringLiteral(",0");
      LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_PASSWORD:1000,%1,********,0").arg(kRegPassword));
      out << text;
    }
    mark(true, 3);
  }
  if (m1 & QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS) {
    uint8_t mac[6] = {};
    TextToMacBytes(r.sAssistCameraMAC, mac);
    const QString text = Numbers("5028", {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]});
    LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS:") + text);
    out << text;
    mark(true, 14);
  }
  if (m1 & QMC_DEDICATED_MASK_CROP) {
    const QRect& a = r.rCrop;
    const QRect& b = r.rCropBertrand;
    const QString text = QStringLiteral("1000,") + CropItem(kRegCrop, a.left(), a.top()) + QLatin1Char(',') +
                         CropItem(kRegCrop + 1, a.width(), a.height()) + QLatin1Char(',') +
                         CropItem(kRegCrop + 2, b.left(), b.top()) + QLatin1Char(',') +
                         CropItem(kRegCrop + 3, b.width(), b.height());
    LinkLog(QStringLiteral("###### QMC_DEDICATED_MASK_CROP:") + text);
    out << text;
    mark(true, 3);
  }
  row(m1 & Bit(43),
      QStringLiteral("1000,%1,BA1%2,0,%3,BA2%4,0")
          .arg(kRegBarrierSide1)
          .arg(BarrierSide(r.iBarrier1Type))
          .arg(kRegBarrierSide2)
          .arg(BarrierSide(r.iBarrier2Type)),
      3);
  row(m2 & Bit(8), QStringLiteral("1000,%1,%2,0").arg(kRegRegister90).arg(r.iSetLast != 0 ? 1 : 0), 3);
  row(m1 & Bit(19), Numbers("100C", {IsLedDiaLamp(r) ? 2 : r.iDIALampType}), 3);
  row(m1 & Bit(20), Numbers("1010", {r.iShutterTurret1}), 3);
  row(m1 & Bit(21), Numbers("1014", {r.iShutterTurret2}), 3);
  row(m1 & (Bit(22) | Bit(23)),
      Numbers("1200", {(m1 & Bit(22)) ? r.iSet1200[0] : sDedicated.iSet1200[0],
                       (m1 & Bit(23)) ? r.iSet1200[1] : sDedicated.iSet1200[1]}),
      5);
  row(m1 & Bit(26), Numbers("1204", {r.iSet1204}), 6);
  row(m1 & Bit(24), Numbers("1210", {r.iSet1210}), 10);
  row(m1 & Bit(25), Numbers("1214", {r.iSet1214}), 10);
  row(m1 & Bit(27), Numbers("1220", {r.iSet1220}), 6);
  row(m1 & Bit(28), Numbers("1224", {r.iSet1224}), 7);
  row(m1 & Bit(29), Numbers("1228", {r.iSet1228}), 7);
  row(m2 & Bit(1), Numbers("1238", {r.iSet1238}), -1);
  row(m2 & Bit(2), Numbers("123C", {r.iSet123C}), -1);
  row(m1 & Bit(30),
      Numbers("1300", {r.iSet1300[0], r.iSet1300[1], r.iSet1300[2], r.iSet1300[3], r.iSet1300[4], r.iSet1300[5]}), 5);
  row(m1 & Bit(31), Numbers("1310", {r.iSet1310}), 6);
  row(m1 & Bit(32), Numbers("1314", {r.iSet1314}), 6);
  row(m1 & Bit(34), Numbers("1318", {r.iSet1318}), 5);
  row(m1 & Bit(47), Numbers("131C", {r.iSet131C}), 5);
  row(m1 & Bit(62), Numbers("1320", {r.iSet1320}), 5);
  row(m2 & Bit(3), Numbers("1324", {r.iSet1324}), 5);
  row(m2 & Bit(4), Numbers("1328", {r.iSet1328}), 5);
  row(m2 & Bit(5), Numbers("132C", {r.iSet132C}), 5);
  row(m2 & Bit(6), Numbers("1330", {r.iSet1330}), 5);
  if (m1 & Bit(36)) {
    for (int n = 1; n <= 2; ++n) out << Numbers("1400", {n, r.iSet1400[n - 1][0], r.iSet1400[n - 1][1]});
    mark(true, 5);
  }
  // Stored positions: only those that differ; their follow-ups go out later.
  if (m1 & Bit(60)) {
    for (int n = 1; n <= 4; ++n)
      if (r.sStoredPos[n - 1].iZ != g_sDedicated.sStoredPos[n - 1].iZ)
        out << Numbers("1410", {n, r.sStoredPos[n - 1].iZ});
    bRequery0104[6] = 1;
  }
  if (m1 & Bit(61)) {
    for (int n = 1; n <= 4; ++n) {
      MemoryXYZ& p = r.sStoredPos[n - 1];
      if (p.iX == kUnsetCoordinate) p.iY = 0;
      const MemoryXYZ& live = g_sDedicated.sStoredPos[n - 1];
      if (p.iX != live.iX || p.iY != live.iY) out << Numbers("1414", {n, p.iX, p.iY});
    }
    bRequery0104[7] = 1;
  }
  row(m1 & Bit(35), Numbers("1500", {r.iSet1500}), 5);
  row(m1 & Bit(33), Numbers("1504", {r.iSet1504}), 6);
  row(m1 & Bit(37), Numbers("1508", {r.iSet1508}), 5);
  row(m1 & Bit(38), Numbers("150C", {r.iSet150C}), 5);
  row(m1 & Bit(39), Numbers("1510", {r.iSet1510}), 5);
  row(m1 & Bit(40), Numbers("1514", {r.iSet1514}), 5);
  row(m1 & Bit(41), Numbers("1704", {r.iSet1704}), 8);
  row(m1 & Bit(42), Numbers("1708", {r.iSet1708}), 8);
  if (m1 & Bit(52)) {
    for (int n = 1; n <= 6; ++n) out << Numbers("121C", {n, LampScale(r.iSet121C[n - 1])});
    mark(true, 4);
  }
  const QmcBodyInfo& info = r.sBodyInfo;
  auto ipv4 = [&](int bit, const char* code, const QString& address) {
    if (!(net & Bit(bit))) return;
    uint8_t b[4] = {};
    TextToIPv4Bytes(address, b);
    row(true, Numbers(code, {b[0], b[1], b[2], b[3]}), 14);
  };
  ipv4(0, "5000", info.sIPv4Address);
  ipv4(1, "5004", info.sIPv4Mask);
  ipv4(2, "5008", info.sIPv4Gateway);
  if (net & Bit(3)) {
    uint16_t w[8] = {};
    TextToIPv6Words(info.sIPv6Address, w);
    row(true, Numbers("5010", {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]}), 14);
  }
  row(net & Bit(4), Numbers("5014", {info.iIPv6Prefix}), 14);
  row(net & Bit(5), Numbers("5018", {info.iDHCP}), 14);
  row(net & Bit(6), Numbers("50FF", {info.iIPVersion}), 14);
  row(m1 & Bit(53), Numbers("6000", {r.iSet6000}), 12);
  row(m1 & Bit(55), Numbers("6004", {r.iSet6004}), 12);
  row(m2 & Bit(7), Numbers("600C", {r.iSet600C}), 12);
  if (m1 & Bit(54)) {
    static const int kOrder[7] = {0, 1, 3, 2, 4, 5, 6};  // flags and values 1, 2, 4, 3, 5, 6, 7
    for (int n = 1; n <= 6; ++n) {
      const QmcSlot& s = r.sSlot[n - 1];
      QString flags = QStringLiteral("6100,%1").arg(n);
      QString values = QStringLiteral("6200,%1").arg(n);
      for (int k : kOrder) {
        flags += QStringLiteral(",%1").arg(s.bFlag[k] != 0 ? 1 : 0);
        values += QStringLiteral(",%1").arg(s.iValue[k]);
      }
      out << flags << values;
    }
    mark(true, 12);
  }

  for (int g = 0; g < 16; ++g)
    if (groups[g]) out << QStringLiteral("0104,%1").arg(g);
  if (m1 & (Bit(20) | Bit(21))) out << QStringLiteral("0200,1");
  return out;
}

int MicProtocol::MakeDedicatedSetCommands(QmcDedicated& change, FrameSlots dest) {
  return WriteList(DedicatedSetTexts(change), dest, "DedicatedSet");
}

void MicProtocol::AppendDedicatedQueries(QStringList& out) {
  const uint64_t m1 = sDedicated.uiDedicatedUsageMask;
  const uint64_t m2 = sDedicated.uiDedicatedUsageMask2;
  const uint64_t net = sDedicated.sBodyInfo.uiInfoMask;
  const bool model1 = g_iBodyModel == 1;
  auto q = [&](bool set, const char* code) {
    if (set) out << QLatin1String(code);
  };

  static const struct {
    int bit;
    const char* code;
  } kFirst[] = {{0, "0A04"},  {1, "0A08"},  {2, "0A0C"},  {3, "0A10"},  {4, "0A14"},  {5, "0A18"},
                {6, "0A1C"},  {7, "0A20"},  {8, "0A24"},  {44, "0A28"}, {45, "0A2C"}, {46, "0A30"},
                {48, "0A34"}, {49, "0A38"}, {50, "0A3C"}, {51, "0A40"}, {9, "0B00"}};
  for (const auto& r : kFirst) q(m1 & Bit(r.bit), r.code);
  if (m1 & Bit(10))
    for (int n = 1; n <= 4; ++n)
      if (!model1 || n == 2) out << QStringLiteral("0B04,%1").arg(n);
  q(m1 & Bit(11), "0B08");
  if (m1 & Bit(12))
    for (int n = 1; n <= 8; ++n)
      if (!model1 || n == 1) out << QStringLiteral("0B10,%1").arg(n);
  if (m1 & Bit(13))
    for (int n = 1; n <= 2; ++n)
      if (!model1 || n == 1) out << QStringLiteral("0B14,%1").arg(n);
  if (m1 & Bit(14))
    for (int n = 1; n <= 10; ++n) out << QStringLiteral("0B18,%1").arg(n);
  q(m1 & Bit(15), "0B1C");
  if (m1 & Bit(16))
    for (int n = 1; n <= 2; ++n) out << QStringLiteral("0B24,%1").arg(n);
  q(m2 & Bit(0), "0B2C");
  q(m1 & Bit(63), "0B30");

  static const char* const kNetworkQueries[7] = {"5800", "5804", "5808", "5810", "5814", "5818", "58FF"};
  if (m1 & Bit(17)) {
    // The two 0810 answers are told apart only by their order.
    iVersionAnswerIndex = 0;
    if (g_iBodyModel == 0) out << QStringLiteral("0810,17") << QStringLiteral("0810,18");
    if (AccessoryMask & ACC_BRISA) out << QStringLiteral("0820,1");
    if (g_iBodyModel == 0) out << QStringLiteral("E830,0");
    if (AccessoryMask & ACC_JOY) out << QStringLiteral("0880,0");
    for (const char* c : {"5800", "5804", "5808", "5810", "5814", "5818", "5824", "58FF"}) out << QLatin1String(c);
  } else {
    for (int b = 0; b < 7; ++b) q(net & Bit(b), kNetworkQueries[b]);
  }

  if (m1 & Bit(18)) {
    const QList<int> items = GetEquipmentItems(sDedicated);
    QString text = QStringLiteral("1800");
    for (int i = 0; i < items.size(); ++i) {
      text += QStringLiteral(",%1").arg(items[i] + 1);
      if ((i + 1) % 4 == 0 || i + 1 == items.size()) {
        out << text;
        text = QStringLiteral("1800");
      }
    }
  }
  if (m1 & QMC_DEDICATED_MASK_SYSTEM_NAME) out << QStringLiteral("1800,%1,%2").arg(kRegSystemName1).arg(kRegSystemName2);
  if (m1 & QMC_DEDICATED_MASK_PASSWORD) out << QStringLiteral("1800,%1").arg(kRegPassword);
  q(m1 & QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS, "5828");
  if (m1 & QMC_DEDICATED_MASK_CROP)
    out << QStringLiteral("1800,%1,%2,%3,%4").arg(kRegCrop).arg(kRegCrop + 1).arg(kRegCrop + 2).arg(kRegCrop + 3);
  if (m1 & Bit(43)) out << QStringLiteral("1800,%1,%2").arg(kRegBarrierSide1).arg(kRegBarrierSide2);
  if (m2 & Bit(8)) out << QStringLiteral("1800,%1").arg(kRegRegister90);
  q(m1 & Bit(20), "1810");
  q(m1 & Bit(21), "1814");
  q(m1 & (Bit(22) | Bit(23)), "1A00");
  q(m1 & Bit(26), "1A04");
  q(m1 & Bit(24), "1A10");
  q(m1 & Bit(25), "1A14");
  if (m1 & Bit(27)) {
    out << QStringLiteral("1A20");
    if (bHigherV110) out << QStringLiteral("1A2C");
  }
  q(m1 & Bit(28), "1A24");
  if (m1 & Bit(29)) {
    out << QStringLiteral("1A28");
    if (bHigherV110) out << QStringLiteral("1A30") << QStringLiteral("1A34");
  }
  q(m2 & Bit(1), "1A38");
  q(m2 & Bit(2), "1A3C");
  q(m1 & Bit(30), "1B00");
  q(m1 & Bit(31), "1B10");
  q(m1 & Bit(32), "1B14");
  q(m1 & Bit(34), "1B18");
  q(m1 & Bit(47), "1B1C");
  q(m1 & Bit(62), "1B20");
  q(m2 & Bit(3), "1B24");
  q(m2 & Bit(4), "1B28");
  q(m2 & Bit(5), "1B2C");
  q(m2 & Bit(6), "1B30");
  if (m1 & Bit(36)) out << QStringLiteral("1C00,1") << QStringLiteral("1C00,2");
  q(m1 & Bit(60), "1C10");
  q(m1 & Bit(61), "1C14");
  q(m1 & Bit(35), "1D00");
  q(m1 & Bit(33), "1D04");
  q(m1 & Bit(37), "1D08");
  q(m1 & Bit(38), "1D0C");
  q(m1 & Bit(39), "1D10");
  q(m1 & Bit(40), "1D14");
  q(m1 & Bit(41), "1F04");
  q(m1 & Bit(42), "1F08");
  q(m1 & Bit(52), "1A1C");
  q(m1 & Bit(53), "6800");
  q(m1 & Bit(55), "6804");
  q(m2 & Bit(7), "680C");
  if (m1 & Bit(54))
    for (int n = 1; n <= 6; ++n) out << QStringLiteral("6900,%1").arg(n) << QStringLiteral("6A00,%1").arg(n);
}

QStringList MicProtocol::DedicatedQueryTexts() {
  QStringList out;
  AppendDedicatedQueries(out);
  return out;
}

int MicProtocol::MakeDedicatedQueries(FrameSlots dest) {
  return WriteList(DedicatedQueryTexts(), dest, "DedicatedQueries");
}
