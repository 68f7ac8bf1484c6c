// Answers of the body into the link's records: dedicated values, versions and
// network settings, part codes and registers, metadata, stored observation
// modes and the change tables.
#include <QStringList>
#include <cstring>

#include "LinkEnv.h"
#include "MicProtocol.h"
#include "EpiPairing.h"
#include "FilterQueries.h"
#include "Utilities.h"
#include "LinkParts.h"

namespace {

// A single value answer: long 0 into one field.
struct SingleValue {
  uint16_t code;
  int32_t QmcDedicated::*field;
  int bit;
  bool second;
};

constexpr SingleValue kSingleValues[] = {
    {0x0A04, &QmcDedicated::iSet0204, 0, false},  {0x0A08, &QmcDedicated::iSet0208, 1, false},
    {0x0A0C, &QmcDedicated::iSet020C, 2, false},  {0x0A14, &QmcDedicated::iSet0214, 4, false},
    {0x0A24, &QmcDedicated::iSet0224, 8, false},  {0x0A28, &QmcDedicated::iSet0228, 44, false},
    {0x0A2C, &QmcDedicated::iSet022C, 45, false}, {0x0A30, &QmcDedicated::iSet0230, 46, false},
    {0x0A34, &QmcDedicated::iSet0234, 48, false}, {0x0A38, &QmcDedicated::iSet0238, 49, false},
    {0x0A3C, &QmcDedicated::iSet023C, 50, false}, {0x0A40, &QmcDedicated::iSet0240, 51, false},
    {0x0B00, &QmcDedicated::iSet0300, 9, false},  {0x0B08, &QmcDedicated::iSet0308, 11, false},
    {0x0B1C, &QmcDedicated::iSet031C, 15, false}, {0x0B2C, &QmcDedicated::iSet032C, 0, true},
    {0x0B30, &QmcDedicated::iSet0330, 63, false}, {0x180C, &QmcDedicated::iDIALampType, 19, false},
    {0x1810, &QmcDedicated::iShutterTurret1, 20, false}, {0x1814, &QmcDedicated::iShutterTurret2, 21, false},
    {0x1A04, &QmcDedicated::iSet1204, 26, false}, {0x1A10, &QmcDedicated::iSet1210, 24, false},
    {0x1A14, &QmcDedicated::iSet1214, 25, false}, {0x1A24, &QmcDedicated::iSet1224, 28, false},
    {0x1A38, &QmcDedicated::iSet1238, 1, true},   {0x1A3C, &QmcDedicated::iSet123C, 2, true},
    {0x1B10, &QmcDedicated::iSet1310, 31, false}, {0x1B14, &QmcDedicated::iSet1314, 32, false},
    {0x1B18, &QmcDedicated::iSet1318, 34, false}, {0x1B1C, &QmcDedicated::iSet131C, 47, false},
    {0x1B20, &QmcDedicated::iSet1320, 62, false}, {0x1B24, &QmcDedicated::iSet1324, 3, true},
    {0x1B28, &QmcDedicated::iSet1328, 4, true},   {0x1B2C, &QmcDedicated::iSet132C, 5, true},
    {0x1B30, &QmcDedicated::iSet1330, 6, true},   {0x1D00, &QmcDedicated::iSet1500, 35, false},
    {0x1D04, &QmcDedicated::iSet1504, 33, false}, {0x1D08, &QmcDedicated::iSet1508, 37, false},
    {0x1D0C, &QmcDedicated::iSet150C, 38, false}, {0x1D10, &QmcDedicated::iSet1510, 39, false},
    {0x1D14, &QmcDedicated::iSet1514, 40, false}, {0x1F04, &QmcDedicated::iSet1704, 41, false},
    {0x1F08, &QmcDedicated::iSet1708, 42, false}, {0x6800, &QmcDedicated::iSet6000, 53, false},
    {0x6804, &QmcDedicated::iSet6004, 55, false},
    // The query is "680C" and the body echoes the code it was asked; the other
    // spelling is kept for bodies that answer with it.
    {0x680C, &QmcDedicated::iSet600C, 7, true},   {0x68C0, &QmcDedicated::iSet600C, 7, true},
};

// Metadata position-name answers and their lists.
struct NameAnswer {
  uint16_t code;
  int list;
};

constexpr NameAnswer kNameAnswers[] = {
    {0x1904, kNameCondenser}, {0x1908, kNameTurret1}, {0x190C, kNameTurret2}, {0x1910, kNameBarrier1},
    {0x1914, kNameBarrier2},  {0x1918, kNameLightPath}, {0x191C, kNameExPhase}, {0x1920, kNameMosa1},
    {0x1924, kNameMosa2},     {0x1928, kNameDICPrism}, {0x192C, kNameZoom},    {0x1930, kNameDSC},
};

// Item ids of the stored observation modes and the entry fields they fill.
enum class ModeField {
  kZ, kX, kY, kNosepiece, kTurret1Pos, kTurret1Shutter, kTurret2Pos, kTurret2Shutter, kCondenser, kLightPath,
  kBarrier1, kBarrier2, kShutterA, kShutterB, kDiaSwitch, kDiaIntensity, kTubeBase, kCollar, kMosa1, kMosa2,
  kMosaSub, kBrisaSwitches, kBrisaPos, kDICPrism, kDICPolarizer, kZoom, kAnalyzer, kBertrand
};

struct ModeItem {
  int id;
  ModeField field;
  int bit;  // -1: the shutter bit of the turret's assignment
  int index;
};

constexpr ModeItem kModeItems[] = {
    {160, ModeField::kZ, 0, 0},           {168, ModeField::kX, 1, 0},           {172, ModeField::kY, 2, 0},
    {128, ModeField::kNosepiece, 3, 0},   {131, ModeField::kNosepiece, 3, 0},   {140, ModeField::kTurret1Pos, 4, 0},
    {142, ModeField::kTurret1Pos, 4, 0},  {141, ModeField::kTurret1Shutter, 5, 0}, {143, ModeField::kTurret1Shutter, 5, 0},
    {144, ModeField::kTurret2Pos, 6, 0},  {146, ModeField::kTurret2Pos, 6, 0},  {145, ModeField::kTurret2Shutter, 7, 0},
    {147, ModeField::kTurret2Shutter, 7, 0}, {136, ModeField::kCondenser, 8, 0}, {137, ModeField::kCondenser, 8, 0},
    {152, ModeField::kLightPath, 9, 0},   {148, ModeField::kBarrier1, 24, 0},   {149, ModeField::kBarrier2, 25, 0},
    {176, ModeField::kShutterA, -1, 1},   {177, ModeField::kShutterB, -1, 2},   {180, ModeField::kDiaSwitch, 26, 0},
    {182, ModeField::kDiaSwitch, 26, 0},  {181, ModeField::kDiaIntensity, 27, 0}, {183, ModeField::kDiaIntensity, 27, 0},
    {185, ModeField::kTubeBase, 29, 0},   {188, ModeField::kCollar, 30, 0},     {192, ModeField::kMosa1, 31, 0},
    {196, ModeField::kMosa1, 31, 0},      {193, ModeField::kMosa2, 32, 0},      {197, ModeField::kMosa2, 32, 0},
    {194, ModeField::kMosaSub, 33, 0},    {224, ModeField::kBrisaSwitches, 43, 0}, {225, ModeField::kBrisaPos, 42, 0},
    {226, ModeField::kBrisaPos, 42, 1},   {227, ModeField::kBrisaPos, 42, 2},   {228, ModeField::kBrisaPos, 42, 3},
    {240, ModeField::kDICPrism, 34, 0},   {241, ModeField::kDICPolarizer, 35, 0}, {242, ModeField::kZoom, 21, 0},
    {243, ModeField::kAnalyzer, 36, 0},   {245, ModeField::kBertrand, 41, 0},
};

const ModeItem* FindModeItem(int id) {
  for (const ModeItem& m : kModeItems)
    if (m.id == id) return &m;
  return nullptr;
}

// Writes a stored-mode value; `notUsed` writes the field's not-used value
// instead (positions 0, switches -1; coordinates and collar untouched).
void WriteModeField(QmcModeEntry& e, const ModeItem& m, int32_t v, bool notUsed) {
  const int32_t pos = notUsed ? 0 : v;
  const int32_t sw = notUsed ? -1 : v;
  switch (m.field) {
    case ModeField::kZ: if (!notUsed) e.iZPos = v; break;
    case ModeField::kX: if (!notUsed) e.iXPos = v; break;
    case ModeField::kY: if (!notUsed) e.iYPos = v; break;
    case ModeField::kCollar: if (!notUsed) e.iCorrectionCollar = v; break;
    case ModeField::kNosepiece: e.iNosepiece = pos; break;
    case ModeField::kTurret1Pos: e.iTurret1Pos = pos; break;
    case ModeField::kTurret2Pos: e.iTurret2Pos = pos; break;
    case ModeField::kCondenser: e.iCondenser = pos; break;
    case ModeField::kLightPath: e.iLightPath = pos; break;
    case ModeField::kBarrier1: e.iBarrier1 = pos; break;
    case ModeField::kBarrier2: e.iBarrier2 = pos; break;
    case ModeField::kTubeBase: e.iTubeBaseTurret = pos; break;
    case ModeField::kMosa1: e.iMosaMainBranch1 = pos; break;
    case ModeField::kMosa2: e.iMosaMainBranch2 = pos; break;
    case ModeField::kMosaSub: e.iMosaSubBranch = pos; break;
    case ModeField::kZoom: e.iZoom = pos; break;
    case ModeField::kBrisaPos: e.iBrisaPos[m.index] = pos; break;
    case ModeField::kTurret1Shutter: e.iTurret1Shutter = sw; break;
    case ModeField::kTurret2Shutter: e.iTurret2Shutter = sw; break;
    case ModeField::kShutterA: e.iShutterA = notUsed ? -1 : (v == 1 ? 1 : 0); break;
    case ModeField::kShutterB: e.iShutterB = notUsed ? -1 : (v == 1 ? 1 : 0); break;
    case ModeField::kDiaSwitch: e.iDIALampSwitch = sw; break;
    case ModeField::kDiaIntensity: e.iDIALampPos = notUsed ? -1 : LampPercent(v); break;
    case ModeField::kBrisaSwitches:
      for (int u = 0; u < 4; ++u) e.iBrisaSwitch[u] = notUsed ? -1 : (v >> u) & 1;
      break;
    case ModeField::kDICPrism: e.iDICPrism = sw; break;
    case ModeField::kDICPolarizer: e.iDICPolarizer = sw; break;
    case ModeField::kAnalyzer: e.iAnalyzer = sw; break;
    case ModeField::kBertrand: e.iBertrandLens = sw; break;
  }
}

QString Text(const char* bytes) { return QString::fromUtf8(bytes); }

int BarrierSide(const QString& text) {
  if (text.contains(QStringLiteral("left"))) return 1;
  if (text.contains(QStringLiteral("right"))) return 2;
  if (text.contains(QStringLiteral("top"))) return 3;
  return 0;
}

QString Fixed2(double v) { return QString::number(v, 'f', 2); }

QString CodeText(uint16_t code) { return QString::asprintf("%04X", unsigned(code)); }

}  // namespace

void MicProtocol::ParseResponse() {
  const QmcFrame& f = AnswerFrame;
  const uint16_t code = f.GetCode();
  auto L = [&](int i) { return int32_t(f.GetArgLong(i)); };
  uint64_t& upd1 = sDedicatedUpdate.uiDedicatedUsageMask;
  uint64_t& upd2 = sDedicatedUpdate.uiDedicatedUsageMask2;
  // Writes one dedicated value into the current and the update record.
  auto both = [&](auto field, int32_t value) {
    field(sDedicated) = value;
    field(sDedicatedUpdate) = value;
  };
  auto mark = [&](int bit, bool second = false) { (second ? upd2 : upd1) |= Bit(bit); };

  for (const SingleValue& s : kSingleValues)
    if (s.code == code) {
      sDedicated.*s.field = L(0);
      sDedicatedUpdate.*s.field = L(0);
      mark(s.bit, s.second);
      return;
    }

  // Fixed arrays of values from long 0.
  auto array = [&](int32_t* cur, int32_t* upd, int count, int bit, bool percent = false) {
    for (int i = 0; i < count; ++i) cur[i] = upd[i] = percent ? LampPercent(L(i)) : L(i);
    mark(bit);
  };
  // An entry chosen by long 0 in 1..count; the values follow from long 1.
  auto indexOk = [&](int count) { return L(0) >= 1 && L(0) <= count; };
  const int n = L(0);

  switch (code) {
    case 0x0A10: array(sDedicated.iSet0210, sDedicatedUpdate.iSet0210, 4, 3); return;
    case 0x0A18: array(sDedicated.iSet0218, sDedicatedUpdate.iSet0218, 3, 5); return;
    case 0x0A1C: array(sDedicated.iSet021C, sDedicatedUpdate.iSet021C, 2, 6); return;
    case 0x0A20: array(sDedicated.iSet0220, sDedicatedUpdate.iSet0220, 3, 7); return;
    case 0x0B04:
      if (!indexOk(4)) return;
      both([&](QmcDedicated& r) -> int32_t& { return r.iSet0304[n - 1]; }, L(1));
      mark(10);
      return;
    case 0x0B10:
      if (!indexOk(8)) return;
      both([&](QmcDedicated& r) -> int32_t& { return r.iSet0310[n - 1]; }, L(1));
      mark(12);
      return;
    case 0x0B14:
      if (!indexOk(2)) return;
      both([&](QmcDedicated& r) -> int32_t& { return r.iSet0314[n - 1]; }, L(1));
      mark(13);
      return;
    case 0x0B18:
      if (!indexOk(10)) return;
      for (int k = 0; k < 3; ++k) both([&](QmcDedicated& r) -> int32_t& { return r.iSet0318[n - 1][k]; }, L(1 + k));
      mark(14);
      return;
    case 0x0B24:
      if (!indexOk(2)) return;
      both([&](QmcDedicated& r) -> int32_t& { return r.iSet0324[n - 1]; }, L(1));
      mark(16);
      return;
    case 0x1A00:
      // The same fields as status page 2 reports; no update bit.
      sDedicated.iSet1200[0] = sDedicatedUpdate.iSet1200[0] = L(0);
      sDedicated.iSet1200[1] = sDedicatedUpdate.iSet1200[1] = L(1);
      return;
    case 0x1A1C: array(sDedicated.iSet121C, sDedicatedUpdate.iSet121C, 6, 52, true); return;
    case 0x1A20: array(sDedicated.iSet1220Table[0], sDedicatedUpdate.iSet1220Table[0], 6, 27); return;
    case 0x1A2C: array(sDedicated.iSet1220Table[1], sDedicatedUpdate.iSet1220Table[1], 6, 27); return;
    case 0x1A28: array(sDedicated.iSet1228Table[0], sDedicatedUpdate.iSet1228Table[0], 6, 29); return;
    case 0x1A30: array(sDedicated.iSet1228Table[1], sDedicatedUpdate.iSet1228Table[1], 6, 29); return;
    case 0x1A34: array(sDedicated.iSet1228Table[2], sDedicatedUpdate.iSet1228Table[2], 6, 29); return;
    case 0x1B00: array(sDedicated.iSet1300, sDedicatedUpdate.iSet1300, 6, 30); return;
    case 0x1C00:
      if (!indexOk(2)) return;
      for (int k = 0; k < 2; ++k) both([&](QmcDedicated& r) -> int32_t& { return r.iSet1400[n - 1][k]; }, L(1 + k));
      mark(36);
      return;
    case 0x6900:
    case 0x6A00: {
      if (!indexOk(6)) return;
      // Longs 3 and 4 carry the fourth and the third value.
      static const int kOrder[7] = {0, 1, 3, 2, 4, 5, 6};
      for (int k = 0; k < 7; ++k) {
        const int32_t v = L(1 + k);
        QmcSlot& a = sDedicated.sSlot[n - 1];
        QmcSlot& b = sDedicatedUpdate.sSlot[n - 1];
        if (code == 0x6900) a.bFlag[kOrder[k]] = b.bFlag[kOrder[k]] = v != 0 ? 1 : 0;
        else a.iValue[kOrder[k]] = b.iValue[kOrder[k]] = v;
      }
      mark(54);
      return;
    }
    case 0x1C10:
    case 0x1C14:
      for (int i = 0; i < 4; ++i) {
        int32_t kind = g_sDedicated.sStoredPos[i].iPosKind;
        if (code == 0x1C10) {
          const int32_t z = L(i);
          if (z == kUnsetCoordinate) kind = kind == 0 ? 1 : kind == 2 ? 3 : kind;
          sDedicated.sStoredPos[i].iZ = sDedicatedUpdate.sStoredPos[i].iZ = z;
        } else {
          const int32_t x = L(i);
          const int32_t y = L(4 + i);
          if (y == kUnsetCoordinate) kind = kind == 0 ? 2 : kind == 1 ? 3 : kind;
          sDedicated.sStoredPos[i].iX = sDedicatedUpdate.sStoredPos[i].iX = x;
          sDedicated.sStoredPos[i].iY = sDedicatedUpdate.sStoredPos[i].iY = y;
        }
        sDedicated.sStoredPos[i].iPosKind = sDedicatedUpdate.sStoredPos[i].iPosKind = kind;
      }
      mark(code == 0x1C10 ? 60 : 61);
      return;
    default: break;
  }

  // Versions and network settings: the version-information group.
  QmcBodyInfo& info = sDedicated.sBodyInfo;
  QmcBodyInfo& infoUpd = sDedicatedUpdate.sBodyInfo;
  char text[57] = {};
  auto lowBytes = [&](int count, uint8_t* out) {
    for (int i = 0; i < count; ++i) out[i] = uint8_t(f.GetArgWord(i));
  };
  switch (code) {
    case 0x0800: {
      f.GetText(6, text);
      info.sVersion = infoUpd.sVersion = Text(text);
      const QString& v = info.sVersion;
      // By number: a body reporting "V1.9" is not newer than "V1.10".
      auto atLeast = [&](const char* tag) { return uint8_t(FirmwareAtLeast(v, QLatin1String(tag)) ? 1 : 0); };
      bHigherV110 = atLeast("V1.10");
      bHigherV120 = atLeast("V1.20");
      bHigherV121 = atLeast("V1.21");
      bHigherV150 = atLeast("V1.50");
      bHigherV180 = atLeast("V1.80");
      bHigherV210 = atLeast("V2.10");
      bHigherV220 = atLeast("V2.20");
      sDedicated.uiDedicatedUsageMask = MakeDedicatedUsageMask(AccessoryMask);
      sDedicated.uiDedicatedUsageMask2 = MakeDedicatedUsageMask2(AccessoryMask);
      LinkLog(QStringLiteral("### Version:%1, Higher V1.10:%2, Higher V1.20:%3, Higher V1.21:%4, Higher V1.50:%5, "
                             "Higher V1.80:%6, Higher V2.10:%7")
                  .arg(v)
                  .arg(bHigherV110)
                  .arg(bHigherV120)
                  .arg(bHigherV121)
                  .arg(bHigherV150)
                  .arg(bHigherV180)
                  .arg(bHigherV210),
              2);
      mark(17);
      return;
    }
    case 0x0810:
      if (iVersionAnswerIndex < 2) {
        info.iInfoValue[iVersionAnswerIndex] = infoUpd.iInfoValue[iVersionAnswerIndex] = f.GetArgWord(0);
        ++iVersionAnswerIndex;
      }
      mark(17);
      return;
    case 0x0820:
      f.GetText(6, text);
      info.sInfoText[0] = infoUpd.sInfoText[0] = Text(text);
      mark(17);
      return;
    case 0x0880:
      info.iInfoValue[2] = infoUpd.iInfoValue[2] = f.GetArgWord(0);
      mark(17);
      return;
    case 0x5800:
    case 0x5804:
    case 0x5808: {
      uint8_t b[4];
      lowBytes(4, b);
      const QString t = IPv4BytesToText(b);
      QString QmcBodyInfo::*field = code == 0x5800   ? &QmcBodyInfo::sIPv4Address
                                    : code == 0x5804 ? &QmcBodyInfo::sIPv4Mask
                                                     : &QmcBodyInfo::sIPv4Gateway;
      info.*field = infoUpd.*field = t;
      if (code == 0x5800) LinkLog(QStringLiteral("### IPV4 IP Address:") + t, 2);
      mark(17);
      return;
    }
    case 0x5810: {
      uint16_t w[8];
      for (int i = 0; i < 8; ++i) w[i] = f.GetArgWord(i);
      info.sIPv6Address = infoUpd.sIPv6Address = IPv6WordsToText(w);
      LinkLog(QStringLiteral("### IPV6 IP Address:") + info.sIPv6Address, 2);
      mark(17);
      return;
    }
    case 0x5814:
      info.iIPv6Prefix = infoUpd.iIPv6Prefix = f.GetArgWord(0);
      LinkLog(QStringLiteral("### IPV6 Prefix:%1").arg(info.iIPv6Prefix), 2);
      mark(17);
      return;
    case 0x5818:
      info.iDHCP = infoUpd.iDHCP = f.GetArgWord(0);
      LinkLog(QStringLiteral("### DHCP:%1").arg(info.iDHCP), 2);
      mark(17);
      return;
    case 0x58FF:
      info.iIPVersion = infoUpd.iIPVersion = f.GetArgWord(0);
      LinkLog(QStringLiteral("### IP Version:%1").arg(info.iIPVersion), 2);
      mark(17);
      return;
    case 0x5820: {
      uint8_t b[6];
      lowBytes(6, b);
      info.sMACAddress = infoUpd.sMACAddress = MacBytesToText(b);
      LinkLog(QStringLiteral("### MAC address:") + info.sMACAddress, 2);
      mark(17);
      return;
    }
    case 0x5824:
      f.GetText(13, text);
      info.sCircuit = infoUpd.sCircuit = Text(text);
      LinkLog(QStringLiteral("### Ka7 circuit:") + info.sCircuit, 2);
      mark(17);
      return;
    case 0x5828: {
      uint8_t b[6];
      lowBytes(6, b);
      QString mac = MacBytesToText(b);
      // Not a usable address: the one given at start (kept in the mirror).
      if (!IsValidMacAddress(mac)) mac = g_sDedicated.sAssistCameraMAC;
      sDedicated.sAssistCameraMAC = sDedicatedUpdate.sAssistCameraMAC = mac;
      LinkLog(QStringLiteral("### AssistCameraMACAddress:") + mac, 2);
      mark(58);
      return;
    }
    case 0xE830: {
      f.GetText(8, text);
      QString t = Text(text);
      t.remove(QStringLiteral("PDB"));
      info.sInfoText[1] = infoUpd.sInfoText[1] = t;
      mark(17);
      return;
    }
    case 0x1800: {
      for (int i = 0; i < 4; ++i) {
        uint16_t number = 0;
        char name[9] = {};
        uint8_t lead = 0;
        f.GetNumberedName(i, number, name, lead);
        if (number == 0 || number > 100) break;
        const QString t = Text(name);
        if (number <= 80) {
          const int item = number - 1;
          sDedicated.sPartCodeTable[item].sPartCode = t;
          sDedicated.sPartCodeTable[item].iPartKind = lead;
          sDedicatedUpdate.sPartCodeTable[item] = sDedicated.sPartCodeTable[item];
          sDedicated.uiDedicatedUsageMask |= Bit(18);
          mark(18);
          ApplyControlStateForItem(item);
          continue;
        }
        switch (number) {
          case 82:
          case 83:
          case 84:
          case 85: {
            QRect& r = number <= 83 ? sDedicated.rCrop : sDedicated.rCropBertrand;
            const int a = t.left(4).toInt();
            const int b = t.mid(4, 4).toInt();
            const bool bert = number >= 84;
            if (number % 2 == 0) {
              r.setRect(a, b, r.width(), r.height());
              LinkLog(QStringLiteral("### Crop%1XY: l=%2 t=%3").arg(bert ? QStringLiteral("Bert") : QString()).arg(a).arg(b), 2);
            } else {
              r.setRect(r.left(), r.top(), a, b);
              LinkLog(QStringLiteral("### Crop%1WH: w=%2 h=%3").arg(bert ? QStringLiteral("Bert") : QString()).arg(a).arg(b), 2);
            }
            sDedicatedUpdate.rCrop = sDedicated.rCrop;
            sDedicatedUpdate.rCropBertrand = sDedicated.rCropBertrand;
            mark(59);
            break;
          }
          case 90:
            sDedicated.iSetLast = sDedicatedUpdate.iSetLast = t.contains(QLatin1Char('1')) ? 1 : 0;
            LinkLog(QStringLiteral("### Incubator:%1").arg(sDedicated.iSetLast), 2);
            mark(8, true);
            break;
          case 96:
          case 97: {
            const int side = BarrierSide(t);
            int32_t QmcDedicated::*field = number == 96 ? &QmcDedicated::iBarrier1Type : &QmcDedicated::iBarrier2Type;
            LinkLog(QStringLiteral("### BA%1 Mount:%2").arg(number == 96 ? 1 : 2).arg(side), 2);
            if (side == g_sDedicated.*field) break;
            sDedicated.*field = sDedicatedUpdate.*field = side;
            mark(43);
            break;
          }
          case kRegPassword:
            // Never logged in the clear.
            LinkLog(QStringLiteral("### Password:%1").arg(t.isEmpty() ? QString() : QStringLiteral("********")), 2);
            if (SamePassword(t, g_sDedicated.sPassword)) break;
            sDedicated.sPassword = sDedicatedUpdate.sPassword = t;
            mark(57);
            break;
          case 100:
          case 99:
            if (number == 100) sDedicated.sSystemName = t;
            else sDedicated.sSystemName += t;
            sDedicatedUpdate.sSystemName = sDedicated.sSystemName;
            LinkLog(QStringLiteral("### SystemName:") + sDedicated.sSystemName, 2);
            mark(56);
            break;
          default: break;
        }
      }
      return;
    }
    default: break;
  }

  // Metadata.
  uint64_t& mu = sMetaDataUpdate.uiMetaDataUsageMask;
  for (const NameAnswer& a : kNameAnswers) {
    if (a.code != code) continue;
    if (n < 1 || n > 8) return;
    char name[31];
    char desc[11];
    f.GetPositionName(name, desc);
    QmcPositionName& e = sMetaData.sPositionName[a.list][n - 1];
    e.sName = Text(name);
    e.sDescription = Text(desc);
    if (a.list == kNameLightPath) {
      if (IsBlankText(e.sName)) {
        if (n == 1) e.sName = QStringLiteral("E100");
        else if (n == 2) e.sName = QStringLiteral("R100");
        else if (n == 3)
          e.sName = g_iBodyModel == 1 ? QStringLiteral("AUX")
                    : (StatusPage[0][38] & 1) ? QStringLiteral("B100")
                                               : QStringLiteral("L80");
        else if (n == 4) e.sName = QStringLiteral("L100");
      }
      e.sDescription = e.sName;
    } else if (a.list == kNameExPhase) {
      if (n == 1) e.sName = e.sDescription = QStringLiteral("OPEN");
      else if (IsBlankText(e.sName) && !IsBlankText(e.sDescription)) e.sName = e.sDescription;
    }
    if (a.list == kNameTurret1 || a.list == kNameTurret2) ComplementFilterData(e);
    else if (a.list != kNameExPhase) ComplementFilterName(e);
    mu |= Bit(MetaDataBitOfNameList(a.list));
    LinkLog(QStringLiteral("### ParseResponse[%1]: iValue =%2 %3 %4").arg(CodeText(code), QString::number(n), e.sName, e.sDescription),
            2);
    return;
  }

  auto limit = [&](int32_t& field, int bit, const char* what) {
    field = L(0);
    mu |= Bit(bit);
    LinkLog(QStringLiteral("### ParseResponse[%1]:%2 %3").arg(CodeText(code), QLatin1String(what), QString::number(field)),
            2);
  };
  switch (code) {
    case 0x1934:
      for (int i = 0; i < 4; ++i) sMetaData.iLedWavelength[i] = L(i);
      mu |= Bit(14);
      return;
    case 0x1900: {
      if (n < 1 || n > 8) return;
      ObjectiveRecord r{};
      if (!f.GetObjectiveRecord(4, r)) return;
      QmcObjective& o = sMetaData.sObjective[n - 1];
      const QString part = Text(r.sPartCode);
      const int found = FindCatalogueObjective(sMetaData, part);
      if (found >= 0) {
        o = sMetaData.sCatalogue.sObjectives.at(found);
      } else {
        o.Clear();
        o.sPartCode = part;
        o.dMagnification = r.uiMagnification10 / 10.0;
        o.dNA = r.uiNA1000 / 1000.0;
        o.iImmersionCode = r.uiImmersionCode;
        o.sSeries = ConvertSeriesToDisp(Text(r.sSeries));
        o.dWD = Text(r.sWD).toDouble();
        o.sType = Text(r.sType);
        o.sImmersion = Text(r.sImmersion);
        o.iKind = r.uiKind;
      }
      mu |= Bit(0);
      LinkLog(QStringLiteral("### ParseResponse[1900]: iValue=%1, %2, %3, %4, %5, %6")
                  .arg(n)
                  .arg(o.sPartCode, Fixed2(o.dMagnification), Fixed2(o.dNA), o.sSeries, Fixed2(o.dWD)),
              2);
      return;
    }
    case 0x1938: {
      if (n < 1 || n > 8) return;
      QmcObjective& o = sMetaData.sObjective[n - 1];
      if (FindCatalogueObjective(sMetaData, o.sPartCode) >= 0) return;
      ObjectiveExtra x{};
      if (!f.GetObjectiveExtra(4, x)) return;
      o.iCollar = x.bCollar;
      o.uiFlags = x.uiFlags;
      o.sPhaseRing = Text(x.sPhaseRing);
      o.sExPhase = Text(x.sExPhase);
      o.sDICType = Text(x.sDICType);
      o.sDICPrism = Text(x.sDICPrism);
      o.sDICType2 = Text(x.sDICType2);
      o.sDICPrism2 = Text(x.sDICPrism2);
      o.iClass = x.bClass;
      o.sVrex = Text(x.sVrex);
      mu |= Bit(0);
      LinkLog(QStringLiteral("### ParseResponse[1938]: iValue=%1, %2, %3, %4, %5").arg(n).arg(o.iCollar).arg(o.uiFlags).arg(o.sPhaseRing, o.sExPhase), 2);
      return;
    }
    case 0x1A08: limit(sMetaData.iXSoftLimit[1], 28, "StageX(Upper:SoftLimitEnabled)"); return;
    case 0x1B08: limit(sMetaData.iXSoftLimit[0], 28, "StageX(Lower:SoftLimitEnabled)"); return;
    case 0x1A0C: limit(sMetaData.iYSoftLimit[1], 29, "StageY(Upper:SoftLimitEnabled)"); return;
    case 0x1B0C: limit(sMetaData.iYSoftLimit[0], 29, "StageY(Lower:SoftLimitEnabled)"); return;
    case 0x1B04: limit(sMetaData.iZSoftLimit[1], 30, "Z(Upper:SoftLimitEnabled)"); return;
    case 0x1C08: sMetaData.bXSoftLimitEnable = L(0) == 1 ? 1 : 0, mu |= Bit(32); return;
    case 0x1C0C: sMetaData.bYSoftLimitEnable = L(0) == 1 ? 1 : 0, mu |= Bit(33); return;
    case 0x1C04: sMetaData.bZSoftLimitEnable = L(0) == 1 ? 1 : 0, mu |= Bit(34); return;
    case 0x0C00: {
      if (n != 1 && n != 2) return;
      uint8_t block[40];
      f.GetRawBlock(block);
      CompareChangeTable(n, block);
      std::memcpy(ChangeTable[n - 1], block, sizeof block);
      return;
    }
    default: break;
  }

  // Stored observation modes.
  const int high = code >> 8;
  const int low = code & 0xFF;
  if (high == 0x4A && low >= 0x01 && low <= 0x08) {
    f.GetText(14, text);
    sMode.sEntry[low - 1].sName = Text(text);
    bModeUpdated = 1;
  } else if (high == 0x4A && low >= 0x11 && low <= 0x18) {
    QmcModeEntry& e = sMode.sEntry[low - 0x11];
    for (int i = 0; i < 9; ++i) {
      uint8_t id = 0;
      uint32_t value = 0;
      if (!f.GetByteLongPair(i, id, value) || id == 0) break;
      const ModeItem* m = FindModeItem(id);
      if (!m) continue;
      uint64_t bit = 0;
      if (m->bit >= 0) bit = Bit(m->bit);
      else bit = m->index == 1 ? GetShutter1UsageBit(sDedicated) : GetShutter2UsageBit(sDedicated);
      e.uiDataUsageMask |= bit;
      WriteModeField(e, *m, int32_t(value), false);
    }
    bModeUpdated = 1;
  } else if (high == 0x49 && low >= 0x01 && low <= 0x08) {
    QmcModeEntry& e = sMode.sEntry[low - 1];
    for (int i = 0; i < 23; ++i) {
      uint8_t id = 0;
      uint8_t used = 0;
      if (!f.GetBytePair(i, id, used) || id == 0) break;
      const ModeItem* m = FindModeItem(id);
      if (m && used == 0) WriteModeField(e, *m, 0, true);
    }
    bModeUpdated = 1;
  }
}

void MicProtocol::CompareChangeTable(int table, const uint8_t* bytes) {
  if ((table != 1 && table != 2) || !bytes) return;
  if (bFirstChangeTable) {
    bFirstChangeTable = 0;
    return;
  }
  const uint8_t* old = ChangeTable[table - 1];
  uint64_t& M = sMetaDataRequery.uiMetaDataUsageMask;
  uint64_t& D = sDedicatedRequery.uiDedicatedUsageMask;
  uint64_t& D2 = sDedicatedRequery.uiDedicatedUsageMask2;
  auto changed = [&](int i) { return bytes[i] != old[i]; };
  if (table == 1) {
    static const uint64_t kMeta[14] = {0x1, 0x8, 0x2, 0x4, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000};
    for (int i = 0; i < 14; ++i)
      if (changed(i)) M |= kMeta[i];
    if (changed(14)) D |= 0xF00080000040000, D2 |= 0x100;
    // Bytes 16..39; byte 19 depends on the firmware, 29..31 are metadata.
    static const uint64_t kDed[24] = {0x3,          0x404,        0x4000000000008, 0,
                                      0x3000,       0x800,        0xC000,          0x200,
                                      0xC00000,     0x40000000,   0x1000000000,    0xC000000,
                                      0x30000000,   0,            0,               0,
                                      0x2000000000, 0x4000000000, 0x8000000000,    0x10000000000,
                                      0x100000000,  0x80,         0x10000,         0x400000000};
    for (int i = 16; i < 40; ++i)
      if (changed(i)) D |= kDed[i - 16];
    if (changed(19)) D |= 0x1000000000060 | (bHigherV120 ? 0xA000000000000 : 0x2100000000000);
    if (changed(29)) M |= 0x40000000;
    if (changed(30)) M |= 0x10000000;
    if (changed(31)) M |= 0x20000000;
  } else {
    if (changed(3)) D |= 0x80000000;
    if (changed(4)) D |= 0x400000000000;
    if (changed(7)) D |= 0x80000;
    for (int k = 0; k < 8; ++k)
      if (changed(8 + k) || changed(16 + k)) sModeRequery.sEntry[k].uiDataUsageMask = sMode.uiDataUsageMask | Bit(60);
    if (changed(24) || changed(25)) D |= 0x40000000000000;
    if (changed(26)) D |= 0x1000000000000000;
    if (changed(27)) D |= 0x2000000000000000;
    if (changed(29)) D2 |= 0x8;
    if (changed(30)) D2 |= 0x10;
    if (changed(31)) D2 |= 0x20;
    if (changed(32)) D2 |= 0x40;
    if (changed(33)) D |= 0x8000000000000000;
  }
}
