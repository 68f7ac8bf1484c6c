/*
 * Judges a microscope's equipment list in three ways: whether the chosen parts go together,
 * whether a part may be offered given what the body's status reports, and what has to be sent to
 * the body. Parts are compared by catalogue code, looked up from text ids, and slots are named by
 * item number. The combination rules read the edited description and collect message keys, while
 * the status rules ask the StatusControl functions. The send plan writes the chosen codes into a
 * copy of the body's record first and then checks that copy against the status, so those steps
 * must keep their order.
 */
#include "EquipmentChecks.h"

#include <initializer_list>

#include "EquipmentCatalogue.h"
#include "EquipmentRules.h"
#include "Ka7UsageBits.h"
#include "StatusControl.h"

namespace {

QString C(const char* textId) { return CatalogueCode(textId); }

bool Holds(const EquipmentDescription& d, int item, const char* textId) { return SlotHolds(d, item, C(textId)); }

bool HoldsAny(const EquipmentDescription& d, int item, std::initializer_list<const char*> ids) {
  for (const char* id : ids)
    if (Holds(d, item, id)) return true;
  return false;
}

// The first id of `ids` the slot holds, as its index; -1 when none.
int FirstHeld(const EquipmentDescription& d, int item, std::initializer_list<const char*> ids) {
  int i = 0;
  for (const char* id : ids) {
    if (Holds(d, item, id)) return i;
    ++i;
  }
  return -1;
}

// Pads the number to four digits: 95 becomes "EER0095".
QString Key(int n) { return QStringLiteral("EER%1").arg(n, 4, 10, QLatin1Char('0')); }

// ENA1204, the barrier filter wheel, is left out on purpose: it can sit in a turret slot but does
// not count as a turret in the rules below.
const std::initializer_list<const char*> kFilterTurrets = {"ENA1201", "ENA1202", "ENA1203", "ENA1205", "ENA1206"};
const std::initializer_list<const char*> kMotorTurrets = {"ENA1202", "ENA1203", "ENA1205", "ENA1206"};
const std::initializer_list<const char*> kMainBranchParts = {"ENA5001", "ENA5002", "ENA5003", "ENA5004", "ENA5005"};
const std::initializer_list<const char*> kSubBranches = {"ENA5101", "ENA5102"};
const std::initializer_list<const char*> kLenses = {"ENA0301", "ENA0302", "ENA0303", "ENA0304",
                                                     "ENA0305", "ENA0306", "ENA0307", "ENA0308"};

void PillarRules(const EquipmentDescription& d, const EquipmentCheckContext& c, QStringList& out) {
  constexpr int lamp = 0, condenser = 2, lens = 3, shield = 4;
  // Example: with condenser ENA0201 and lens ENA0305, the lens is at index 2 of its list, so the
  // message is 10 + 2, EER0012. Inserting an id in the middle of a list would shift the messages
  // of those after it.
  auto firstMatch = [&](int item, std::initializer_list<const char*> ids, int firstKey) {
    const int i = FirstHeld(d, item, ids);
    if (i >= 0) out << Key(firstKey + i);
  };
  // The firmware is checked just while connected; offline there is none to compare with.
  if (Holds(d, lamp, "ENA0003") && !c.offline && !c.firmwareV210) out << Key(190);
  if (!SlotRegistered(d, condenser))
    firstMatch(lens, {"ENA0301", "ENA0302", "ENA0303", "ENA0304", "ENA0305", "ENA0306"}, 1);
  if (Holds(d, condenser, "ENA0201"))
    firstMatch(lens, {"ENA0303", "ENA0304", "ENA0305", "ENA0306", "ENA0307", "ENA0308"}, 10);
  // This condenser refuses all eight lenses with one shared message, so no index is added.
  if (Holds(d, condenser, "ENA0202") && HoldsAny(d, lens, kLenses)) out << Key(20);
  if (Holds(d, condenser, "ENA0203")) firstMatch(lens, {"ENA0307", "ENA0308"}, 32);
  if (Holds(d, condenser, "ENA0204")) firstMatch(lens, {"ENA0307", "ENA0308"}, 42);
  if (Holds(d, condenser, "ENA0205")) firstMatch(lens, {"ENA0307", "ENA0308"}, 52);
  if (Holds(d, condenser, "ENA0202") && Holds(d, shield, "ENA0402")) out << Key(60);
  const struct {
    const char* lens;
    int key;
  } shieldRows[] = {{"ENA0301", 70}, {"ENA0302", 72}};
  // Both shields are refused with these lenses, and each row takes two numbers: ENA0302 with
  // shield ENA0402 gives 72 + 1 = 73.
  for (const auto& row : shieldRows)
    if (Holds(d, lens, row.lens)) firstMatch(shield, {"ENA0401", "ENA0402"}, row.key);
  // The ELWD lens goes with its own shield: the standard one is refused.
  if (Holds(d, lens, "ENA0303") && Holds(d, shield, "ENA0402")) out << Key(80);
  if (Holds(d, lens, "ENA0304") && Holds(d, shield, "ENA0401")) out << Key(81);
  const struct {
    const char* lens;
    int key;
  } moreRows[] = {{"ENA0305", 82}, {"ENA0306", 84}, {"ENA0307", 90}, {"ENA0308", 92}};
  for (const auto& row : moreRows)
    if (Holds(d, lens, row.lens)) firstMatch(shield, {"ENA0401", "ENA0402"}, row.key);
}

void CoreRules(const EquipmentDescription& d, const EquipmentCheckContext& c, QStringList& out) {
  // Both rules need slot 12, the upper turret, which does not apply to a body without stage-up; a
  // choice left there must not raise a message.
  if (!c.stageUp) return;
  if (!SlotRegistered(d, 13) && HoldsAny(d, 12, kFilterTurrets)) out << Key(95);
  if (Holds(d, 13, "ENA1204") && !SlotRegistered(d, 12)) out << Key(96);
}

void TubeRule(const EquipmentDescription& d, QStringList& out) {
  if (!SlotRegistered(d, 21) && HoldsAny(d, 20, {"ENA2001", "ENA2002"})) out << Key(97);
}

// Both tiers share one slot layout and differ in the base number. For the upper tier the branches
// are 40 and 41, the modules 42 to 44 and the illuminators 46 to 48; the lower tier adds 10 to
// each. The message numbers are the same for both, so a full check can return the same key twice.
void TierRules(const EquipmentDescription& d, bool upper, QStringList& out) {
  const int b = upper ? 40 : 50;
  const int branch1 = b, branch2 = b + 1;
  auto module = [b](int k) { return b + 1 + k; };
  auto illuminator = [b](int k) { return b + 5 + k; };
  const bool sub = HoldsAny(d, branch2, kSubBranches);
  const bool module1 = SlotRegistered(d, module(1));
  // Three states of the main branch slot (empty, ENA5004, ENA5005) rule out both a sub branch and
  // a first module. Each state has two consecutive numbers, one for each part refused.
  auto pair = [&](bool when, int keyA) {
    if (!when) return;
    if (sub) out << Key(keyA);
    if (module1) out << Key(keyA + 1);
  };
  pair(!SlotRegistered(d, branch1), 100);
  pair(Holds(d, branch1, "ENA5004"), 102);
  pair(Holds(d, branch1, "ENA5005"), 104);
  if (Holds(d, branch1, "ENA5003") && sub) out << Key(110);
  if (Holds(d, branch1, "ENA5002") && Holds(d, branch2, "ENA5101")) out << Key(111);
  // Modules 2 and 3 depend on the second branch, module 1 on the main one. That is why module 1 is
  // covered by the pairs above.
  if (!SlotRegistered(d, branch2) && (SlotRegistered(d, module(2)) || SlotRegistered(d, module(3)))) out << Key(112);
  if (Holds(d, branch2, "ENA5102") && SlotRegistered(d, module(3))) out << Key(113);
  if (!SlotRegistered(d, module(1)) && SlotRegistered(d, illuminator(1))) out << Key(120);
  if (!SlotRegistered(d, module(2)) && SlotRegistered(d, illuminator(2))) out << Key(121);
  // An illuminator needs the module of the same number. The third is the exception: with ENA5004
  // as the main branch it may stand without one.
  if (!Holds(d, branch1, "ENA5004") && !SlotRegistered(d, module(3)) && SlotRegistered(d, illuminator(3)))
    out << Key(122);
  for (int k = 1; k <= 3; ++k) {
    if (Holds(d, module(k), "ENA5201")) {
      // Two numbers for each position: k = 3 with ENA5405 gives 131 + 4 = 135, and the next block
      // starts at 136.
      if (Holds(d, illuminator(k), "ENA5404")) out << Key(130 + 2 * (k - 1));
      if (Holds(d, illuminator(k), "ENA5405")) out << Key(131 + 2 * (k - 1));
    }
  }
  for (int k = 1; k <= 3; ++k) {
    if (Holds(d, module(k), "ENA5202")) {
      if (Holds(d, illuminator(k), "ENA5404")) out << Key(136 + 2 * (k - 1));
      if (Holds(d, illuminator(k), "ENA5405")) out << Key(137 + 2 * (k - 1));
    }
  }
  const struct {
    const char* module;
    int key;
  } refusing[] = {{"ENA5209", 160}, {"ENA5407", 165}, {"ENA5210", 170}};
  for (const auto& row : refusing)
    for (int k = 1; k <= 3; ++k) {
      if (!Holds(d, module(k), row.module)) continue;
      // The counter moves on for illuminators that don't match too, since it picks the message.
      // Module ENA5407 with ENA5403 gives 165 + 2 = 167. Each row has five numbers, so the list
      // can't grow without running into the next row.
      int j = 0;
      for (const char* ill : {"ENA5401", "ENA5402", "ENA5403", "ENA5404", "ENA5405"}) {
        if (Holds(d, illuminator(k), ill)) out << Key(row.key + j);
        ++j;
      }
    }
  for (int k = 1; k <= 3; ++k)
    if (Holds(d, illuminator(k), "ENA5406") && !HoldsAny(d, module(k), {"ENA5209", "ENA5407"})) out << Key(181);
}

// These rules span two areas, so they run in the full check alone; checking a single area does not
// report them.
void CrossRules(const EquipmentDescription& d, const EquipmentCheckContext& c, QStringList& out) {
  if (!SlotRegistered(d, 13) && HoldsAny(d, 50, kMainBranchParts)) out << Key(150);
  if (Holds(d, 13, "ENA1204") && HoldsAny(d, 50, kMainBranchParts)) out << Key(151);
  if (c.stageUp && !SlotRegistered(d, 12) && HoldsAny(d, 40, kMainBranchParts)) out << Key(152);
  auto anyTirf = [&](int first) {
    for (int item = first; item < first + 3; ++item)
      if (Holds(d, item, "ENA5208")) return true;
    return false;
  };
  // The motorized TIRF module may be in one tier but not in both. Without stage-up the upper slots
  // are not looked at.
  if (c.stageUp && anyTirf(42) && anyTirf(52)) out << Key(153);
}

// Unlike SlotHolds this does not reject an empty code, so the id has to be in the catalogue: an
// unknown one would turn into an empty string and equal a blank slot.
bool HoldsCode(const QmcDedicated& r, int item, const char* textId) { return PartCodeOfItem(r, item) == C(textId); }

}  // namespace

bool SlotHolds(const EquipmentDescription& d, int item, const QString& code) {
  const EquipmentPart* part = d.FindItem(item);
  return part && !code.isEmpty() && part->ChosenCode() == code;
}

bool SlotRegistered(const EquipmentDescription& d, int item) {
  const EquipmentPart* part = d.FindItem(item);
  // Choices 0 and 1 both count as no part fitted. HasUnregisteredParts is stricter about what is
  // open: there 0 alone means undecided.
  return part && part->chosen >= 2;
}

// Area -1 runs all the rules and adds the ones between areas; an area without rules, such as 3,
// gives an empty list. The messages come out in the order of the calls, which decides what is left
// when the joined text is cut to ten.
QStringList CheckEquipmentArea(const EquipmentDescription& d, int area, const EquipmentCheckContext& c) {
  QStringList out;
  if (area == -1 || area == 0) PillarRules(d, c, out);
  if (area == -1 || area == 1) CoreRules(d, c, out);
  if (area == -1 || area == 2) TubeRule(d, out);
  if ((area == -1 || area == 4) && c.stageUp) TierRules(d, true, out);
  if (area == -1 || area == 5) TierRules(d, false, out);
  if (area == -1) CrossRules(d, c, out);
  return out;
}

QString JoinEquipmentMessages(const QStringList& messages) {
  QString text = messages.mid(0, 10).join(QLatin1Char('\n'));
  // Twelve messages become ten lines followed by three lines with a colon to show that more exist.
  if (messages.size() > 10)
    for (int i = 0; i < 3; ++i) text += QStringLiteral("\n    :");
  return text;
}

namespace {

// The status mode decides first: 1 asks for bit 2 of the kind and 0 for bit 4. With another mode
// the order of the tests matters: a kind of 6 is judged by bit 4, so it is allowed for item 12 but
// refused for item 11. A kind with none of the three bits is then allowed.
bool GeneralRule(int item, int kind) {
  const int mode = GetControlByStatus(item);
  if (mode == 1) return (kind & 2) != 0;
  if (mode == 0) return (kind & 4) != 0;
  if (kind & 1) return true;
  if (kind & 4) return !(item == 1 || item == 2 || item == 11 || item == 21);
  if (kind & 2) return false;
  return true;
}

}  // namespace

bool IsEntryAllowedByStatus(const EquipmentPart& part, int entry) {
  if (entry < 0 || entry >= part.entries.size()) return false;
  const EquipmentPartEntry& e = part.entries[entry];
  const QString& code = e.code;
  const int item = part.item;
  const bool unmount = code == QLatin1String("Unmount");
  auto is = [&](const char* id) { return code == C(id); };
  auto isAny = [&](std::initializer_list<const char*> ids) {
    for (const char* id : ids)
      if (is(id)) return true;
    return false;
  };
  // The barrier wheel is judged by the status of item 30 and not by that of the turret slot it is
  // listed in.
  auto general = [&] { return GeneralRule(is("ENA1204") ? 30 : item, e.kind); };

  switch (item) {
    case 11:
      if (isAny({"ENA1103", "ENA1104", "ENA1105", "ENA1106", "ENA1107"})) return IsNosepieceControlByStatus(code);
      return general();
    case 12:
    case 13: {
      const int turrets = GetFLControlByStatus();
      auto wheel = [&] { return GetBAMountCountByStatus() >= 1; };
      if (turrets == 2) {
        if (is("ENA1204")) return false;
        // With one turret of each sort either may be chosen in either slot. A choice that is the
        // wrong way round is caught at sending time by TurretsNeedExchange.
        if (IsFLInteliMotorControlByStatus() && isAny(kFilterTurrets)) return true;
        return general();
      }
      if (turrets == 1) {
        if (is("ENA1204")) return wheel();
        // One turret for two slots means one slot has to be empty, so Unmount must be possible in
        // both.
        if (unmount) return true;
        if (IsFLIntelliOnlyByStatus()) return is("ENA1201");
        if (IsFLMotorOnlyByStatus()) return true;
        return general();
      }
      if (turrets == 0 && is("ENA1204")) return wheel();
      return general();
    }
    case 14:
      return unmount || general();
    case 21:
      if (isAny({"ENA2102", "ENA2103", "ENA2104"})) return IsTubeBaseControlByStatus(code);
      return general();
    case 30:
    case 31:
      // Unmount is refused when the status reports two barrier wheels and two turrets at once; in
      // other cases it stays open.
      if (unmount) return !(GetBAMountCountByStatus() == 2 && GetFLControlByStatus() == 2);
      return GetBAMountCountByStatus() >= 1;
    case 40:
    case 50: {
      const int units = GetMosaControlByStatus();
      if (units == 2) {
        if (IsMosaIntelliMotorByStatus() && isAny({"ENA5001", "ENA5002"})) return true;
        return general();
      }
      if (units == 1) {
        if (unmount) return true;
        if (IsMosaIntelliOnlyByStatus()) return is("ENA5002");
        if (IsMosaMotorOnlyByStatus()) return true;
      }
      return general();
    }
    case 41:
    case 51: {
      const int units = GetMosaControlByStatus();
      if ((units == 2 && IsMosaIntelliMotorByStatus()) || units == 1) {
        if (!is("ENA5101")) return true;
        int upper = -1, lower = -1;
        GetMosaSubBranchControlByStatus(&upper, &lower);
        // The motorized sub branch is accepted if either tier reports one, whichever tier this
        // slot belongs to.
        return upper == 1 || lower == 1;
      }
      return general();
    }
    case 42: case 43: case 44: case 52: case 53: case 54:
      if (is("ENA5208")) return GetTirfControlByStatus() == 1;
      return general();
    case 46: case 47: case 48: case 56: case 57: case 58:
      if (is("ENA5406")) return true;
      return general();
    default:
      return general();
  }
}

bool IsSlotApplicable(int item, bool stageUp) { return stageUp || !(item == 12 || (item >= 40 && item <= 49)); }

bool HasUnregisteredParts(const EquipmentDescription& d, bool stageUp) {
  for (int n = 0; n < d.FlatCount(); ++n) {
    const EquipmentPart& part = d.Flat(n);
    if (part.used() && IsSlotApplicable(part.item, stageUp) && part.chosen == 0) return true;
  }
  return false;
}

// Compares the turrets the status reports with the codes about to be sent. A position value of 1
// clashes with the intelligent turret ENA1201 and 0 with the motorized ones; -1 means nothing was
// found there. Example: upper = 0 while slot 12 holds ENA1202 asks for an exchange.
bool TurretsNeedExchange(const QmcDedicated& copy) {
  int upper = -1, lower = -1;
  const int count = GetFLControlByStatus(&upper, &lower);
  auto holdsAny = [&](int item, std::initializer_list<const char*> ids) {
    for (const char* id : ids)
      if (HoldsCode(copy, item, id)) return true;
    return false;
  };
  const bool unmount12 = PartCodeOfItem(copy, 12) == QLatin1String("Unmount");
  const bool unmount13 = PartCodeOfItem(copy, 13) == QLatin1String("Unmount");
  if (count == 2) {
    if (!IsFLInteliMotorControlByStatus()) return false;
    if ((upper == 1 && HoldsCode(copy, 12, "ENA1201")) || (upper == 0 && holdsAny(12, kMotorTurrets))) return true;
    if (lower == 1) return HoldsCode(copy, 13, "ENA1201");
    if (lower == 0) return holdsAny(13, kMotorTurrets);
    return false;
  }
  if (count == 1) {
    if (upper != -1 && unmount12) return true;
    if (lower != -1 && (HoldsCode(copy, 13, "ENA1204") || unmount13)) return true;
    // What is left is a body without stage-up whose one turret reports as the upper one. Its slot
    // 12 is blank and not "Unmount", so the test above misses it; a turret chosen in slot 13 shows
    // the mismatch.
    if (IsStageUp(copy) || lower != -1) return false;
    return holdsAny(13, kFilterTurrets);
  }
  return false;
}

// Works like the turret check for slots 40 and 50: 1 clashes with ENA5002 and 0 with ENA5001. With
// a single unit, an exchange is due when the slot it was found in is set to "Unmount".
bool BranchesNeedExchange(const QmcDedicated& copy) {
  int upper = -1, lower = -1;
  const int count = GetMosaControlByStatus(&upper, &lower);
  if (count == 2 && IsMosaIntelliMotorByStatus()) {
    if ((upper == 1 && HoldsCode(copy, 40, "ENA5002")) || (upper == 0 && HoldsCode(copy, 40, "ENA5001"))) return true;
    return (lower == 1 && HoldsCode(copy, 50, "ENA5002")) || (lower == 0 && HoldsCode(copy, 50, "ENA5001"));
  }
  if (count == 1) {
    return (upper != -1 && PartCodeOfItem(copy, 40) == QLatin1String("Unmount")) ||
           (lower != -1 && PartCodeOfItem(copy, 50) == QLatin1String("Unmount"));
  }
  return false;
}

EquipmentSendPlan PlanEquipmentSend(const EquipmentDescription& d, const QmcDedicated& copy,
                                    const QmcDedicated& mirror) {
  EquipmentSendPlan plan;
  plan.copy = copy;
  QmcDedicated& r = plan.copy;
  // Assigned and not or-ed, so bits that came with the copy are dropped and just the part codes go
  // out, plus the lamp type if it is added below.
  r.uiDedicatedUsageMask = QMC_DEDICATED_MASK_PART_CODES;
  const bool stageUp = IsStageUp(r);
  for (int n = 0; n < d.FlatCount(); ++n) {
    const EquipmentPart& part = d.Flat(n);
    if (part.item < 0 || part.item >= 100) continue;
    // A standard body has no upper turret or upper tier: their codes go blank.
    r.sPartCodeTable[part.item].sPartCode = IsSlotApplicable(part.item, stageUp) ? part.ChosenCode() : QString();
  }
  const QString precentred = C("ENA0002");
  const QString led = C("ENA0003");
  const int newType = PartCodeOfItem(r, 0) == precentred ? 1 : 0;
  const int oldType = mirror.iDIALampType;
  r.iDIALampType = newType;
  if (newType != oldType) {
    plan.lampTypeChanged = true;
    plan.lampLog = QStringLiteral("[[E]] FormEquipment::SendToMic  DIA dest=%1 src=%2").arg(newType).arg(oldType);
  } else if (newType == 0 && ((PartCodeOfItem(mirror, 0) == led) != (PartCodeOfItem(r, 0) == led))) {
    plan.lampTypeChanged = true;
    plan.lampLog = QStringLiteral("[[E]] FormEquipment::SendToMic (LED lamp house %1)  DIA dest=%2 src=%3")
                       .arg(led)
                       .arg(newType)
                       .arg(oldType);
  }
  if (plan.lampTypeChanged) r.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_DIA_LAMP_TYPE;

  InitQmcMetaData(plan.meta);
  plan.meta.uiMetaDataUsageMask = 0;
  // This condenser comes with fixed names for its seven positions, and they replace whatever names
  // the meta data held. Other condensers leave the bit unset.
  if (HoldsCode(r, 2, "ENA0202")) {
    static const char* const kNames[] = {"PhL", "Ph1", "Ph2", "OPEN", "C", "-----", "-----"};
    for (int i = 0; i < 7; ++i) {
      plan.meta.sPositionName[kNameCondenser][i].sName = QString::fromLatin1(kNames[i]);
      plan.meta.sPositionName[kNameCondenser][i].sDescription = QString::fromLatin1(kNames[i]);
    }
    plan.meta.uiMetaDataUsageMask |= KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  }
  // Both checks read the new part codes from r, so they must stay after the loop that fills the
  // table. If they add no bit and no names were set, sendMeta stays false.
  if (TurretsNeedExchange(r)) plan.meta.uiMetaDataUsageMask |= KA7_USAGE_MASK(KA7_QMC_META_BIT_UPPER_TURRET);
  if (BranchesNeedExchange(r)) plan.meta.uiMetaDataUsageMask |= KA7_USAGE_MASK(KA7_QMC_META_BIT_MAIN_BRANCH_LAYER);
  plan.sendMeta = plan.meta.uiMetaDataUsageMask != 0;
  return plan;
}
