// Stored observation modes into set lists, and the mode query lists.
#include <QList>
#include <QStringList>
#include <algorithm>

#include "MicProtocol.h"
#include "CommandText.h"
#include "LinkParts.h"

namespace {

constexpr uint64_t kModeNameBit = Bit(KA7_QMC_BIT_MODE_NAME);

// Unit codes a stored mode can hold, per body model; the codes an entry
// leaves out are written as invalid.
constexpr int kModeUnitsE[] = {0x80, 0x88, 0x8C, 0x8D, 0x90, 0x91, 0x94, 0x95, 0x98, 0xA0,
                               0xA8, 0xAC, 0xB0, 0xB1, 0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xC0,
                               0xC1, 0xC2, 0xBC, 0xC8, 0xC9, 0xCA, 0x83, 0x89, 0x8E, 0x8F,
                               0x92, 0x93, 0xC4, 0xC5, 0xF2, 0xF0, 0xF1, 0xF3, 0xF5};
constexpr int kModeUnitsA[] = {0x98, 0xB4, 0xB5, 0xB6, 0xB7, 0x83, 0x89, 0x8E, 0x8F,
                               0x92, 0x93, 0xC4, 0xC5, 0xF2, 0xF0, 0xF1, 0xF3, 0xF5};

// Any other body model gets an empty table, so ModeSetTexts then marks no left-out codes as
// invalid.
QList<int> ModeUnitTable(int bodyModel) {
  if (bodyModel == 0) return QList<int>(std::begin(kModeUnitsE), std::end(kModeUnitsE));
  if (bodyModel == 1) return QList<int>(std::begin(kModeUnitsA), std::end(kModeUnitsA));
  return {};
}

// One device of a stored mode. valid is 1 or 0, and value is kept in range even when valid is 0,
// since both are sent.
struct ModeDevice {
  int unit;
  int32_t value;
  int valid;
};

int32_t Limit(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// The devices that `mask` names, in the order of the mode unit table, with
// the values and validity of `e`. The unit code of a device may depend on its
// control mode; the shutters follow the slot kinds of `shutterSlots`.
QList<ModeDevice> CollectDevices(const QmcModeEntry& e, uint64_t mask, const QmcMetaData& meta,
                                 const QmcDedicated& shutterSlots, int32_t lampType) {
  const int32_t* ctl = meta.iControlMode;
  QList<ModeDevice> d;
  // Positions count from 1, so 0 or less means not known. A nosepiece of 0 goes out as value 1
  // with valid 0; a 9 is cut to 6 and stays valid.
  auto position = [&](int bit, int unit, int32_t v, int32_t lo, int32_t hi) {
    if (mask & Bit(bit)) d.append({unit, Limit(v, lo, hi), v > 0 ? 1 : 0});
  };
  // Here 0 is a real state and only a negative value is unknown: -1 gives value 0 with valid 0.
  auto toggle = [&](int bit, int unit, int32_t v) {
    if (mask & Bit(bit)) d.append({unit, Limit(v, 0, 1), v >= 0 ? 1 : 0});
  };
  // Exactly one of the two codes enters the list. The other stays unused, so ModeSetTexts writes
  // it as invalid if the body's table holds it.
  position(KA7_DATA_BIT_NOSEPIECE, ctl[kCtlNosepiece] == 1 ? 0x80 : 0x83, e.iNosepiece, 1, 6);
  position(KA7_DATA_BIT_CONDENSER, ctl[kCtlCondenser] == 1 ? 0x88 : 0x89, e.iCondenser, 1, 7);
  position(KA7_DATA_BIT_TURRET1POS, ctl[kCtlTurret1] == 1 ? 0x8C : 0x8E, e.iTurret1Pos, 1, 6);
  toggle(KA7_DATA_BIT_TURRET1SHUTTER, ctl[kCtlTurret1Shutter] == 1 ? 0x8D : 0x8F, e.iTurret1Shutter);
  position(KA7_DATA_BIT_TURRET2POS, ctl[kCtlTurret2] == 1 ? 0x90 : 0x92, e.iTurret2Pos, 1, 6);
  toggle(KA7_DATA_BIT_TURRET2SHUTTER, ctl[kCtlTurret2Shutter] == 1 ? 0x91 : 0x93, e.iTurret2Shutter);
  position(KA7_DATA_BIT_BARRIER1, 0x94, e.iBarrier1, 1, 7);
  position(KA7_DATA_BIT_BARRIER2, 0x95, e.iBarrier2, 1, 7);
  position(KA7_DATA_BIT_LIGHTPATH, 0x98, e.iLightPath, 1, 4);
  // The usage bit of a shutter is not fixed but comes from the slots. State 1 is sent as 1 and
  // every other state as 2; a negative state is also marked invalid.
  if (mask & GetShutter1UsageBit(shutterSlots)) d.append({0xB0, e.iShutterA == 1 ? 1 : 2, e.iShutterA >= 0 ? 1 : 0});
  if (mask & GetShutter2UsageBit(shutterSlots)) d.append({0xB1, e.iShutterB == 1 ? 1 : 2, e.iShutterB >= 0 ? 1 : 0});
  toggle(KA7_DATA_BIT_DIALAMP_SWITCH, lampType == 0 ? 0xB4 : 0xB6, e.iDIALampSwitch);
  // Lamp position 0 is valid, unlike the positions above, and the value goes through LampScale
  // instead of a plain limit.
  if (mask & Bit(KA7_DATA_BIT_DIALAMP_POS))
    d.append({lampType == 0 ? 0xB5 : 0xB7, LampScale(e.iDIALampPos), e.iDIALampPos >= 0 ? 1 : 0});
  if (mask & Bit(KA7_QMC_BIT_BRISA_SWITCH)) {
    // The four channels share one device, a bit for each: switches 1, 0, 0, 1 give 1 + 8 = 9. One
    // channel with a known state is enough to make the whole device valid.
    int32_t bits = 0;
    bool any = false;
    for (int c = 0; c < 4; ++c) {
      if (e.iBrisaSwitch[c] != 0) bits |= 1 << c;
      if (e.iBrisaSwitch[c] >= 0) any = true;
    }
    d.append({0xE0, bits, any ? 1 : 0});
  }
  // The channels have a unit code each, 0xE1 to 0xE4. A position of 0 counts as invalid here,
  // though the limit allows it.
  if (mask & Bit(KA7_QMC_BIT_BRISA_POS))
    for (int c = 0; c < 4; ++c) d.append({0xE1 + c, Limit(e.iBrisaPos[c], 0, 100), e.iBrisaPos[c] > 0 ? 1 : 0});
  position(KA7_DATA_BIT_TUBEBASE_TURRET, 0xB9, e.iTubeBaseTurret, 1, 4);
  position(KA7_DATA_BIT_MOSA_MAIN_BRANCH1, ctl[kCtlMosa1] == 1 ? 0xC0 : 0xC4, e.iMosaMainBranch1, 1, 2);
  position(KA7_DATA_BIT_MOSA_MAIN_BRANCH2, ctl[kCtlMosa2] == 1 ? 0xC1 : 0xC5, e.iMosaMainBranch2, 1, 2);
  position(KA7_DATA_BIT_MOSA_SUB_BRANCH, 0xC2, e.iMosaSubBranch, 1, 2);
  position(KA7_DATA_BIT_ZOOM, 0xF2, e.iZoom, 1, 2);
  toggle(KA7_DATA_BIT_DIC_PRISM, 0xF0, e.iDICPrism);
  toggle(KA7_DATA_BIT_DIC_POLARIZER, 0xF1, e.iDICPolarizer);
  toggle(KA7_QMC_BIT_ANALYZER, 0xF3, e.iAnalyzer);
  toggle(KA7_DATA_BIT_BERTRAND_LENS, 0xF5, e.iBertrandLens);
  return d;
}

// "<head>" followed by the items, at most `per` items to a text.
void AppendRuns(QStringList& out, const QString& head, const QStringList& items, int per) {
  // The items bring their own leading commas, so they are joined with nothing between them. Twenty
  // items at nine to a text give texts of 9, 9 and 2, each repeating the head; an empty list gives
  // none.
  for (int i = 0; i < items.size(); i += per) out << head + items.mid(i, per).join(QString());
}

// Unit codes are written in decimal, so Pair(0x80, 3) is ",128,3".
QString Pair(int a, int32_t b) { return QStringLiteral(",%1,%2").arg(a).arg(b); }

}  // namespace

// Writes, for each of the eight entries, the name, then device values, then validity, then a
// closing 422 text. An entry whose mask names nothing adds no text and stays as it is on the body.
QStringList MicProtocol::ModeSetTexts(const QmcModeData& modes, bool followUpNow) {
  QStringList out;
  const QList<int> table = ModeUnitTable(g_iBodyModel);
  for (int n = 1; n <= 8; ++n) {
    const QmcModeEntry& e = modes.sEntry[n - 1];
    if (e.uiDataUsageMask & kModeNameBit)
      out << QStringLiteral("420%1,").arg(n) + CommandTextField(e.sName);
    // The shutter slots are taken from g_sDedicated here, while the query lists below take them
    // from sDedicated. The lamp type comes from sDedicated in both.
    const QList<ModeDevice> devices =
        CollectDevices(e, e.uiDataUsageMask, sMetaData, g_sDedicated, sDedicated.iDIALampType);
    // An entry with only a name ends here: its left-out codes are not marked invalid and no 422
    // text follows.
    if (devices.isEmpty()) continue;
    QStringList values;
    QStringList valid;
    QList<int> units;
    for (const ModeDevice& d : devices) {
      values << Pair(d.unit, d.value);
      valid << Pair(d.unit, d.valid);
      units << d.unit;
    }
    // Codes of the table that no collected device uses. This includes codes CollectDevices never
    // yields, such as 0xA0, which are therefore always written as invalid.
    QStringList leftOut;
    for (int unit : table)
      if (!units.contains(unit)) leftOut << Pair(unit, 0);
    AppendRuns(out, QStringLiteral("421%1").arg(n), values, 9);
    // Valid and left-out codes share the head 410n and differ only in the number after the code.
    // They are kept in separate runs of up to 22 pairs, while values go nine to a text.
    AppendRuns(out, QStringLiteral("410%1").arg(n), valid, 22);
    AppendRuns(out, QStringLiteral("410%1").arg(n), leftOut, 22);
    out << QStringLiteral("422%1,1").arg(n);
  }
  // Group 12 is read back only if something was written: at the end of this same list, or later
  // through bRequery0104.
  if (!out.isEmpty()) {
    if (followUpNow) out << QStringLiteral("0104,12");
    else bRequery0104[12] = 1;
  }
  return out;
}

int MicProtocol::MakeModeSetCommands(const QmcModeData& modes, FrameSlots dest, bool followUpNow) {
  return WriteList(ModeSetTexts(modes, followUpNow), dest, "ModeSet");
}

namespace {
// Only the unit codes of the devices matter here; a 0 stands where the set texts carry a value or
// validity. The run lengths match those of ModeSetTexts.
void AppendDeviceQueries(QStringList& out, int n, const QList<ModeDevice>& devices) {
  if (devices.isEmpty()) return;
  QStringList items;
  for (const ModeDevice& d : devices) items << Pair(d.unit, 0);
  AppendRuns(out, QStringLiteral("4A1%1").arg(n), items, 9);
  AppendRuns(out, QStringLiteral("490%1").arg(n), items, 22);
}
}  // namespace

// Asks only for what each entry's own mask names, so an entry with an empty mask is not queried.
// Unlike AllModeQueryTexts it leaves the masks alone.
QStringList MicProtocol::ModeQueryTexts(const QmcModeData& modes) {
  QStringList out;
  for (int n = 1; n <= 8; ++n) {
    const QmcModeEntry& e = modes.sEntry[n - 1];
    if (e.uiDataUsageMask & kModeNameBit) out << QStringLiteral("4A0%1").arg(n);
    AppendDeviceQueries(out, n, CollectDevices(e, e.uiDataUsageMask, sMetaData, sDedicated, sDedicated.iDIALampType));
  }
  return out;
}

int MicProtocol::MakeModeQueries(const QmcModeData& modes, FrameSlots dest) {
  return WriteList(ModeQueryTexts(modes), dest, "ModeQueries");
}

// Asks every entry for its name and for the devices in the common mask of sMode. Calling it
// changes sMode, because each entry's own mask is cleared. The common mask is kept, so a second
// call builds the same list.
QStringList MicProtocol::AllModeQueryTexts() {
  QStringList out;
  for (int n = 1; n <= 8; ++n) {
    QmcModeEntry& e = sMode.sEntry[n - 1];
    out << QStringLiteral("4A0%1").arg(n);
    AppendDeviceQueries(out, n, CollectDevices(e, sMode.uiDataUsageMask, sMetaData, sDedicated, sDedicated.iDIALampType));
    // The answers rebuild the entry's mask.
    e.uiDataUsageMask = 0;
  }
  return out;
}

int MicProtocol::MakeAllModeQueries(FrameSlots dest) { return WriteList(AllModeQueryTexts(), dest, "AllModeQueries"); }
