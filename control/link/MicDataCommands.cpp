// Data change records and metadata change records into set lists, and the
// metadata query list.
#include <QStringList>
#include <cstdlib>

#include "LinkEnv.h"
#include "MicProtocol.h"
#include "ObjectiveQueries.h"
#include "FilterQueries.h"
#include "CommandText.h"
#include "RecordMerge.h"
#include "Utilities.h"
#include "LinkParts.h"

namespace {

// Relative steps beyond this are not a request of the user interface (the
// devices have six positions); they would only flood the send queue.
constexpr int64_t kMaxRelativeSteps = 64;

// Dia lamp percent as the body's 0..2100 scale.
QString Item(const char* unit, int32_t value) {
  return QLatin1Char(',') + QLatin1String(unit) + QLatin1Char(',') + QString::number(value);
}

void Repeat(QStringList& out, const QString& text, int64_t count) {
  for (int64_t i = 0; i < count; ++i) out << text;
}

// The follow-up texts of the marked groups, ascending, each once.
void AppendFollowUps(QStringList& out, const bool (&groups)[16]) {
  for (int g = 0; g < 16; ++g)
    if (groups[g]) out << QStringLiteral("0104,%1").arg(g);
}

// A metadata name list: usage bit, set code, query code, list, positions set,
// positions queried, follow-up group.
struct MetaNameCommand {
  int bit;
  const char* setCode;
  const char* queryCode;
  int list;
  int setCount;
  int queryCount;
  int group;
};

// The camera-port list: the settings form's Camera 1 and Camera 2 are its
// second and third entries, so three go out and come back (the body keeps eight).
constexpr int kCameraPortEntries = 3;

constexpr MetaNameCommand kMetaNameCommands[] = {
    {KA7_META_BIT_TURRET1_NAMES, "1108", "1908", kNameTurret1, 6, 6, 1},
    {KA7_META_BIT_TURRET2_NAMES, "110C", "190C", kNameTurret2, 6, 6, 1},
    {KA7_META_BIT_CONDENSER_NAMES, "1104", "1904", kNameCondenser, 7, 7, 0},
    {KA7_META_BIT_BARRIER1_NAMES, "1110", "1910", kNameBarrier1, 7, 7, 1},
    {KA7_META_BIT_BARRIER2_NAMES, "1114", "1914", kNameBarrier2, 7, 7, 1},
    {KA7_META_BIT_LIGHTPATH_NAMES, "1118", "1918", kNameLightPath, 4, 4, 2},
    {KA7_META_BIT_TUBEBASE_NAMES, "111C", "191C", kNameExPhase, 4, 4, 2},
    {KA7_META_BIT_MOSA1_NAMES, "1120", "1920", kNameMosa1, 2, 1, 2},
    {KA7_META_BIT_MOSA2_NAMES, "1124", "1924", kNameMosa2, 2, 1, 2},
    {KA7_META_BIT_DIC_PRISM_NAMES, "1128", "1928", kNameDICPrism, 6, 6, 0},
    {KA7_META_BIT_ZOOM_NAMES, "112C", "192C", kNameZoom, 2, 2, 2},
    {KA7_META_BIT_CAMERA_PORT_NAMES, "1130", "1930", kNameDSC, kCameraPortEntries, kCameraPortEntries, 2},
};

}  // namespace

QStringList MicProtocol::DataSetTexts(const QmcData& r, EpiLedWalkAt* walk) {
  const uint64_t m = r.uiDataUsageMask;
  QStringList out;
  if (walk) *walk = EpiLedWalkAt{};

  // Axis parameters: sData keeps the last accepted value of each.
  auto axis = [](const char* unit, int32_t first, int32_t second, int32_t& keptFirst, int32_t& keptSecond) {
    if (first >= 1 && first <= 22) keptFirst = first;
    if (second >= 0 && second <= 9) keptSecond = second;
    return Item(unit, first) + QLatin1Char(',') + QString::number(keptSecond);
  };
  QString xy;
  if (m & Bit(KA7_DATA_BIT_XPOSITION)) xy += axis("A8", r.iXSpeed, r.iXTolerance, sData.iXSpeed, sData.iXTolerance);
  if (m & Bit(KA7_DATA_BIT_YPOSITION)) xy += axis("AC", r.iYSpeed, r.iYTolerance, sData.iYSpeed, sData.iYTolerance);
  if (!xy.isEmpty()) out << QStringLiteral("17FF") + xy;
  if (m & Bit(KA7_DATA_BIT_ZPOSITION))
    out << QStringLiteral("17FF") + axis("A0", r.iZSpeed, r.iZTolerance, sData.iZSpeed, sData.iZTolerance);

  // Plain device settings, in the order of the unit table.
  QStringList items;
  auto unit = [&](int bit, const char* code, int32_t value) {
    if (m & Bit(bit)) items << Item(code, value);
  };
  unit(KA7_DATA_BIT_NOSEPIECE, "80", r.iNosepiece);
  unit(KA7_DATA_BIT_CONDENSER, "88", r.iCondenser);
  unit(KA7_DATA_BIT_TURRET1POS, "8C", r.iTurret1Pos);
  unit(KA7_DATA_BIT_TURRET1SHUTTER, "8D", r.iTurret1Shutter);
  unit(KA7_DATA_BIT_TURRET2POS, "90", r.iTurret2Pos);
  unit(KA7_DATA_BIT_TURRET2SHUTTER, "91", r.iTurret2Shutter);
  unit(KA7_DATA_BIT_BARRIER1, "94", r.iBarrier1);
  unit(KA7_DATA_BIT_BARRIER2, "95", r.iBarrier2);
  unit(KA7_DATA_BIT_LIGHTPATH, "98", r.iLightPath);
  unit(KA7_DATA_BIT_XPOSITION, "A8", r.iXPos);
  unit(KA7_DATA_BIT_YPOSITION, "AC", r.iYPos);
  unit(KA7_DATA_BIT_ZPOSITION, "A0", r.iZPos);
  // A shutter goes to the turret slot that reports its kind (1 epi, 2 dia, 3 aux).
  const int slot1 = StatusPage[0][ka7::status::page1::Shutter1] & 3;
  const int slot2 = StatusPage[0][ka7::status::page1::Shutter2] & 3;
  auto shutter = [&](int bit, int kind, int32_t field) {
    if (!(m & Bit(bit))) return;
    const int32_t value = field == 1 ? 1 : 2;
    if (slot1 == kind) items << Item("B0", value);
    else if (slot2 == kind) items << Item("B1", value);
  };
  shutter(KA7_DATA_BIT_SHUTTER_EPI, 1, r.iShutterEpi);
  shutter(KA7_DATA_BIT_SHUTTER_DIA, 2, r.iShutterDIA);
  shutter(KA7_DATA_BIT_SHUTTER_AUX, 3, r.iShutterAux);
  const int32_t lampType = sDedicated.iDIALampType;
  if (lampType == 0 || lampType == 1) {
    unit(KA7_DATA_BIT_DIALAMP_SWITCH, lampType == 0 ? "B4" : "B6", r.iDIALampSwitch);
    unit(KA7_DATA_BIT_DIALAMP_POS, lampType == 0 ? "B5" : "B7", LampScale(r.iDIALampPos));
  }
  unit(KA7_DATA_BIT_TUBEBASE_TURRET, "B9", r.iTubeBaseTurret);
  unit(KA7_DATA_BIT_MOSA_MAIN_BRANCH1, "C0", r.iMosaMainBranch1);
  unit(KA7_DATA_BIT_MOSA_MAIN_BRANCH2, "C1", r.iMosaMainBranch2);
  unit(KA7_DATA_BIT_MOSA_SUB_BRANCH, "C2", r.iMosaSubBranch);
  unit(KA7_DATA_BIT_CORRECTION_COLLAR, "BC", r.iCorrectionCollar);
  unit(KA7_DATA_BIT_ZLK_SWITCH, "C8", r.iZLKSwitch);
  unit(KA7_DATA_BIT_ZLK_OFFSET, "C9", r.iZLKOffset);
  unit(KA7_DATA_BIT_ZLK_DM, "CA", r.iZLKDM == 2 ? 1 : 2);
  if (m & Bit(KA7_QMC_BIT_BRISA_SWITCH)) {
    int32_t bits = 0;
    for (int c = 0; c < 4; ++c)
      if (r.iBrisaSwitch[c] != 0) bits |= 1 << c;
    items << Item("E0", bits);
  }
  if (m & Bit(KA7_QMC_BIT_BRISA_POS)) {
    static const char* const kBrisaUnits[4] = {"E1", "E2", "E3", "E4"};
    for (int c = 0; c < 4; ++c) items << Item(kBrisaUnits[c], r.iBrisaPos[c]);
  }
  for (int i = 0; i < items.size(); i += 8) out << QStringLiteral("21FF") + items.mid(i, 8).join(QString());

  if (m & Bit(KA7_DATA_BIT_ZESCAPE)) {
    if (r.iZEscape == 0) out << QStringLiteral("23A0,8,1");
    else if (r.iZEscape == 1) out << QStringLiteral("23A0,9,1");
    else if (r.iZEscape == 10) out << QStringLiteral("23A0,10,1");
  }

  // Epi LED unit: select each channel, switch and step it relative to the
  // state model's values, then wait for status page 2 to show the channel.
  if (m & Bit(KA7_DATA_BIT_EPILED_UNIT)) {
    const int selected = r.iEpiLedUnit;
    const int first = int(out.size());
    int last = 0;
    for (int c = 1; c <= 4; ++c) {
      if (selected >= 1 && selected <= 4 && selected != c) continue;
      if (r.iEpiLedSwitch[c - 1] < 0 || g_sData.iEpiLedSwitch[c - 1] < 0) continue;
      QStringList steps;
      steps << QStringLiteral("23F4,%1").arg(c);
      if (m & Bit(KA7_DATA_BIT_EPILED_SWITCH)) {
        if (r.iEpiLedSwitch[c - 1] == 1 && g_sData.iEpiLedPos[c - 1] == 0) steps << QStringLiteral("23F4,6");
        steps << QStringLiteral("23F4,%1").arg(r.iEpiLedSwitch[c - 1] != 0 ? 8 : 7);
      }
      if (m & Bit(KA7_DATA_BIT_EPILED_POS)) {
        const int64_t d = int64_t(r.iEpiLedPos[c - 1]) - g_sData.iEpiLedPos[c - 1];
        if (d != 0) {
          LinkLog(QStringLiteral("### EPI_LEDPos: Ch%1.%2to%3").arg(c).arg(g_sData.iEpiLedPos[c - 1]).arg(r.iEpiLedPos[c - 1]));
          if (std::llabs(d) > kMaxRelativeSteps)
            LinkLog(QStringLiteral("Epi LED channel %1: a change of %2 steps is refused").arg(c).arg(d));
          else
            Repeat(steps, QStringLiteral("23F4,%1").arg(d > 0 ? 6 : 5), std::llabs(d));
        }
      }
      for (const QString& s : steps) LinkLog(QStringLiteral("### Command:") + s);
      out << steps << QStringLiteral("23F4,%1").arg(c) << QStringLiteral("0200,2");
      last = c;
    }
    // A walk over every channel would leave the body (its panel, every other
    // host) on the last one. It ends on the channel the request switches on
    // alone, or else selects again the channel the body had, with the wait
    // for the page that shows it.
    const bool named = selected >= 1 && selected <= 4;
    if (last != 0 && !named) {
      const int32_t asked = EpiLedChannelAsked(r, g_sData);
      const int32_t had = g_sData.iEpiLedUnit >= 1 && g_sData.iEpiLedUnit <= 4 ? g_sData.iEpiLedUnit : last;
      if (asked == 0 && walk) *walk = EpiLedWalkAt{first, int(out.size())};
      if (asked != last) out << QStringLiteral("23F4,%1").arg(asked != 0 ? asked : had) << QStringLiteral("0200,2");
    }
  }

  // Fibre light source: its shutter toggles, its ND filter steps.
  if ((m & Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER)) && r.iFervoluxShutter != g_sData.iFervoluxShutter) out << QStringLiteral("23F8,1");
  if (m & Bit(KA7_DATA_BIT_FERVOLUX_POS)) {
    const int64_t d = int64_t(r.iFervoluxPos) - g_sData.iFervoluxPos;
    if (std::llabs(d) > kMaxRelativeSteps)
      LinkLog(QStringLiteral("Fervolux: a change of %1 ND steps is refused").arg(d));
    else if (d != 0)
      Repeat(out, QStringLiteral("23F8,%1").arg(d > 0 ? 3 : 2), std::llabs(d));
  }
  return out;
}

int MicProtocol::MakeDataSetCommands(const QmcData& change, FrameSlots dest, EpiLedWalkAt* walk) {
  EpiLedWalkAt at;
  const int written = WriteList(DataSetTexts(change, &at), dest, "DataSet");
  if (walk) *walk = written > 0 ? at : EpiLedWalkAt{};
  return written;
}

QStringList MicProtocol::MetaDataSetTexts(QmcMetaData& r) {
  const uint64_t m = r.uiMetaDataUsageMask;
  QStringList out;
  bool groups[16] = {};

  // Of the objectives and name lists, only the positions the record marks
  // (all of a list it marks none of): the body keeps the others as they are.
  for (int n = 1; n <= 6; ++n) {
    if (!WritesPosition(r, -1, n)) continue;
    out << QStringLiteral("1100,%1,").arg(n) + BuildObjectiveCommandText(r.sObjective[n - 1]);
    out << QStringLiteral("1138,%1,").arg(n) + BuildObjectiveCommandText2(r.sObjective[n - 1]);
    groups[0] = true;
  }
  for (const MetaNameCommand& c : kMetaNameCommands) {
    for (int n = 1; n <= c.setCount; ++n) {
      if (!WritesPosition(r, c.list, n)) continue;
      QmcPositionName& entry = r.sPositionName[c.list][n - 1];
      CompleteNameForBody(entry, c.list);
      groups[c.group] = true;
      // A cleared position ("-----" or nothing) is sent unnamed: the body then
      // holds no name for it, where an "Empty" would read back as a name.
      if (IsBlankText(entry.sName)) {
        out << QLatin1String(c.setCode) + QStringLiteral(",%1,").arg(n) + QString(10, QLatin1Char(' ')) +
                   QLatin1Char(',') + QString(10, QLatin1Char(' '));
        continue;
      }
      out << QLatin1String(c.setCode) + QStringLiteral(",%1,").arg(n) + CommandTextField(entry.sDescription) +
                 QLatin1Char(',') + CommandTextField(entry.sName);
    }
  }
  if (m & Bit(KA7_META_BIT_LED_WAVELENGTHS)) {
    out << QStringLiteral("1134,%1,%2,%3,%4")
               .arg(r.iLedWavelength[0])
               .arg(r.iLedWavelength[1])
               .arg(r.iLedWavelength[2])
               .arg(r.iLedWavelength[3]);
    groups[4] = true;
  }
  auto flag = [&](int bit, const char* code, uint8_t enable, int group) {
    if (!(m & Bit(bit))) return;
    out << QLatin1String(code) + QStringLiteral(",%1").arg(enable != 0 ? 1 : 0);
    groups[group] = true;
  };
  flag(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE, "1408", r.bXSoftLimitEnable, 7);
  flag(KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE, "140C", r.bYSoftLimitEnable, 7);
  flag(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE, "1404", r.bZSoftLimitEnable, 6);
  if (m & Bit(KA7_META_BIT_X_SOFT_LIMIT)) {
    out << QStringLiteral("1308,%1").arg(r.iXSoftLimit[0]) << QStringLiteral("1208,%1").arg(r.iXSoftLimit[1]);
    groups[7] = true;
  }
  if (m & Bit(KA7_META_BIT_Y_SOFT_LIMIT)) {
    out << QStringLiteral("130C,%1").arg(r.iYSoftLimit[0]) << QStringLiteral("120C,%1").arg(r.iYSoftLimit[1]);
    groups[7] = true;
  }
  if (m & Bit(KA7_META_BIT_Z_SOFT_LIMIT)) {
    out << QStringLiteral("1304,%1").arg(r.iZSoftLimit[1]);
    groups[6] = true;
  }
  if (m & Bit(KA7_QMC_META_BIT_UPPER_TURRET)) {
    out << QStringLiteral("1004");
    groups[3] = true;
  }
  if (m & Bit(KA7_QMC_META_BIT_MAIN_BRANCH_LAYER)) {
    out << QStringLiteral("1008");
    groups[3] = true;
  }
  AppendFollowUps(out, groups);
  if (m & (Bit(KA7_QMC_META_BIT_UPPER_TURRET) | Bit(KA7_QMC_META_BIT_MAIN_BRANCH_LAYER))) out << QStringLiteral("0200,1");
  return out;
}

int MicProtocol::MakeMetaDataSetCommands(QmcMetaData& change, FrameSlots dest) {
  return WriteList(MetaDataSetTexts(change), dest, "MetaDataSet");
}

QStringList MicProtocol::MetaDataQueryTexts() {
  const uint64_t m = sMetaData.uiMetaDataUsageMask;
  QStringList out;
  if (m & Bit(KA7_META_BIT_OBJECTIVES)) {
    for (QmcObjective& o : sMetaData.sObjective) o.Clear();
    for (int n = 1; n <= 6; ++n) out << QStringLiteral("1900,%1").arg(n) << QStringLiteral("1938,%1").arg(n);
  }
  for (const MetaNameCommand& c : kMetaNameCommands) {
    if (!(m & Bit(c.bit))) continue;
    for (QmcPositionName& p : sMetaData.sPositionName[c.list]) p.Clear();
    for (int n = 1; n <= c.queryCount; ++n) out << QLatin1String(c.queryCode) + QStringLiteral(",%1").arg(n);
  }
  if (m & Bit(KA7_META_BIT_LED_WAVELENGTHS)) out << QStringLiteral("1934");
  if (m & Bit(KA7_META_BIT_X_SOFT_LIMIT)) out << QStringLiteral("1B08") << QStringLiteral("1A08");
  if (m & Bit(KA7_META_BIT_Y_SOFT_LIMIT)) out << QStringLiteral("1B0C") << QStringLiteral("1A0C");
  if (m & Bit(KA7_META_BIT_Z_SOFT_LIMIT)) out << QStringLiteral("1B04");
  if (m & Bit(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE)) out << QStringLiteral("1C08");
  if (m & Bit(KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE)) out << QStringLiteral("1C0C");
  if (m & Bit(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE)) out << QStringLiteral("1C04");
  return out;
}

int MicProtocol::MakeMetaDataQueries(FrameSlots dest) {
  return WriteList(MetaDataQueryTexts(), dest, "MetaDataQueries");
}
