/*
 * Compares frames, writes the numbering of applicable frames into the model, and looks up slots,
 * blocks and button texts. Indexes are checked before use: a setter given a bad one returns false
 * and changes nothing, and a lookup answers with an empty string, 0 or -1. IsPlaced and SlotSource
 * together decide which method a slot belongs to.
 */
#include "ScenarioModel.h"

#include <algorithm>
#include <tuple>

// The fields are compared through tuples of references, so nothing is copied. A field added to the
// frame has to be added here, or frames that differ only in it compare equal. SubFrame is compared
// apart, element by element, which calls this operator again for nested frames.
bool WizardFrame::operator==(const WizardFrame& o) const {
  const auto fields = [](const WizardFrame& f) {
    return std::tie(f.Live, f.InSubRoute, f.InHintRoute, f.ApplicableNo, f.Image, f.SubImage, f.FloatImage, f.Message,
                    f.Message2, f.HW_Rule1, f.BtnType, f.BtnType2nd, f.H_ID, f.Status, f.AfterSeq, f.Hint, f.ConvInfo,
                    f.OneTime, f.End, f.ObservationStart, f.ObservationEnd, f.BtnArrangement, f.Func, f.JumpData,
                    f.SubRoot, f.ErrorMessage, f.FrameSkip, f.CustomLevel, f.ManualMessage, f.ComboAccessory,
                    f.ComboRule, f.ComboValue, f.ComboValueString, f.IsModification, f.IsElectricOnly, f.Title,
                    f.CustomEditType, f.KeyFrame, f.NextStep, f.PrevStep, f.NextStep2nd, f.PrevStep2nd,
                    f.InnerGroup, f.NoSetMessage, f.HintToSub, f.BtnExtendCode, f.PositionInfo, f.DioramaImage,
                    f.HideProgress, f.LiveEffect, f.AccessoryArea, f.DioramaType);
  };
  return fields(*this) == fields(o) && SubFrame.size() == o.SubFrame.size() &&
         std::equal(SubFrame.begin(), SubFrame.end(), o.SubFrame.begin(),
                    [](const WizardFrame& a, const WizardFrame& b) { return a == b; });
}

namespace {

template <typename List>
bool InRange(const List& list, int index) {
  return index >= 0 && index < list.size();
}

}  // namespace

// The three tests run from the outside in, each making the next index valid to use.
bool ScenarioModel::SetFrameApplicableNo(int slot, int group, int frame, int number) {
  if (!InRange(Scenarios, slot) || !InRange(Scenarios[slot].Groups, group) ||
      !InRange(Scenarios[slot].Groups[group].Frames, frame))
    return false;
  Scenarios[slot].Groups[group].Frames[frame].ApplicableNo = number;
  return true;
}

bool ScenarioModel::SetGroupApplicableCount(int slot, int group, int count) {
  if (!InRange(Scenarios, slot) || !InRange(Scenarios[slot].Groups, group)) return false;
  Scenarios[slot].Groups[group].ApplicableCount = count;
  return true;
}

bool ScenarioModel::SetSubRouteFrameApplicableNo(int route, int frame, int number) {
  if (!InRange(SubRoutes, route)) return false;
  QList<WizardFrame>& frames = SubRoutes[route].Frames;
  // A route without frames has nothing to number.
  if (frames.isEmpty() || frame < 0) return false;
  // A number past the end goes to the last frame: with 5 frames, frame 7 writes to index 4. The
  // other setters refuse such an index.
  frames[frame >= frames.size() ? frames.size() - 1 : frame].ApplicableNo = number;
  return true;
}

bool ScenarioModel::SetSubRouteApplicableCount(int route, int count) {
  if (!InRange(SubRoutes, route)) return false;
  SubRoutes[route].ApplicableCount = count;
  return true;
}

namespace {

// The first entry whose name matches exactly wins. The pointer leads into the list and holds only
// while the list is unchanged.
const ButtonStringType* FindType(const QList<ButtonStringType>& list, const QString& type) {
  for (const ButtonStringType& t : list)
    if (t.Name == type) return &t;
  return nullptr;
}

QString At(const QList<QString>& list, int i) { return i >= 0 && i < list.size() ? list[i] : QString(); }

}  // namespace

// The range test has to come first, since the later ones read the entry at `place`.
bool ScenarioModel::IsPlaced(int place) const {
  return InRange(ObservationNames, place) && place < kSlots && ObservationNames[place].enumValue == place &&
         !ObservationNames[place].Kept();
}

// A placed method goes before an earlier one naming the same slot: if places 2 and 4 both name
// slot 4, the answer is 4. If place 4 is not placed, it is the first entry in list order that
// names slot 4 and has a key, here 2.
int ScenarioModel::SlotSource(int s) const {
  if (s < 0 || s >= kSlots) return -1;
  if (IsPlaced(s)) return s;
  for (int i = 0; i < ObservationNames.size(); ++i)
    if (ObservationNames[i].enumValue == s && !ObservationNames[i].Key.isEmpty()) return i;
  return -1;
}

int ScenarioModel::GetBlockCount(int slot) const {
  if (slot < 0 || slot >= Scenarios.size()) return 0;
  return static_cast<int>(Scenarios[slot].BlockLangIds.size());
}

QString ScenarioModel::GetBlockLangId(int slot, int block) const {
  if (slot < 0 || slot >= Scenarios.size()) return QString();
  return At(Scenarios[slot].BlockLangIds, block);
}

// An unknown type and an index past the end both give an empty string; the count tells how many
// there are.
QString ScenarioModel::GetBtnTypeString(const QString& type, int i) const {
  const ButtonStringType* t = FindType(ButtonStrings, type);
  return t ? At(t->Strings, i) : QString();
}

int ScenarioModel::GetBtnTypeStringCount(const QString& type) const {
  const ButtonStringType* t = FindType(ButtonStrings, type);
  return t ? static_cast<int>(t->Strings.size()) : 0;
}

// Icons are a list of their own, so their count can differ from that of the strings.
QString ScenarioModel::GetBtnTypeIcon(const QString& type, int i) const {
  const ButtonStringType* t = FindType(ButtonStrings, type);
  return t ? At(t->Icons, i) : QString();
}

int ScenarioModel::GetBtnTypeIconCount(const QString& type) const {
  const ButtonStringType* t = FindType(ButtonStrings, type);
  return t ? static_cast<int>(t->Icons.size()) : 0;
}

// Searches ExButtonStrings, not ButtonStrings, so the same type name can give another text than
// GetBtnTypeString.
QString ScenarioModel::GetButtonString(const QString& type, int i) const {
  const ButtonStringType* t = FindType(ExButtonStrings, type);
  return t ? At(t->Strings, i) : QString();
}
