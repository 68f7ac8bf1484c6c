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
#include "ObjectiveQueries.h"
#include "QmcDedicatedSettings.h"

namespace {

// Metadata position-name answers and their lists.
struct NameAnswer {
  // Each code stands for one whole list. Which position the answer describes is in its first long.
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
  // Bit of the entry's usage mask that a stored value of this item sets.
  int bit;  // -1: the shutter bit of the turret's assignment
  // For the four position items 225 to 228, the place in iBrisaPos. For shutters A and B, 1 or 2,
  // which tells ParseResponse whose usage bit to ask for.
  int index;
};

// Several ids can fill the same field, such as 128 and 131 for the nosepiece. When an answer
// carries both, the later pair overwrites the earlier one.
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

// Gives null for an id without a row; both callers test for that and pass over the item.
const ModeItem* FindModeItem(int id) {
  for (const ModeItem& m : kModeItems)
    if (m.id == id) return &m;
  return nullptr;
}

// Writes a stored-mode value; `notUsed` writes the field's not-used value
// instead (positions 0, switches -1; coordinates and collar untouched).
void WriteModeField(QmcModeEntry& e, const ModeItem& m, int32_t v, bool notUsed) {
  const int32_t pos = notUsed ? 0 : v;
  // The DIC prism, polarizer, analyzer and Bertrand lens go with the switches here: their not-used
  // value is -1, because 0 is a state they can really have.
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
    // Any value but 1 is stored as 0 for shutters A and B, while the turret shutters above keep
    // the value as it came.
    case ModeField::kShutterA: e.iShutterA = notUsed ? -1 : (v == 1 ? 1 : 0); break;
    case ModeField::kShutterB: e.iShutterB = notUsed ? -1 : (v == 1 ? 1 : 0); break;
    case ModeField::kDiaSwitch: e.iDIALampSwitch = sw; break;
    // The body stores the raw lamp value and the entry holds percent: 1050 of 2100 becomes 50. The
    // not-used mark has to bypass the conversion, which would limit -1 to 0.
    case ModeField::kDiaIntensity: e.iDIALampPos = notUsed ? -1 : LampPercent(v); break;
    case ModeField::kBrisaSwitches:
      // One value carries four switches, unit 0 in the lowest bit: 5 turns units 0 and 2 on and
      // units 1 and 3 off.
      for (int u = 0; u < 4; ++u) e.iBrisaSwitch[u] = notUsed ? -1 : (v >> u) & 1;
      break;
    case ModeField::kDICPrism: e.iDICPrism = sw; break;
    case ModeField::kDICPolarizer: e.iDICPolarizer = sw; break;
    case ModeField::kAnalyzer: e.iAnalyzer = sw; break;
    case ModeField::kBertrand: e.iBertrandLens = sw; break;
  }
}

QString Text(const char* bytes) { return QString::fromUtf8(bytes); }

// The match is case-sensitive and the first word found in this order wins. A text with none of
// them, an empty one included, gives 0.
int BarrierSide(const QString& text) {
  if (text.contains(QStringLiteral("left"))) return 1;
  if (text.contains(QStringLiteral("right"))) return 2;
  if (text.contains(QStringLiteral("top"))) return 3;
  return 0;
}

QString Fixed2(double v) { return QString::number(v, 'f', 2); }

// What a body keeps of an objective: its two records as the set commands
// would leave them there, each field cut to its width and figure.
bool AsTheBodyKeepsIt(const QmcObjective& o, ObjectiveRecord& record, ObjectiveExtra& extra) {
  uint8_t area[qmc::kArgAreaSize];
  QmcFrame probe;
  const QByteArray first = (QStringLiteral("1100,1,") + BuildObjectiveCommandText(o)).toUtf8();
  if (!QmcFrame::EncodeArgumentArea(first.constData(), area)) return false;
  probe.SetArguments(area);
  // The records start at byte 4, behind the long with the position number, just as in the 1900 and
  // 1938 answers. The position 1 in the text merely fills that long.
  if (!probe.GetObjectiveRecord(4, record)) return false;
  const QByteArray second = (QStringLiteral("1138,1,") + BuildObjectiveCommandText2(o)).toUtf8();
  if (!QmcFrame::EncodeArgumentArea(second.constData(), area)) return false;
  probe.SetArguments(area);
  return probe.GetObjectiveExtra(4, extra);
}

// Blanks at either end do not count, so the padding of a fixed-width field is no difference.
bool TextsDiffer(const char* a, const char* b) { return Text(a).trimmed() != Text(b).trimmed(); }

}  // namespace

// Tries the groups of codes one after another: dedicated settings, version and network data,
// position names, other metadata, and last the stored modes. Each group returns once it has
// handled a code, and a code that fits none of them falls through to the end. What was taken is
// flagged in the update records or in bModeUpdated.
void MicProtocol::ParseResponse() {
  const QmcFrame& f = AnswerFrame;
  const uint16_t code = f.GetCode();
  auto L = [&](int i) { return int32_t(f.GetArgLong(i)); };
  auto markVersion = [&] { sDedicatedUpdate.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_VERSION; };
  // Read for every answer but meaningful only where the first long is a position or table number.
  // The cases that use it as one check its range first, because it goes into an array index.
  const int n = L(0);

  // Asked first, so a code that has a row in the settings table does not reach the switches below.
  if (const QmcDedicatedSetting* row = FindSettingByAnswer(code)) {
    ParseDedicatedAnswer(*row);
    return;
  }

  // Versions and network settings: the version-information group.
  QmcBodyInfo& info = sDedicated.sBodyInfo;
  QmcBodyInfo& infoUpd = sDedicatedUpdate.sBodyInfo;
  char text[57] = {};
  auto lowBytes = [&](int count, uint8_t* out) {
    // The body sends each byte of an address in a 16-bit word of its own. The low half is kept:
    // 0x00A4 gives 0xA4.
    for (int i = 0; i < count; ++i) out[i] = uint8_t(f.GetArgWord(i));
  };
  switch (code) {
    case 0x0800: {
      f.GetText(6, text);
      info.sVersion = infoUpd.sVersion = Text(text);
      const QString& v = info.sVersion;
      // By number: a body reporting "V1.9" is not newer than "V1.10".
      auto atLeast = [&](const char* tag) { return uint8_t(FirmwareAtLeast(v, QLatin1String(tag)) ? 1 : 0); };
      // Each flag is worked out from the reported text on its own, so V1.50 raises the flags for
      // V1.10, V1.20 and V1.21 as well and leaves those from V1.80 on at 0.
      bHigherV110 = atLeast("V1.10");
      bHigherV120 = atLeast("V1.20");
      bHigherV121 = atLeast("V1.21");
      bHigherV150 = atLeast("V1.50");
      bHigherV180 = atLeast("V1.80");
      bHigherV210 = atLeast("V2.10");
      bHigherV220 = atLeast("V2.20");
      // Has to come after the flags, which both functions read. Made earlier, the masks would
      // still describe the firmware assumed before this answer.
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
      markVersion();
      return;
    }
    case 0x0810:
      // The answer does not say which of the two values it carries, so the order of arrival
      // decides: the first goes to place 0, the second to place 1. Further ones are not stored,
      // since place 2 belongs to answer 0880.
      if (iVersionAnswerIndex < 2) {
        info.iInfoValue[iVersionAnswerIndex] = infoUpd.iInfoValue[iVersionAnswerIndex] = f.GetArgWord(0);
        ++iVersionAnswerIndex;
      }
      markVersion();
      return;
    case 0x0820:
      f.GetText(6, text);
      info.sInfoText[0] = infoUpd.sInfoText[0] = Text(text);
      markVersion();
      return;
    case 0x0880:
      info.iInfoValue[2] = infoUpd.iInfoValue[2] = f.GetArgWord(0);
      markVersion();
      return;
    case 0x5820: {
      uint8_t b[6];
      lowBytes(6, b);
      info.sMACAddress = infoUpd.sMACAddress = MacBytesToText(b);
      LinkLog(QStringLiteral("### MAC address:") + info.sMACAddress, 2);
      markVersion();
      return;
    }
    case 0x5824:
      f.GetText(13, text);
      info.sCircuit = infoUpd.sCircuit = Text(text);
      LinkLog(QStringLiteral("### Ka7 circuit:") + info.sCircuit, 2);
      markVersion();
      return;
    case 0xE830: {
      f.GetText(8, text);
      QString t = Text(text);
      // Takes the letters out wherever they stand in the text, not just at its start.
      t.remove(QStringLiteral("PDB"));
      info.sInfoText[1] = infoUpd.sInfoText[1] = t;
      markVersion();
      return;
    }
    case 0x1800:
      ParseRegisterAnswer();
      return;
    default: break;
  }

  // Metadata.
  uint64_t& mu = sMetaDataUpdate.uiMetaDataUsageMask;
  for (const NameAnswer& a : kNameAnswers) {
    if (a.code != code) continue;
    // Guards the index n - 1 into the list; an answer outside 1 to 8 is dropped without setting a
    // bit.
    if (n < 1 || n > 8) return;
    // The body keeps a full name of 30 characters and a short one of 10, as
    // the set commands fill them: the short one is the position's name, the
    // full one its description (a filter cube's bands). A body that holds
    // only a full name gives it as the name as well.
    char full[31];
    char shortName[11];
    f.GetPositionName(full, shortName);
    QmcPositionName& e = sMetaData.sPositionName[a.list][n - 1];
    e.sName = Text(shortName);
    e.sDescription = Text(full);
    if (IsBlankText(e.sName) && !IsBlankText(e.sDescription)) e.sName = e.sDescription;
    if (a.list == kNameLightPath) {
      // A blank light path name gets a built-in one by position. For position 3 this is AUX on
      // body model 1, otherwise B100 when the lowest bit of the bottom unit byte is set and L80
      // when it is not, so status page 1 should have been stored before. Positions above 4 stay
      // blank.
      if (IsBlankText(e.sName)) {
        if (n == 1) e.sName = QStringLiteral("E100");
        else if (n == 2) e.sName = QStringLiteral("R100");
        else if (n == 3)
          e.sName = g_iBodyModel == 1 ? QStringLiteral("AUX")
                    : (StatusPage[0][ka7::status::page1::BottomUnit] & 1) ? QStringLiteral("B100")
                                               : QStringLiteral("L80");
        else if (n == 4) e.sName = QStringLiteral("L100");
      }
      // Whatever full name the body sent for a light path is replaced by the name, so the two
      // agree.
      e.sDescription = e.sName;
    } else if (a.list == kNameExPhase) {
      // Position 1 of this list is the open one whatever the body reports, so its answer is
      // overwritten.
      if (n == 1) e.sName = e.sDescription = QStringLiteral("OPEN");
      else if (IsBlankText(e.sName) && !IsBlankText(e.sDescription)) e.sName = e.sDescription;
    }
    // Turret positions hold filter cubes and are completed as whole entries, while the other lists
    // have the name completed. The external phase list is left as it stands.
    if (a.list == kNameTurret1 || a.list == kNameTurret2) ComplementFilterData(e);
    else if (a.list != kNameExPhase) ComplementFilterName(e);
    // One bit covers the whole list, so a reader of the update record learns which list changed
    // but not which position.
    mu |= Bit(MetaDataBitOfNameList(a.list));
    LinkLog(QStringLiteral("### ParseResponse[%1]: iValue =%2 %3 %4").arg(CodeText(code), QString::number(n), e.sName, e.sDescription),
            2);
    return;
  }

  // Upper and lower limit of an axis share one bit, with the upper limit at index 1 and the lower
  // at index 0. Either answer therefore reports the pair as changed.
  auto limit = [&](int32_t& field, int bit, const char* what) {
    field = L(0);
    mu |= Bit(bit);
    LinkLog(QStringLiteral("### ParseResponse[%1]:%2 %3").arg(CodeText(code), QLatin1String(what), QString::number(field)),
            2);
  };
  switch (code) {
    case 0x1934:
      for (int i = 0; i < 4; ++i) sMetaData.iLedWavelength[i] = L(i);
      mu |= Bit(KA7_META_BIT_LED_WAVELENGTHS);
      return;
    // An objective is what the body holds. The catalogue's entry of its code
    // gives what the body does not hold (the display text, the working-distance
    // class) and, where the body holds the catalogue's value cut to its form,
    // the catalogue's value in full; a field the body holds otherwise (a host
    // wrote it) is the body's.
    case 0x1900: {
      if (n < 1 || n > 8) return;
      ObjectiveRecord r{};
      if (!f.GetObjectiveRecord(4, r)) return;
      QmcObjective& o = sMetaData.sObjective[n - 1];
      // Holds the answer in the units of the record: a magnification sent as 400 becomes 40.0 and
      // an aperture sent as 950 becomes 0.95.
      QmcObjective body;
      body.sPartCode = Text(r.sPartCode);
      body.dMagnification = r.uiMagnification10 / 10.0;
      body.dNA = r.uiNA1000 / 1000.0;
      body.iZlkStatus = r.uiZlkStatus;
      body.sSeries = ConvertSeriesToDisp(Text(r.sSeries));
      body.dWD = Text(r.sWD).toDouble();
      body.sType = Text(r.sType);
      body.sImmersion = Text(r.sImmersion);
      body.iKind = r.uiKind;
      const int found = FindCatalogueObjective(sMetaData, body.sPartCode);
      ObjectiveRecord kept{};
      ObjectiveExtra keptExtra{};
      // A part code that is not in the catalogue, or an entry that cannot be brought into the
      // body's form, leads to the other branch, where the body's values stand alone.
      if (found >= 0 && AsTheBodyKeepsIt(sMetaData.sCatalogue.sObjectives.at(found), kept, keptExtra)) {
        // Replaces the whole entry, the collar, phase ring and DIC fields of the 1938 answer among
        // them. The 1938 answer for the same position therefore has to come after this one to have
        // its say.
        o = sMetaData.sCatalogue.sObjectives.at(found);
        // The comparison is between two values in the form the body keeps. If the catalogue says
        // 0.9502 and its kept form is 950, an answer of 950 counts as equal and the finer figure
        // stays. Comparing the converted numbers would take it for a change.
        const bool magnification = r.uiMagnification10 != kept.uiMagnification10;
        const bool aperture = r.uiNA1000 != kept.uiNA1000;
        const bool series = TextsDiffer(r.sSeries, kept.sSeries);
        if (magnification) o.dMagnification = body.dMagnification;
        if (aperture) o.dNA = body.dNA;
        if (series) o.sSeries = body.sSeries;
        if (r.uiZlkStatus != kept.uiZlkStatus) o.iZlkStatus = body.iZlkStatus;
        if (TextsDiffer(r.sWD, kept.sWD)) o.dWD = body.dWD;
        if (TextsDiffer(r.sType, kept.sType)) o.sType = body.sType;
        if (TextsDiffer(r.sImmersion, kept.sImmersion)) o.sImmersion = body.sImmersion;
        if (r.uiKind != kept.uiKind) o.iKind = body.iKind;
        // They describe the catalogue's objective, which this is no longer.
        if (magnification || aperture || series) {
          o.sDisplay.clear();
          o.sWorkingType.clear();
        }
      } else {
        // Also resets the fields that come with 1938, since this record does not carry them.
        o = body;
      }
      mu |= Bit(KA7_META_BIT_OBJECTIVES);
      LinkLog(QStringLiteral("### ParseResponse[1900]: iValue=%1, %2, %3, %4, %5, %6")
                  .arg(n)
                  .arg(o.sPartCode, Fixed2(o.dMagnification), Fixed2(o.dNA), o.sSeries, Fixed2(o.dWD)),
              2);
      return;
    }
    case 0x1938: {
      if (n < 1 || n > 8) return;
      QmcObjective& o = sMetaData.sObjective[n - 1];
      ObjectiveExtra x{};
      // Nothing has been written to the entry yet, so an answer that cannot be read leaves it as
      // it was.
      if (!f.GetObjectiveExtra(4, x)) return;
      QmcObjective body;
      body.iCollar = x.bCollar;
      body.uiFlags = x.uiFlags;
      body.sPhaseRing = Text(x.sPhaseRing);
      body.sExPhase = Text(x.sExPhase);
      body.sDICType = Text(x.sDICType);
      body.sDICPrism = Text(x.sDICPrism);
      body.sDICType2 = Text(x.sDICType2);
      body.sDICPrism2 = Text(x.sDICPrism2);
      body.iClass = x.bClass;
      body.sVrex = Text(x.sVrex);
      // Looks up the part code stored by the 1900 answer for this position. If that has not
      // arrived yet, the lookup works with whatever code the entry held before.
      const int found = FindCatalogueObjective(sMetaData, o.sPartCode);
      ObjectiveRecord keptRecord{};
      ObjectiveExtra kept{};
      if (found >= 0 && AsTheBodyKeepsIt(sMetaData.sCatalogue.sObjectives.at(found), keptRecord, kept)) {
        const QmcObjective& k = sMetaData.sCatalogue.sObjectives.at(found);
        // The choice between the two sources is made field by field, so one field altered on the
        // body does not cost the others their full catalogue value.
        auto take = [](auto& field, const auto& bodys, const auto& catalogues, bool differs) {
          field = differs ? bodys : catalogues;
        };
        take(o.iCollar, body.iCollar, k.iCollar, x.bCollar != kept.bCollar);
        take(o.uiFlags, body.uiFlags, k.uiFlags, x.uiFlags != kept.uiFlags);
        take(o.sPhaseRing, body.sPhaseRing, k.sPhaseRing, TextsDiffer(x.sPhaseRing, kept.sPhaseRing));
        take(o.sExPhase, body.sExPhase, k.sExPhase, TextsDiffer(x.sExPhase, kept.sExPhase));
        take(o.sDICType, body.sDICType, k.sDICType, TextsDiffer(x.sDICType, kept.sDICType));
        take(o.sDICPrism, body.sDICPrism, k.sDICPrism, TextsDiffer(x.sDICPrism, kept.sDICPrism));
        take(o.sDICType2, body.sDICType2, k.sDICType2, TextsDiffer(x.sDICType2, kept.sDICType2));
        take(o.sDICPrism2, body.sDICPrism2, k.sDICPrism2, TextsDiffer(x.sDICPrism2, kept.sDICPrism2));
        take(o.iClass, body.iClass, k.iClass, x.bClass != kept.bClass);
        take(o.sVrex, body.sVrex, k.sVrex, TextsDiffer(x.sVrex, kept.sVrex));
      } else {
        // Copied one by one rather than as a whole entry, because the magnification, aperture and
        // other fields from the 1900 answer must survive.
        o.iCollar = body.iCollar;
        o.uiFlags = body.uiFlags;
        o.sPhaseRing = body.sPhaseRing;
        o.sExPhase = body.sExPhase;
        o.sDICType = body.sDICType;
        o.sDICPrism = body.sDICPrism;
        o.sDICType2 = body.sDICType2;
        o.sDICPrism2 = body.sDICPrism2;
        o.iClass = body.iClass;
        o.sVrex = body.sVrex;
      }
      mu |= Bit(KA7_META_BIT_OBJECTIVES);
      LinkLog(QStringLiteral("### ParseResponse[1938]: iValue=%1, %2, %3, %4, %5").arg(n).arg(o.iCollar).arg(o.uiFlags).arg(o.sPhaseRing, o.sExPhase), 2);
      return;
    }
    case 0x1A08: limit(sMetaData.iXSoftLimit[1], KA7_META_BIT_X_SOFT_LIMIT, "StageX(Upper:SoftLimitEnabled)"); return;
    case 0x1B08: limit(sMetaData.iXSoftLimit[0], KA7_META_BIT_X_SOFT_LIMIT, "StageX(Lower:SoftLimitEnabled)"); return;
    case 0x1A0C: limit(sMetaData.iYSoftLimit[1], KA7_META_BIT_Y_SOFT_LIMIT, "StageY(Upper:SoftLimitEnabled)"); return;
    case 0x1B0C: limit(sMetaData.iYSoftLimit[0], KA7_META_BIT_Y_SOFT_LIMIT, "StageY(Lower:SoftLimitEnabled)"); return;
    case 0x1B04: limit(sMetaData.iZSoftLimit[1], KA7_META_BIT_Z_SOFT_LIMIT, "Z(Upper:SoftLimitEnabled)"); return;
    // Only a 1 switches the limit on. The enable flag has a bit of its own, apart from the one for
    // the limit values.
    case 0x1C08: sMetaData.bXSoftLimitEnable = L(0) == 1 ? 1 : 0, mu |= Bit(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE); return;
    case 0x1C0C: sMetaData.bYSoftLimitEnable = L(0) == 1 ? 1 : 0, mu |= Bit(KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE); return;
    case 0x1C04: sMetaData.bZSoftLimitEnable = L(0) == 1 ? 1 : 0, mu |= Bit(KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE); return;
    case 0x0C00: {
      if (n != 1 && n != 2) return;
      uint8_t block[40];
      f.GetRawBlock(block);
      // Must run before the copy below: it compares the new block with the stored one, and after
      // the copy there would be no difference left to find.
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
      // An id of 0 marks the end of the list, so a short list needs no count.
      if (!f.GetByteLongPair(i, id, value) || id == 0) break;
      const ModeItem* m = FindModeItem(id);
      // An id without a row is passed over and the pairs behind it are still read.
      if (!m) continue;
      uint64_t bit = 0;
      // Shutters A and B have no fixed bit. It depends on the turret assignment in sDedicated,
      // which therefore has to be known before the stored modes are decoded.
      if (m->bit >= 0) bit = Bit(m->bit);
      else bit = m->index == 1 ? GetShutter1UsageBit(sDedicated) : GetShutter2UsageBit(sDedicated);
      // Bits are added and none is taken away here, because the items of one entry are gathered
      // pair by pair.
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
      // Acts on items marked as not used and leaves the others to the answer with the values.
      // Where both answers name an item, the one that arrives later decides what most fields hold.
      // The usage mask is not changed.
      if (m && used == 0) WriteModeField(e, *m, 0, true);
    }
    bModeUpdated = 1;
  }
}

// The table row says how the answer is laid out and where its values belong. Each shape stores the
// same result in sDedicated and in the update record. Shapes that break out of the switch are then
// marked as updated; those that return, such as an index out of range, are not.
void MicProtocol::ParseDedicatedAnswer(const QmcDedicatedSetting& row) {
  const QmcFrame& f = AnswerFrame;
  const uint16_t code = f.GetCode();
  auto L = [&](int i) { return int32_t(f.GetArgLong(i)); };
  // The values of entry e in the current and the update record.
  auto both = [&](int e, int k, int32_t value) {
    row.pValues(sDedicated, e)[k] = value;
    row.pValues(sDedicatedUpdate, e)[k] = value;
  };
  // An entry chosen by long 0 in 1..uiEntries; the values follow from long 1.
  const int n = L(0);
  // Holds meaning only for the indexed shapes; elsewhere long 0 is itself a value. The position
  // counts from 1, so entry n is stored at n - 1.
  const bool indexOk = n >= 1 && n <= row.uiEntries;

  // The network settings come in words and belong to the version information.
  const bool network = row.eMask == QmcUsageMask::kBodyInfo;
  // A row without a log name is decoded in silence.
  auto log = [&](const QString& value) {
    if (row.pLogName) LinkLog(QStringLiteral("### %1:").arg(QLatin1String(row.pLogName)) + value, 2);
  };

  switch (row.eShape) {
    case QmcSettingShape::kValue:
    case QmcSettingShape::kValues:
    case QmcSettingShape::kDiaLampType:
      if (network) {
        // Read as a 16-bit word: a long taken from the same place would mix in the word next to
        // it.
        both(0, 0, f.GetArgWord(0));
        log(QString::number(*row.pValues(sDedicated, 0)));
        break;
      }
      for (int k = 0; k < row.uiCount; ++k) both(0, k, L(k));
      break;
    case QmcSettingShape::kIPv4: {
      uint8_t b[4];
      for (int i = 0; i < 4; ++i) b[i] = uint8_t(f.GetArgWord(i));
      *row.pText(sDedicated) = *row.pText(sDedicatedUpdate) = IPv4BytesToText(b);
      log(*row.pText(sDedicated));
      break;
    }
    case QmcSettingShape::kIPv6: {
      uint16_t w[8];
      for (int i = 0; i < 8; ++i) w[i] = f.GetArgWord(i);
      *row.pText(sDedicated) = *row.pText(sDedicatedUpdate) = IPv6WordsToText(w);
      log(*row.pText(sDedicated));
      break;
    }
    case QmcSettingShape::kValuePair:
      // The same fields as status page 2 reports; no update bit.
      both(0, 0, L(0));
      both(0, 1, L(1));
      return;
    case QmcSettingShape::kLampEntries:
      // These entries carry no index. Long e belongs to entry e, and its raw lamp value is turned
      // into percent.
      for (int e = 0; e < row.uiEntries; ++e) both(e, 0, LampPercent(L(e)));
      break;
    case QmcSettingShape::kEntries:
      if (!indexOk) return;
      for (int k = 0; k < row.uiCount; ++k) both(n - 1, k, L(1 + k));
      break;
    case QmcSettingShape::kSlots: {
      if (!indexOk) return;
      // Two commands share these rows. The answer to the row's second code brings the values of a
      // slot and the other one its flags, so a slot is complete after both have come.
      const bool values = code == uint16_t(row.uiCode2 + kQmcAnswerOffset);
      QmcSlot& a = sDedicated.sSlot[n - 1];
      QmcSlot& b = sDedicatedUpdate.sSlot[n - 1];
      for (int k = 0; k < row.uiCount; ++k) {
        const int32_t v = L(1 + k);
        // The body sends the parts of a slot in an order of its own. The same table translates it
        // for values and flags, which keeps the two arrays in step.
        const int i = kQmcSlotWireOrder[k];
        if (values) a.iValue[i] = b.iValue[i] = v;
        else a.bFlag[i] = b.bFlag[i] = v != 0 ? 1 : 0;
      }
      break;
    }
    case QmcSettingShape::kStoredZ:
    case QmcSettingShape::kStoredXY:
      for (int i = 0; i < 4; ++i) {
        // Starts from the kind in g_sDedicated and adds what is unset: 1 stands for no Z, 2 for no
        // XY and 3 for neither. A position of kind 2 whose Z comes back unset thus becomes 3.
        int32_t kind = g_sDedicated.sStoredPos[i].iPosKind;
        if (row.eShape == QmcSettingShape::kStoredZ) {
          const int32_t z = L(i);
          if (z == kUnsetCoordinate) kind = kind == 0 ? 1 : kind == 2 ? 3 : kind;
          sDedicated.sStoredPos[i].iZ = sDedicatedUpdate.sStoredPos[i].iZ = z;
        } else {
          const int32_t x = L(i);
          // The four X values come first and the four Y values after them, so the position at
          // index 2 takes longs 2 and 6. The test for an unset position looks at Y alone.
          const int32_t y = L(4 + i);
          if (y == kUnsetCoordinate) kind = kind == 0 ? 2 : kind == 1 ? 3 : kind;
          sDedicated.sStoredPos[i].iX = sDedicatedUpdate.sStoredPos[i].iX = x;
          sDedicated.sStoredPos[i].iY = sDedicatedUpdate.sStoredPos[i].iY = y;
        }
        sDedicated.sStoredPos[i].iPosKind = sDedicatedUpdate.sStoredPos[i].iPosKind = kind;
      }
      break;
    case QmcSettingShape::kAssistCameraMac: {
      uint8_t b[6];
      for (int i = 0; i < 6; ++i) b[i] = uint8_t(f.GetArgWord(i));
      QString mac = MacBytesToText(b);
      // Not a usable address: the one given at start (kept in the mirror).
      if (!IsValidMacAddress(mac)) mac = *row.pText(g_sDedicated);
      *row.pText(sDedicated) = *row.pText(sDedicatedUpdate) = mac;
      LinkLog(QStringLiteral("### AssistCameraMACAddress:") + mac, 2);
      break;
    }
    // Shapes that arrive through numbered registers are left to ParseRegisterAnswer; nothing is
    // stored or marked for them here.
    default: return;
  }
  // Network settings are reported under the version bit, like the rest of the body information,
  // and not under a bit of their own row.
  if (network) sDedicatedUpdate.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_VERSION;
  else MarkSetting(sDedicatedUpdate, row);
}

// One answer holds up to four records, each with a register number, a lead byte and up to eight
// characters. In the switch below, break leads to the marking at the end of the loop, while
// continue skips it. A new case has to choose between them on purpose.
void MicProtocol::ParseRegisterAnswer() {
  const QmcFrame& f = AnswerFrame;
  for (int i = 0; i < 4; ++i) {
    uint16_t number = 0;
    char name[9] = {};
    uint8_t lead = 0;
    f.GetNumberedName(i, number, name, lead);
    // A number of 0 or above 100 ends the list, and the records behind it are not read.
    if (number == 0 || number > 100) break;
    const QmcDedicatedSetting* found = FindSettingByRegister(number);
    if (!found) continue;
    const QmcDedicatedSetting& row = *found;
    // A row may span several registers, and this is the place within its span, counted from 0.
    const int reg = number - row.uiRegister;
    const QString t = Text(name);
    switch (row.eShape) {
      case QmcSettingShape::kPartCodes: {
        const int item = reg;
        sDedicated.sPartCodeTable[item].sPartCode = t;
        sDedicated.sPartCodeTable[item].iPartKind = lead;
        sDedicatedUpdate.sPartCodeTable[item] = sDedicated.sPartCodeTable[item];
        // Marked in the link's own record as well as in the update, and then left by continue, so
        // the common marking below is not needed.
        MarkSetting(sDedicated, row);
        MarkSetting(sDedicatedUpdate, row);
        // Must follow the storing of the part code, because the control modes are worked out from
        // what is recorded for the item.
        ApplyControlStateForItem(item);
        continue;
      }
      case QmcSettingShape::kCrop: {
        // X and Y, then width and height; rCrop, then rCropBertrand.
        const bool bert = reg >= 2;
        QRect& r = bert ? sDedicated.rCropBertrand : sDedicated.rCrop;
        // The eight characters are two numbers of four digits: "01280960" gives 128 and 960. A
        // part that is no number gives 0.
        const int a = t.left(4).toInt();
        const int b = t.mid(4, 4).toInt();
        if (reg % 2 == 0) {
          // Sets all four values so that the size stays. Moving just the left or top edge of a
          // QRect would change its width or height.
          r.setRect(a, b, r.width(), r.height());
          LinkLog(QStringLiteral("### Crop%1XY: l=%2 t=%3").arg(bert ? QStringLiteral("Bert") : QString()).arg(a).arg(b), 2);
        } else {
          r.setRect(r.left(), r.top(), a, b);
          LinkLog(QStringLiteral("### Crop%1WH: w=%2 h=%3").arg(bert ? QStringLiteral("Bert") : QString()).arg(a).arg(b), 2);
        }
        // Origin and size come in separate registers, so between the two the update record holds a
        // rectangle with one new half and one old half.
        sDedicatedUpdate.rCrop = sDedicated.rCrop;
        sDedicatedUpdate.rCropBertrand = sDedicated.rCropBertrand;
        break;
      }
      case QmcSettingShape::kRegister90: {
        // The digit may stand anywhere in the text; a text without it, or an empty one, counts as
        // 0.
        const int32_t v = t.contains(QLatin1Char('1')) ? 1 : 0;
        *row.pValues(sDedicated, 0) = *row.pValues(sDedicatedUpdate, 0) = v;
        LinkLog(QStringLiteral("### Incubator:%1").arg(v), 2);
        break;
      }
      case QmcSettingShape::kBarrierSides: {
        const int side = BarrierSide(t);
        int32_t QmcDedicated::*field = reg == 0 ? &QmcDedicated::iBarrier1Type : &QmcDedicated::iBarrier2Type;
        LinkLog(QStringLiteral("### BA%1 Mount:%2").arg(reg + 1).arg(side), 2);
        // A side that matches the one in g_sDedicated is not news: it is logged but neither stored
        // nor marked.
        if (side == g_sDedicated.*field) continue;
        sDedicated.*field = sDedicatedUpdate.*field = side;
        break;
      }
      case QmcSettingShape::kPassword:
        // Never logged in the clear.
        LinkLog(QStringLiteral("### Password:%1").arg(t.isEmpty() ? QString() : QStringLiteral("********")), 2);
        // An unchanged password is passed over in the same way. SamePassword cuts both sides to
        // what the register can hold, so a longer text kept on this side still matches.
        if (SamePassword(t, *row.pText(g_sDedicated))) continue;
        *row.pText(sDedicated) = *row.pText(sDedicatedUpdate) = t;
        break;
      case QmcSettingShape::kSystemName: {
        // The upper register holds the first eight characters.
        QString& current = *row.pText(sDedicated);
        // "ABCDEFGH" followed by "IJ" gives "ABCDEFGHIJ". The lower register alone would be
        // appended to the name already there, so the two have to be asked together and the upper
        // one first.
        if (reg == 1) current = t;
        else current += t;
        *row.pText(sDedicatedUpdate) = current;
        LinkLog(QStringLiteral("### SystemName:") + current, 2);
        break;
      }
      default: continue;
    }
    MarkSetting(sDedicatedUpdate, row);
  }
}

// Compares byte by byte with the stored table and raises the bits of what has to be read again.
// The bytes are not interpreted: any difference counts, upward or downward. Bits are added to the
// re-query records, so changes not yet fetched stay noted. Storing the new table is left to the
// caller.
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
    static const uint64_t kMeta[14] = {
        Bit(KA7_META_BIT_OBJECTIVES),      Bit(KA7_META_BIT_CONDENSER_NAMES), Bit(KA7_META_BIT_TURRET1_NAMES),
        Bit(KA7_META_BIT_TURRET2_NAMES),   Bit(KA7_META_BIT_BARRIER1_NAMES),  Bit(KA7_META_BIT_BARRIER2_NAMES),
        Bit(KA7_META_BIT_LIGHTPATH_NAMES), Bit(KA7_META_BIT_TUBEBASE_NAMES),  Bit(KA7_META_BIT_MOSA1_NAMES),
        Bit(KA7_META_BIT_MOSA2_NAMES),     Bit(KA7_META_BIT_DIC_PRISM_NAMES), Bit(KA7_META_BIT_ZOOM_NAMES),
        Bit(KA7_META_BIT_CAMERA_PORT_NAMES), Bit(KA7_META_BIT_LED_WAVELENGTHS)};
    // Byte i belongs to entry i of the table above, so the order there is the order on the wire
    // and must not be rearranged.
    for (int i = 0; i < 14; ++i)
      if (changed(i)) M |= kMeta[i];
    // One byte stands for all these settings. It cannot be told which of them changed, so the
    // whole group is read again.
    if (changed(14)) {
      D |= QMC_DEDICATED_MASK_PART_CODES | QMC_DEDICATED_MASK_BARRIER_SIDES | QMC_DEDICATED_MASK_SYSTEM_NAME |
           QMC_DEDICATED_MASK_PASSWORD | QMC_DEDICATED_MASK_ASSIST_CAMERA_MAC_ADDRESS | QMC_DEDICATED_MASK_CROP;
      D2 |= QMC_DEDICATED_MASK2_REGISTER90;
    }
    // Bytes 16..39; byte 19 depends on the firmware, 29..31 are metadata.
    static const uint64_t kDed[24] = {
        QMC_DEDICATED_MASK_0204 | QMC_DEDICATED_MASK_0208,
        QMC_DEDICATED_MASK_020C | QMC_DEDICATED_MASK_0304,
        QMC_DEDICATED_MASK_0210 | QMC_DEDICATED_MASK_023C,
        0,
        QMC_DEDICATED_MASK_0310 | QMC_DEDICATED_MASK_0314,
        QMC_DEDICATED_MASK_0308,
        QMC_DEDICATED_MASK_0318 | QMC_DEDICATED_MASK_031C,
        QMC_DEDICATED_MASK_0300,
        QMC_DEDICATED_MASK_1200 | QMC_DEDICATED_MASK_1200_SECOND,
        QMC_DEDICATED_MASK_1300,
        QMC_DEDICATED_MASK_1400,
        QMC_DEDICATED_MASK_1204 | QMC_DEDICATED_MASK_1220,
        QMC_DEDICATED_MASK_1224 | QMC_DEDICATED_MASK_1228,
        0,
        0,
        0,
        QMC_DEDICATED_MASK_1508,
        QMC_DEDICATED_MASK_150C,
        QMC_DEDICATED_MASK_1510,
        QMC_DEDICATED_MASK_1514,
        QMC_DEDICATED_MASK_1314,
        QMC_DEDICATED_MASK_0220,
        QMC_DEDICATED_MASK_0324,
        QMC_DEDICATED_MASK_1318,
    };
    // Byte 21, for example, picks entry 5 and asks for 0308 again. The entries left at 0 add
    // nothing here, and their bytes are handled just below.
    for (int i = 16; i < 40; ++i)
      if (changed(i)) D |= kDed[i - 16];
    // The choice between 0240 and 0228 follows the same V1.20 flag as MakeDedicatedUsageMask, so a
    // body is not asked for the one its mask leaves out. 0238 is asked for in both cases.
    if (changed(19))
      D |= QMC_DEDICATED_MASK_0218 | QMC_DEDICATED_MASK_021C | QMC_DEDICATED_MASK_0234 |
           (bHigherV120 ? QMC_DEDICATED_MASK_0238 | QMC_DEDICATED_MASK_0240
                        : QMC_DEDICATED_MASK_0228 | QMC_DEDICATED_MASK_0238);
    // The bits do not follow the order of the bytes: 29 raises bit 30, 30 raises bit 28 and 31
    // raises bit 29.
    if (changed(29)) M |= 0x40000000;
    if (changed(30)) M |= 0x10000000;
    if (changed(31)) M |= 0x20000000;
  } else {
    if (changed(3)) D |= QMC_DEDICATED_MASK_1310;
    if (changed(4)) D |= QMC_DEDICATED_MASK_0230;
    if (changed(7)) D |= QMC_DEDICATED_MASK_DIA_LAMP_TYPE;
    for (int k = 0; k < 8; ++k)
      if (changed(8 + k) || changed(16 + k)) sModeRequery.sEntry[k].uiDataUsageMask = sMode.uiDataUsageMask | Bit(KA7_QMC_BIT_MODE_NAME);
    // The slots have two bytes as well, and a change in one is enough to read them all again.
    if (changed(24) || changed(25)) D |= QMC_DEDICATED_MASK_SLOTS;
    if (changed(26)) D |= QMC_DEDICATED_MASK_STORED_Z;
    if (changed(27)) D |= QMC_DEDICATED_MASK_STORED_XY;
    // These four settings live in the second mask word; setting them in the first would ask for
    // something else.
    if (changed(29)) D2 |= QMC_DEDICATED_MASK2_1324;
    if (changed(30)) D2 |= QMC_DEDICATED_MASK2_1328;
    if (changed(31)) D2 |= QMC_DEDICATED_MASK2_132C;
    if (changed(32)) D2 |= QMC_DEDICATED_MASK2_1330;
    if (changed(33)) D |= QMC_DEDICATED_MASK_0330;
  }
}
