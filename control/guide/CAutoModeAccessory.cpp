// Whether the unit a frame names in its H_ID (kind = H_ID mod 1000, variant =
// H_ID / 1000) is mounted, in the variant the frame was written for.
#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "GuideEquipment.h"
#include "ObjectiveQueries.h"

namespace {

// Decides whether a guide frame fits the equipment and choices in effect, and whether the choices
// a frame depends on have been made. The accessory check splits H_ID into a kind, which picks one
// test in a large switch, and a variant, which narrows that test by control mode or body. Most
// tests leave a Result that Answer turns into a bool according to mode, while a few cases return
// directly. The field-stop tests and the variant lookup share AttachmentChoice, where -1 means
// nothing chosen and 0 to 2 and 3 upwards are the two tiers. The required-selection check runs
// apart from this and gathers one message line per open choice.
enum class Result { Applies, Absent };

// The meaning of the bool flips with mode: in mode 0 true means the frame applies, in any other
// mode true means it does not and is to be skipped.
bool Answer(Result r, int mode) { return (r == Result::Applies) == (mode == 0); }
Result If(bool applies) { return applies ? Result::Applies : Result::Absent; }

// Variant 105 is written for intelligent or manual units, 106 for motorized ones.
Result ControlVariant(int variant, int c) {
  // Variants other than 105 and 106 pass whatever the control mode is, even -1 for an unmounted
  // unit, so callers test for mounting first.
  if (variant == 105) return If(c == emmsIntelligent || c == emmsManual);
  if (variant == 106) return If(c == emmsMotorized);
  return Result::Applies;
}

// Variant 101 is written for the Ka7-E body, 104 for the Ka7-A and Ka7-U.
Result BodyVariant(int variant, int body) {
  if (variant == 101) return If(body == 0);
  if (variant == 104) return If(body == 1 || body == 2);
  return Result::Applies;
}

}  // namespace

bool CAutoMode::CheckAccessoryByHid(const WizardFrame& frame, int mode) {
  const GuideEquipment& e = Equipment();
  // For example, H_ID 106006 gives kind 6 and variant 106: both turret shutters must be mounted
  // and the upper one must be motorized.
  const int u = frame.H_ID % 1000;
  const int v = frame.H_ID / 1000;
  const int body = e.BodyModel();
  const int a = AttachmentChoice;
  // A control mode of -1 stands for not mounted; any other value, 0 included, counts as mounted.
  auto mounted = [&](uint64_t bit) { return e.ControlMode(bit) != -1; };
  // Tiers of this classification: the upper-tier unit is turret 2's only when
  // the tier field says 2.
  const int upper = Snapshot.MetaData.iControlMode[kCtlTurretPlacement] == 2 ? 2 : 1;
  const int lower = upper == 1 ? 2 : 1;
  auto shutterBit = [](int t) { return t == 1 ? ACC_TURRET_SHUTTER1 : ACC_TURRET_SHUTTER2; };
  auto turretBit = [](int t) { return t == 1 ? ACC_TURRET1 : ACC_TURRET2; };
  auto shutters = [&](int turret) {
    // Upper and lower have a meaning here only when both shutters are present. A single shutter is
    // handled by kind 19 through exactlyOne.
    if (!mounted(ACC_TURRET_SHUTTER1) || !mounted(ACC_TURRET_SHUTTER2)) return Result::Absent;
    return ControlVariant(v, e.ControlMode(shutterBit(turret)));
  };
  auto exactlyOne = [&](uint64_t b1, uint64_t b2, Result& r) {
    const bool m1 = mounted(b1), m2 = mounted(b2);
    // Equal flags cover both none and two mounted, and either way the frame is absent. Past this
    // point exactly one is mounted, so m1 alone tells whose control mode to test.
    if (m1 == m2) {
      r = Result::Absent;
      return;
    }
    r = ControlVariant(v, e.ControlMode(m1 ? b1 : b2));
  };
  const int branches = (mounted(ACC_MOSA_MAIN_BRANCH1) ? 1 : 0) + (mounted(ACC_MOSA_MAIN_BRANCH2) ? 1 : 0);
  const QmcObjective* objective = ChosenObjective();
  auto FieldStop1 = [&] { return If(FieldStopTest(1) != 0); };
  auto FieldStop2 = [&] { return If(FieldStopTest(2) != 0); };
  auto FieldStop3 = [&] { return If(FieldStopTest(3) != 0); };
  auto FieldStop4 = [&] { return If(FieldStopTest(4) != 0); };

  // Starting from Applies decides the cases guarded by a != -1: with no attachment chosen they
  // leave r alone, so the frame stays in. Kinds without a case of their own end the same way.
  Result r = Result::Applies;
  switch (u) {
    case 4: r = If(mounted(ACC_DIC_POLARIZER)); break;
    case 6: r = shutters(upper); break;
    case 7: r = shutters(lower); break;
    case kUnitUpperTurret:
    case kUnitLowerTurret:
      if (!mounted(ACC_TURRET1) || !mounted(ACC_TURRET2))
        r = Result::Absent;
      else
        r = ControlVariant(v, e.ControlMode(turretBit(u == kUnitUpperTurret ? upper : lower)));
      break;
    case 19: exactlyOne(ACC_TURRET_SHUTTER1, ACC_TURRET_SHUTTER2, r); break;
    case kUnitOnlyTurret: exactlyOne(ACC_TURRET1, ACC_TURRET2, r); break;
    case 101: case 200: case 202: case 204: case 206: r = If(body == 0); break;
    case 102: r = If(body == 1); break;
    case 103: r = If(body == 2); break;
    case 104: case 201: case 203: case 205: case 207: r = If(body == 1 || body == 2); break;
    case 110: r = If(mounted(ACC_JOY)); break;
    case 111: r = mounted(ACC_JOY) ? Result::Absent : BodyVariant(v, body); break;
    case 123: case 125:
    case 124: case 126: {
      // Two pairings cross here: 123 and 125 ask about the upper shutter, 124 and 126 the lower,
      // while 123 and 124 belong to attachments 0 to 2 and 125 and 126 to 3 to 5. With attachment
      // 4 in mode 1, kind 123 is skipped at once and kind 125 goes on to the shutter test.
      const bool upperShutter = u == 123 || u == 125;
      if (mode == 1 && a >= 0 && a <= 5) {
        // These shutters belong to one tier's attachments; with the other's chosen the frame is skipped.
        const bool otherTier = (u == 123 || u == 124) ? a >= 3 : a <= 2;
        if (otherTier) return true;
      }
      r = shutters(upperShutter ? upper : lower);
      break;
    }
    case 127: r = If(e.TubeBaseKind() == 1); break;
    case 128: r = If(e.TubeBaseKind() == 2 && body == 0); break;
    // Without a chosen objective the immersion kinds apply, so their frames are not dropped before
    // the choice is made.
    case 134: r = objective ? If(IsOilObjective(*objective)) : Result::Applies; break;
    case 135: r = objective ? If(IsWaterObjective(*objective)) : Result::Applies; break;
    case 141: r = objective ? If(IsSiliconeObjective(*objective)) : Result::Applies; break;
    case 136:
      r = mounted(ACC_NOSEPIECE) ? ControlVariant(v, e.ControlMode(ACC_NOSEPIECE)) : Result::Absent;
      break;
    case 138: r = If(e.TubeBaseKind() == 2 && body != 0); break;
    case 139: r = If(e.TubeBaseKind() == 3); break;
    case 169: r = If(branches == 1); break;
    case 170: r = If(branches == 2); break;
    case 171: r = If(e.BarrierType(1) == kBandBarrierType || e.BarrierType(2) == kBandBarrierType); break;
    case 172: {
      const int t1 = e.BarrierType(1), t2 = e.BarrierType(2);
      r = If(t1 == 1 || t1 == 2 || t2 == 1 || t2 == 2);
      break;
    }
    case 175: r = mounted(ACC_OPTZOOM) ? BodyVariant(v, body) : Result::Absent; break;
    case 180: case 182:
      // Kinds 180 to 183 split on attachment and branch count. Attachment 3 with two branches
      // mounted fits 182 alone; attachment 1 with one branch fits 181 alone.
      if (a != -1) r = (a != 0 && a != 3) ? Result::Absent : If(branches == (u == 180 ? 1 : 2));
      break;
    case 181: case 183:
      if (a != -1) r = (a == 0 || a == 3) ? Result::Absent : If(branches == (u == 181 ? 1 : 2));
      break;
    case 109:
      r = (!mounted(ACC_DIA_LAMP) || e.Ask(GuideQuery::DiaLampType1)) ? Result::Absent : BodyVariant(v, body);
      break;
    case 120:
      // Variant 158 looks at the nosepiece before the prism: a sextuple one rules the frame out, a
      // plain one lets it in even without a prism, and otherwise the prism decides as for other
      // variants.
      if (v == 158 && e.Ask(GuideQuery::SextupleNosepiece))
        r = Result::Absent;
      else if (v == 158 && e.Ask(GuideQuery::PlainNosepiece))
        r = Result::Applies;
      else
        r = If(mounted(ACC_DIC_PRISM));
      break;
    case 129: case 130: case 131: {
      if (!mounted(ACC_CONDENSER)) {
        r = Result::Absent;
        break;
      }
      const int wanted = u == 129 ? 1 : u == 130 ? 2 : 3;
      r = e.Ask(GuideQuery::CondenserKind) == wanted ? ControlVariant(v, e.ControlMode(ACC_CONDENSER)) : Result::Absent;
      break;
    }
    case 137:
      r = (e.TubeBaseKind() == 3 && !e.Ask(GuideQuery::AssistCameraOpen)) ? Result::Applies : Result::Absent;
      break;
    case 140:
      if (!mounted(ACC_DIA_LAMP))
        r = Result::Absent;
      else
        r = e.Ask(GuideQuery::DiaLampType1) ? BodyVariant(v, body) : Result::Absent;
      break;
    case 160:
      if (a != -1) r = If(e.Ask(GuideQuery::SimpleEpiModule, a <= 1 ? 0 : 1) != 0);
      break;
    case 161:
      if (a != -1) r = If(e.Ask(GuideQuery::IlluminatorEpiLed, a + 1) != 0);
      break;
    case 162:
      if (a != -1) {
        if (!e.Ask(GuideQuery::IlluminatorFervolux, a + 1) || !mounted(ACC_FERVOLUX))
          r = Result::Absent;
        else
          r = ControlVariant(v, e.ControlMode(ACC_FERVOLUX));
      }
      break;
    case 163:
      if (a != -1)
        r = If(!e.Ask(GuideQuery::IlluminatorEpiLed, a + 1) && !e.Ask(GuideQuery::IlluminatorFervolux, a + 1));
      break;
    case 164: r = If(e.Ask(GuideQuery::LightShield) != 0); break;
    case 165: r = If(e.Ask(GuideQuery::LightShield) == 0); break;
    case 166:
      if (mode == 0) return true;
      // Outside mode 0 this is true, meaning skip, only when an objective is chosen and the collar
      // query gives 0. With no objective chosen the frame stays.
      return !(ObjectiveChoice < 0 || e.Ask(GuideQuery::ObjectiveCollar, ObjectiveChoice) != 0);
    case 167:
      if (a != -1) r = If(e.Ask(GuideQuery::IlluminatorOther, a + 1) != 0);
      break;
    case 168:
      if (a != -1)
        r = If(!e.Ask(GuideQuery::IlluminatorEpiLed, a + 1) && !e.Ask(GuideQuery::IlluminatorFervolux, a + 1) &&
               !e.Ask(GuideQuery::IlluminatorBrisa, a + 1) && !e.Ask(GuideQuery::IlluminatorOther, a + 1));
      break;
    case 177: {
      const int lens = e.Ask(GuideQuery::CondenserLensKind);
      r = If(lens == 2 || lens == 3 || lens == 4);
      break;
    }
    case 178: {
      const int lens = e.Ask(GuideQuery::CondenserLensKind);
      r = If(!(lens == 2 || lens == 3 || lens == 4));
      break;
    }
    case 184:
      r = e.Ask(GuideQuery::VrexPolarizer) ? If(mounted(ACC_DIC_POLARIZER)) : Result::Absent;
      break;
    case 185:
      r = e.Ask(GuideQuery::VrexPolarizer) ? Result::Absent : If(mounted(ACC_DIC_POLARIZER));
      break;
    case 186: r = If(e.Ask(GuideQuery::CondenserLensKind) == 1); break;
    case 187: r = FieldStop1(); break;
    case 188: r = FieldStop2(); break;
    case 189: r = FieldStop3(); break;
    case 190:
    case 191: {
      const bool lwd = e.Ask(GuideQuery::CondenserKind) == 2 || e.Ask(GuideQuery::CondenserLensKind) == 2;
      r = If(u == 190 ? lwd : !lwd);
      break;
    }
    case 192: r = If(e.Ask(GuideQuery::VrexObjectiveWithCondenser) == 2); break;
    case 193: r = If(e.Ask(GuideQuery::VrexObjectiveWithCondenser) != 2); break;
    case 194:
    case 195: {
      // Without an objective the answer is true in every mode, so it bypasses Answer: the frame
      // applies in mode 0 and is skipped in the others.
      if (ObjectiveChoice < 0) return true;
      const bool elwd = e.Ask(GuideQuery::ElwdVrexObjective, ObjectiveChoice) != 0;
      r = If(u == 194 ? !elwd : elwd);
      break;
    }
    case 196: case 197: case 198:
      // Subtracting 195 turns kinds 196, 197 and 198 into field-stop kinds 1, 2 and 3, compared
      // with the slider of the chosen attachment's tier.
      if (a != -1) r = If(e.Ask(GuideQuery::FieldStopKind, a <= 2 ? 0 : 1) == u - 195);
      break;
    case 210:
      if (a != -1) r = e.Ask(GuideQuery::TwoFilterDevices) ? FieldStop4() : FieldStop1();
      break;
    case 211:
      if (a != -1) {
        const Result inner = e.Ask(GuideQuery::TwoFilterDevices) ? FieldStop4() : FieldStop1();
        // Kind 211 is the negation of 210 once an attachment is chosen. With two filter devices,
        // attachment 1 and a slider on tier 0, mode 0 gives true for 210 and false for 211. With
        // none chosen, both apply.
        return !Answer(inner, mode);
      }
      break;
    case 215:
      if (a != -1) {
        if (!e.Ask(GuideQuery::IlluminatorBrisa, a + 1)) {
          r = Result::Absent;
        } else if (e.Ask(GuideQuery::BrisaFieldSet) == 1) {
          r = Result::Applies;
        } else {
          // This check has a side effect: it sets the second epi path to 0, in whichever mode it
          // is called. CheckRequiredSelection then no longer sees that choice as open.
          EpiPath2Choice = 0;
          r = Result::Absent;
        }
      }
      break;
    case 216:
      if (a != -1) r = If(e.Ask(GuideQuery::IlluminatorBrisa, a + 1) != 0);
      break;
    default:
      break;
  }
  return Answer(r, mode);
}

namespace {

bool HasSlider(const GuideEquipment& e, int tier) { return e.Ask(GuideQuery::FieldStopKind, tier) != 0; }

}  // namespace

// Field diaphragms: which tier's field-stop slider a frame concerns.
int CAutoMode::FieldStopTest(int which) const {
  // Test 1 covers a single filter device, tests 2 and 3 cover the two tiers when there are two
  // devices, and any other number picks the tier from the attachment. With no attachment, tests 2
  // and 3 can both give 1, as each still checks its own tier's slider.
  const GuideEquipment& e = Equipment();
  const bool two = e.Ask(GuideQuery::TwoFilterDevices) != 0;
  const int a = AttachmentChoice;
  switch (which) {
    case 1:
      if (two) return 0;
      if (a == -1) return 1;
      return HasSlider(e, a <= 2 ? 0 : 1) ? 1 : 0;
    case 2:
      return (two && a < 3 && HasSlider(e, 0)) ? 1 : 0;
    case 3:
      if (!two || (a >= 0 && a <= 2)) return 0;
      return HasSlider(e, 1) ? 1 : 0;
    default:
      if (a == -1) return 1;
      if (a <= 2) return (two && HasSlider(e, 0)) ? 1 : 0;
      // Test 3 does not recurse further, so this ends after one step. Attachment 4 gives 1 here
      // only with two filter devices and a slider on tier 1.
      return FieldStopTest(3);
  }
}

int CAutoMode::GetAccessoryVariant() const {
  if (AttachmentChoice < 0) return 0;
  const int kind = Equipment().Ask(GuideQuery::FieldStopKind, AttachmentChoice <= 2 ? 0 : 1);
  // The result stays within 0 to 3: 0 stands for no attachment as well as for a slider kind
  // outside 1 to 3.
  return kind >= 1 && kind <= 3 ? kind : 0;
}

bool CAutoMode::CheckRequiredSelection(const FramePosition& position, QString& text) const {
  if (!Model) return false;
  // Clearing comes before the early returns that give true, so a passed check leaves no old
  // message behind. Without a Model the text is left untouched.
  text.clear();
  const WizardFrame* found = FrameAt(position);
  static const WizardFrame kNone;
  const WizardFrame& f = found ? *found : kNone;
  if (f.NoSetMessage.isEmpty()) return true;
  const int kind = f.HW_Rule1;
  if (kind < 1 || kind > 5) return true;
  // A rule may refer to more messages than the frame carries; an index past the end yields an
  // empty string instead of reading outside the list.
  auto m = [&f](int i) { return i < f.NoSetMessage.size() ? GuideText(f.NoSetMessage[i]) : QString(); };
  auto add = [&text](const QString& line) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += line;
  };
  switch (kind) {
    case 1: {
      // Two entries with the first not -1 are complete. A first entry of -1 asks for message 0, a
      // single entry for message 1, and an empty or longer list for both.
      const auto n = ObjectiveChoices.size();
      if (n == 2 && ObjectiveChoices[0] == -1) add(m(0));
      if (n == 1) add(m(1));
      if (n == 0 || n > 2) {
        add(m(0));
        add(m(1));
      }
      if (PortChoices.isEmpty()) add(m(2));
      break;
    }
    case 2:
      if (AttachmentChoice == -1) add(m(0));
      if (EpiPathChoice == -1) add(m(1));
      if (EpiPath2Choice == -1) add(m(1));
      // DyeChosen uses 0 for not chosen, unlike the neighbouring choices, where 0 is a valid pick
      // and -1 means open.
      if (DyeChosen == 0) add(m(2));
      break;
    case 3:
      if (FilterCubeChoice == -1) add(m(0));
      if (FilterCube2Choice == -1) add(m(1));
      if (BaFilterChoice == -1) add(m(2));
      break;
    case 4:
      if (Choice1055 == -1) add(m(0));
      if (EpiPathChoice == -1) add(m(1));
      if (EpiPath2Choice == -1) add(m(1));
      if (DyeChosen == 0) add(m(2));
      if (Choice1053 == -1) add(m(3));
      if (Choice1054 == -1) add(m(4));
      break;
    case 5:
      if (FilterCubeChoice == -1) add(m(0));
      if (FilterCube2Choice == -1) add(m(0));
      if (BaFilterChoice == -1) add(m(1));
      if (Choice1056 == -1) add(m(2));
      if (Choice1057 == -1) add(m(2));
      break;
    default:
      break;
  }
  // The verdict rests on the collected text, so an open choice blocks only if its message has
  // text.
  return text.isEmpty();
}
