/*
 * Turns one MIC_DATA record into the command texts that carry it out; nothing is sent here.
 * BuildBatchMoveCommand sorts the items chosen by the usage mask into the plan's lists, and
 * PlanMoveCommands and PlanMainCommands later join those lists in sending order, with
 * BatchMoveCommands packing items into commands. The record and the shutter and lamp wiring are
 * inputs held in the plan itself, so they must be set before the build. Sending order comes from
 * which list an item is in, not from its mask bit.
 */
#include "DataSetPlan.h"

#include <cstdio>

namespace ka7::driver {
namespace {

// The format must take exactly one int; snprintf cuts a text longer than 63 characters.
std::string Fmt(const char* format, int a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

std::string Fmt2(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

bool Has(uint64_t mask, uint64_t bit) { return (mask & bit) != 0; }

}  // namespace

// Appending to a used plan would send items twice, so a caller whose record has changed must start
// again from a fresh plan.
void BuildBatchMoveCommand(DataSetCommandPlan& p) {
  if (!p.settingsBatches.empty() || !p.nosepieceItems.empty() || !p.moveItems.empty() ||
      !p.beforeMoveItems.empty() || !p.afterMoveItems.empty() || !p.cameraCommands.empty() || p.zlkFlags != 0)
    return;
  const MIC_DATA& r = p.record;
  const uint64_t m = r.uiDataUsageMask;

  if (Has(m, MIC_DATA_MASK_ZPOSITION)) {
    // Speed 5 and tolerance 2 give "17FF,A0,5,2,"; the position itself goes separately as a move
    // item, such as "A0,1200".
    p.settingsBatches.push_back("17FF," + Fmt2("A0,%d,%d,", r.iZSpeed, r.iZTolerance));
    p.moveItems.push_back(Fmt("A0,%d", r.iZPOSITION));
  }
  const bool x = Has(m, MIC_DATA_MASK_XPOSITION), y = Has(m, MIC_DATA_MASK_YPOSITION);
  // X and Y share one settings batch, so asking for both costs one command: "17FF,A8,5,1,AC,5,1,".
  if (x || y) {
    std::string batch = "17FF,";
    if (x) batch += Fmt2("A8,%d,%d,", r.iXSpeed, r.iXTolerance);
    if (y) batch += Fmt2("AC,%d,%d,", r.iYSpeed, r.iYTolerance);
    p.settingsBatches.push_back(batch);
    if (x) p.moveItems.push_back(Fmt("A8,%d", r.iXPOSITION));
    if (y) p.moveItems.push_back(Fmt("AC,%d", r.iYPOSITION));
  }

  struct Shutter {
    uint64_t bit;
    int kind;
    int value;
  } shutters[3] = {{MIC_DATA_MASK_SHUTTER_EPI, 1, r.iSHUTTER_EPI},
                   {MIC_DATA_MASK_SHUTTER_DIA, 2, r.iSHUTTER_DIA},
                   {MIC_DATA_MASK_SHUTTER_AUX, 3, r.iSHUTTER_AUX}};
  for (const Shutter& s : shutters) {
    if (!Has(m, s.bit)) continue;
    // The wiring decides the unit: with shutterKindB1 == 2, the dia shutter is addressed as B1. B0
    // wins if both units report the same kind.
    const char* unit = p.shutterKindB0 == s.kind ? "B0" : p.shutterKindB1 == s.kind ? "B1" : nullptr;
    if (!unit) continue;  // no unit carries this kind
    char item[16];
    // The record uses 1 for open and 0 for closed, while the command uses 1 and 2. Another value
    // yields no item.
    if (s.value == 1) {
      std::snprintf(item, sizeof item, "%s,%d", unit, 1);
      p.afterMoveItems.push_back(item);
    } else if (s.value == 0) {
      std::snprintf(item, sizeof item, "%s,%d", unit, 2);
      p.beforeMoveItems.push_back(item);
    }
  }

  if (Has(m, MIC_DATA_MASK_NOSEPIECE)) p.nosepieceItems.push_back(Fmt("80,%d", r.iNOSEPIECE));

  // The lamp type changes the unit code but not the values: switch and position go to B6 and B7
  // for type 1, otherwise to B4 and B5.
  const bool lampB6 = p.diaLampType == 1;
  struct Item {
    uint64_t bit;
    const char* format;
    int value;
  } items[] = {
      {MIC_DATA_MASK_CONDENSER, "88,%d", r.iCONDENSER},
      {MIC_DATA_MASK_TURRET1POS, "8C,%d", r.iTURRET1POS},
      {MIC_DATA_MASK_TURRET1SHUTTER, "8D,%d", r.iTURRET1SHUTTER},
      {MIC_DATA_MASK_TURRET2POS, "90,%d", r.iTURRET2POS},
      {MIC_DATA_MASK_TURRET2SHUTTER, "91,%d", r.iTURRET2SHUTTER},
      {MIC_DATA_MASK_FILTERWHEEL_BARRIER1, "94,%d", r.iFILTERWHEEL_BARRIER1},
      {MIC_DATA_MASK_FILTERWHEEL_BARRIER2, "95,%d", r.iFILTERWHEEL_BARRIER2},
      {MIC_DATA_MASK_LIGHTPATH, "98,%d", r.iLIGHTPATH},
      {MIC_DATA_MASK_DIALAMP_SWITCH, lampB6 ? "B6,%d" : "B4,%d", r.iDIA_LAMP_Switch},
      {MIC_DATA_MASK_DIALAMP_POS, lampB6 ? "B7,%d" : "B5,%d", r.iDIA_LAMP_Pos},
      {MIC_DATA_MASK_EYEPIECE_TUBEBASE_TURRET, "B9,%d", r.iEYEPIECE_TUBEBASETurret},
      {MIC_DATA_MASK_MOSA_MAIN_BRANCH1, "C0,%d", r.iMOSA_MAINBranch1},
      {MIC_DATA_MASK_MOSA_MAIN_BRANCH2, "C1,%d", r.iMOSA_MAINBranch2},
      {MIC_DATA_MASK_MOSA_SUB_BRANCH, "C2,%d", r.iMOSA_SUBBranch},
      {MIC_DATA_MASK_ZLK_OFFSET, "C9,%d", r.iZLK_OFFSET},
      // The body numbers the dichroic mirrors the other way round.
      {MIC_DATA_MASK_ZLK_DM, "CA,%d", r.iZLK_DM == 1 ? 2 : 1},
      {MIC_DATA_MASK_CORRECTION_COLLAR, "BC,%d", r.iCORRECTION_COLLAR},
  };
  for (const Item& it : items)
    if (Has(m, it.bit)) p.moveItems.push_back(Fmt(it.format, it.value));

  std::vector<std::string> tirfSettings;
  if (Has(m, MIC_DATA_MASK_TIRF)) {
    // This relies on the twelve fields from iTirf1XSpeed on lying in memory as speed, position,
    // speed, position. For k = 2 the unit is 0xD8 + 2 = "DA", with its speed in axis[4] and its
    // position in axis[5].
    const int32_t* axis = &r.iTirf1XSpeed;  // speed, position pairs
    for (int k = 0; k < 6; ++k) {
      if (!(r.uiTirfSubMask & (uint64_t{1} << k))) continue;
      char item[32];
      std::snprintf(item, sizeof item, "%X,%d", 0xD8 + k, axis[2 * k + 1]);
      p.moveItems.push_back(item);
      std::snprintf(item, sizeof item, "%X,%d,0,", 0xD8 + k, axis[2 * k]);
      tirfSettings.push_back(item);
    }
  }
  if (Has(m, MIC_DATA_MASK_BRISA)) {
    const uint64_t sub = r.uiBrisaSubMask;
    // Bits 6-9 are the four switches, sent together as one word: switches 1 and 3 on give 1 + 4,
    // so "E0,5". Asking for one switch therefore sets the state of the others too, and the record
    // must hold valid values for all four.
    if (sub & 0x3C0) {
      const int32_t sw[4] = {r.iBRISA1_SWITCH, r.iBRISA2_SWITCH, r.iBRISA3_SWITCH, r.iBRISA4_SWITCH};
      int word = 0;
      for (int k = 0; k < 4; ++k)
        if (sw[k] == 1) word |= 1 << k;
      p.moveItems.push_back(Fmt("E0,%d", word));
    }
    const int32_t pos[4] = {r.iBRISA1_POS, r.iBRISA2_POS, r.iBRISA3_POS, r.iBRISA4_POS};
    for (int k = 0; k < 4; ++k) {
      if (!(sub & (uint64_t{1} << (10 + k)))) continue;
      char item[32];
      std::snprintf(item, sizeof item, "E%d,%d", k + 1, pos[k]);
      p.moveItems.push_back(item);
    }
  }
  // At most four axes fit in one settings command here, so six axes make two batches, of four and
  // two.
  for (size_t i = 0; i < tirfSettings.size(); i += 4) {
    std::string batch = "17FF,";
    for (size_t k = i; k < i + 4 && k < tirfSettings.size(); ++k) batch += tirfSettings[k];
    p.settingsBatches.push_back(batch);
  }

  if (Has(m, MIC_DATA_MASK_CAMERA)) p.cameraCommands.push_back(Fmt("23FC,%d", r.iCamera));

  // The switch is kept out of moveItems so that switching off can go first and switching on can
  // wait until the moves are done.
  if (Has(m, MIC_DATA_MASK_ZLK_SWITCH)) {
    if (r.iZLK_SWITCH == 1) {
      p.zlkSwitchOn = Fmt("C8,%d", 1);
      p.zlkFlags |= kZlkSwitchOnFlag;
    } else if (r.iZLK_SWITCH == 0) {
      p.zlkSwitchOff = Fmt("C8,%d", 2);
      p.zlkFlags |= kZlkSwitchOffFlag;
    }
  }
}

// Ten items give two commands, the first with nine and the second with one; an empty list gives
// none.
std::vector<std::string> BatchMoveCommands(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  std::string text;
  int n = 0;
  for (const std::string& item : items) {
    if (n == 0) text = "21FF";
    text += "," + item;
    if (++n == kBatchMoveItems) {
      out.push_back(text);
      n = 0;
    }
  }
  if (n != 0) out.push_back(text);
  return out;
}

std::vector<std::string> PlanMoveCommands(const DataSetCommandPlan& p) {
  std::vector<std::string> items;
  // Focus holding goes off and shutters close ahead of the moves. Commands are cut at nine items
  // regardless of these groups, so one command may hold items from several lists.
  if (p.zlkFlags & kZlkSwitchOffFlag) items.push_back(p.zlkSwitchOff);
  items.insert(items.end(), p.beforeMoveItems.begin(), p.beforeMoveItems.end());
  items.insert(items.end(), p.moveItems.begin(), p.moveItems.end());
  items.insert(items.end(), p.afterMoveItems.begin(), p.afterMoveItems.end());
  return BatchMoveCommands(items);
}

std::vector<std::string> PlanMainCommands(const DataSetCommandPlan& p) {
  std::vector<std::string> out = p.settingsBatches;
  for (const std::string& c : BatchMoveCommands(p.nosepieceItems)) out.push_back(c);
  for (const std::string& c : PlanMoveCommands(p)) out.push_back(c);
  return out;
}

}  // namespace ka7::driver
