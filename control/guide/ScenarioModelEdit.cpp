// Reading and editing a loaded scenario: frames of the main route, the
// sub-routes and the hint routes, groups with their block entries, and the
// list of observation methods with its scenario slots.
#include <algorithm>

#include "ScenarioModel.h"

namespace {

// Shared bounds test of the queries and edits below. It refuses negative indexes too, so the -1 of
// a failed search can be passed straight in, as GetHintFrameCount does.
template <typename List>
bool In(const List& list, int index) {
  return index >= 0 && index < list.size();
}

// Number to route name: 3 gives "Hint3". A hint route's number is therefore part of its Name and
// need not match its place in HintRoutes.
QString HintName(int number) { return QStringLiteral("Hint%1").arg(number); }

// A slot without blocks: the four block lists empty.
void EmptySlot(ScenarioRoot& root) { root = ScenarioRoot{}; }

}  // namespace

// ---------------------------------------------------------------- queries

bool ScenarioModel::GetFrame(int s, int g, int f, WizardFrame& out) const {
  // Tested from the outer list inwards, stopping at the first failure, because each index may only
  // be used once the one before it is known to be valid.
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g) || !In(Scenarios[s].Groups[g].Frames, f)) return false;
  out = Scenarios[s].Groups[g].Frames[f];
  return true;
}

int ScenarioModel::GetFrameCount(int s, int g) const {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g)) return 0;
  return static_cast<int>(Scenarios[s].Groups[g].Frames.size());
}

int ScenarioModel::GetFrameApplicableNo(int s, int g, int f) const {
  WizardFrame frame;
  return GetFrame(s, g, f, frame) ? frame.ApplicableNo : 0;
}

bool ScenarioModel::GetGroup(int s, int g, WizardGroup& out, QString& textId, int& objectKey,
                             int& lightPathKey) const {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g)) return false;
  const ScenarioRoot& r = Scenarios[s];
  out = r.Groups[g];
  // The block lists can be shorter than Groups; a group without an entry reads as an empty text id
  // and key 1, the same fillers InsertGroup pads with.
  textId = In(r.BlockLangIds, g) ? r.BlockLangIds[g] : QString();
  objectKey = In(r.BlockObjectKeys, g) ? r.BlockObjectKeys[g] : 1;
  lightPathKey = In(r.BlockLightPathKeys, g) ? r.BlockLightPathKeys[g] : 1;
  return true;
}

int ScenarioModel::GetGroupApplicableCount(int s, int g) const {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g)) return 0;
  return Scenarios[s].Groups[g].ApplicableCount;
}

int ScenarioModel::GetBlockKey(int s, int b, int kind) const {
  if (!In(Scenarios, s)) return 1;
  const QList<int32_t>& keys = kind == 1 ? Scenarios[s].BlockObjectKeys : Scenarios[s].BlockLightPathKeys;
  return In(keys, b) ? keys[b] : 1;
}

int ScenarioModel::FindSubRoute(const QString& name) const {
  for (int i = 0; i < SubRoutes.size(); ++i)
    if (SubRoutes[i].Name == name) return i;
  return -1;
}

QString ScenarioModel::GetSubRouteName(int r) const { return In(SubRoutes, r) ? SubRoutes[r].Name : QString(); }

bool ScenarioModel::GetSubRouteFrame(int r, int f, WizardFrame& out) const {
  if (!In(SubRoutes, r)) return false;
  const QList<WizardFrame>& frames = SubRoutes[r].Frames;
  if (frames.isEmpty() || f < 0) return false;
  // Only the upper end is clamped: with three frames, index 7 reads frame 2, while a negative
  // index or an empty route gives false. SetSubRouteFrame does not clamp, so an index that reads a
  // frame may still be refused for writing.
  out = frames[std::min<qsizetype>(f, frames.size() - 1)];
  return true;
}

int ScenarioModel::GetSubRouteFrameCount(int r) const {
  return In(SubRoutes, r) ? static_cast<int>(SubRoutes[r].Frames.size()) : 0;
}

int ScenarioModel::GetSubRouteFrameApplicableNo(int r, int f) const {
  WizardFrame frame;
  return GetSubRouteFrame(r, f, frame) ? frame.ApplicableNo : 0;
}

int ScenarioModel::GetSubRouteApplicableCount(int r) const {
  return In(SubRoutes, r) ? SubRoutes[r].ApplicableCount : 0;
}

QString ScenarioModel::GetHintRouteName(int i) const { return In(HintRoutes, i) ? HintRoutes[i].Name : QString(); }

int ScenarioModel::FindHintRouteByName(const QString& name) const {
  for (int i = 0; i < HintRoutes.size(); ++i)
    if (HintRoutes[i].Name == name) return i;
  return -1;
}

// Negative numbers are cut off here; otherwise -1 would search for a route named "Hint-1".
int ScenarioModel::FindHintRoute(int number) const { return number < 0 ? -1 : FindHintRouteByName(HintName(number)); }

int ScenarioModel::GetHintFrameCount(int n) const { return GetHintFrameCountAt(FindHintRoute(n)); }

int ScenarioModel::GetHintFrameCountAt(int i) const {
  return In(HintRoutes, i) ? static_cast<int>(HintRoutes[i].Frames.size()) : 0;
}

bool ScenarioModel::GetHintFrameAt(int i, int f, WizardFrame& out) const {
  if (!In(HintRoutes, i) || !In(HintRoutes[i].Frames, f)) return false;
  out = HintRoutes[i].Frames[f];
  return true;
}

bool ScenarioModel::GetHintFrame(int n, int f, WizardFrame& out) const {
  return GetHintFrameAt(FindHintRoute(n), f, out);
}

bool ScenarioModel::GetHintFrameByName(const QString& name, int f, WizardFrame& out) const {
  return GetHintFrameAt(FindHintRouteByName(name), f, out);
}

int ScenarioModel::GetCustomAccessory(int i, CustomAccessory& out) const {
  if (!In(CustomAccessoryRules, i)) return 0;
  out = CustomAccessoryRules[i];
  return 1;
}

void ScenarioModel::GetObservationEntry(int i, ObservationNameEntry& out) const {
  if (!In(ObservationNames, i)) {
    // Only enumValue is written; the other fields keep what the caller had in them. The marker is
    // needed because the default, 0, is a real slot.
    out.enumValue = -1;
    return;
  }
  out = ObservationNames[i];
}

// ---------------------------------------------------------------- frame edits

bool ScenarioModel::InsertFrame(int s, int g, int f, const WizardFrame& frame) {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g)) return false;
  QList<WizardFrame>& frames = Scenarios[s].Groups[g].Frames;
  // Every group ends on its End frame, so nothing is appended after it.
  if (!In(frames, f)) return false;
  // The new frame takes place f and the one that stood there moves to f + 1. A group with no
  // frames has no valid f, so it cannot get its first frame here.
  frames.insert(f, frame);
  return true;
}

bool ScenarioModel::InsertSubRouteFrame(int r, int f, const WizardFrame& frame) {
  if (!In(SubRoutes, r)) return false;
  QList<WizardFrame>& frames = SubRoutes[r].Frames;
  // Unlike in a main-route group, appending is allowed: f is clamped, so -1 inserts at the front
  // and 99 in a route of four frames inserts at place 4, the end.
  frames.insert(std::clamp<qsizetype>(f, 0, frames.size()), frame);
  return true;
}

bool ScenarioModel::InsertHintFrameByName(const QString& name, int f, const WizardFrame& frame) {
  const int i = FindHintRouteByName(name);
  if (i < 0) return false;
  QList<WizardFrame>& frames = HintRoutes[i].Frames;
  frames.insert(std::clamp<qsizetype>(f, 0, frames.size()), frame);
  return true;
}

bool ScenarioModel::InsertHintFrame(int n, int f, const WizardFrame& frame) {
  return n >= 0 && InsertHintFrameByName(HintName(n), f, frame);
}

bool ScenarioModel::SetFrame(int s, int g, int f, const WizardFrame& frame) {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g) || !In(Scenarios[s].Groups[g].Frames, f)) return false;
  Scenarios[s].Groups[g].Frames[f] = frame;
  return true;
}

bool ScenarioModel::SetSubRouteFrame(int r, int f, const WizardFrame& frame) {
  if (!In(SubRoutes, r) || !In(SubRoutes[r].Frames, f)) return false;
  SubRoutes[r].Frames[f] = frame;
  return true;
}

bool ScenarioModel::SetHintFrameByName(const QString& name, int f, const WizardFrame& frame) {
  const int i = FindHintRouteByName(name);
  if (i < 0 || !In(HintRoutes[i].Frames, f)) return false;
  HintRoutes[i].Frames[f] = frame;
  return true;
}

bool ScenarioModel::SetHintFrame(int n, int f, const WizardFrame& frame) {
  return n >= 0 && SetHintFrameByName(HintName(n), f, frame);
}

bool ScenarioModel::RemoveFrame(int s, int g, int f) {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g) || !In(Scenarios[s].Groups[g].Frames, f)) return false;
  QList<WizardFrame>& frames = Scenarios[s].Groups[g].Frames;
  if (frames[f].End == 1) return false;
  frames.removeAt(f);
  return true;
}

bool ScenarioModel::RemoveSubRouteFrame(int r, int f) {
  if (!In(SubRoutes, r) || !In(SubRoutes[r].Frames, f)) return false;
  SubRoutes[r].Frames.removeAt(f);
  return true;
}

bool ScenarioModel::RemoveHintFrame(int n, int f) {
  const int i = FindHintRoute(n);
  if (i < 0 || !In(HintRoutes[i].Frames, f)) return false;
  HintRoutes[i].Frames.removeAt(f);
  return true;
}

// ---------------------------------------------------------------- groups and blocks

namespace {

// Looks the entry up by its place in the list, taken as equal to the scenario slot. A slot without
// an entry counts as not fixed.
bool Fixed(const QList<ObservationNameEntry>& entries, int s) { return In(entries, s) && entries[s].FixedItem != 0; }

}  // namespace

// Puts a group and its three block entries in at one shared place, so that an index keeps meaning
// the same block in all four lists. Missing slots up to s are created empty; only a negative s is
// refused.
bool ScenarioModel::InsertGroup(int s, int g, const WizardGroup& group, const QString& textId, int objectKey,
                                int lightPathKey) {
  if (s < 0) return false;
  while (Scenarios.size() <= s) Scenarios.append(ScenarioRoot{});
  ScenarioRoot& r = Scenarios[s];
  // The three block lists run beside the groups; a short one is padded first.
  const auto n = r.Groups.size();
  while (r.BlockLangIds.size() < n) r.BlockLangIds.append(QString());
  while (r.BlockObjectKeys.size() < n) r.BlockObjectKeys.append(1);
  while (r.BlockLightPathKeys.size() < n) r.BlockLightPathKeys.append(1);
  // A g outside the groups means append: with three groups, -1, 3 and 8 all give place 3. After
  // the padding each block list holds at least n entries, which makes this place valid in all four
  // lists.
  const qsizetype at = g >= 0 && g < n ? g : n;
  r.Groups.insert(at, group);
  r.BlockLangIds.insert(at, textId);
  r.BlockObjectKeys.insert(at, objectKey);
  r.BlockLightPathKeys.insert(at, lightPathKey);
  return true;
}

bool ScenarioModel::AddGroup(int s) {
  return InsertGroup(s, -1, NewGroup, QStringLiteral("New"), 1, 1);
}

bool ScenarioModel::RemoveGroup(int s, int g) {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g) || Fixed(ObservationNames, s)) return false;
  ScenarioRoot& r = Scenarios[s];
  r.Groups.removeAt(g);
  // A block list that was too short has no entry g to drop; the entries it does have still match
  // their groups.
  if (In(r.BlockLangIds, g)) r.BlockLangIds.removeAt(g);
  if (In(r.BlockObjectKeys, g)) r.BlockObjectKeys.removeAt(g);
  if (In(r.BlockLightPathKeys, g)) r.BlockLightPathKeys.removeAt(g);
  return true;
}

bool ScenarioModel::SetBlock(int s, int g, const QString& textId, int objectKey, int lightPathKey) {
  if (!In(Scenarios, s) || !In(Scenarios[s].Groups, g) || Fixed(ObservationNames, s)) return false;
  ScenarioRoot& r = Scenarios[s];
  // Writes entry g of a list that may be too short. With g = 2 and an empty list, two fillers go
  // in first and the value is appended as entry 2; with three or more entries the old one is
  // replaced.
  auto put = [g](auto& list, auto value, auto filler) {
    while (list.size() < g) list.append(filler);
    if (g < list.size())
      list[g] = value;
    else
      list.append(value);
  };
  put(r.BlockLangIds, textId, QString());
  put(r.BlockObjectKeys, objectKey, 1);
  put(r.BlockLightPathKeys, lightPathKey, 1);
  return true;
}

// Sets the range flags anew over the whole scenario: start on the first frame of the first group,
// end on the last frame of the last group. The flags sit in the frames and travel with them, so
// this has to run again once groups have been added, removed or moved. A slot that is missing or
// has no groups also returns true.
bool ScenarioModel::MarkObservationRange(int s) {
  if (!In(Scenarios, s) || Scenarios[s].Groups.isEmpty()) return true;
  QList<WizardGroup>& groups = Scenarios[s].Groups;
  for (WizardGroup& g : groups)
    for (WizardFrame& f : g.Frames) f.ObservationStart = f.ObservationEnd = 0;
  if (!groups.first().Frames.isEmpty()) groups.first().Frames.first().ObservationStart = 1;
  if (!groups.last().Frames.isEmpty()) {
    WizardFrame& last = groups.last().Frames.last();
    // When the scenario consists of a single frame, that frame is both first and last; it then
    // carries only the end flag.
    last.ObservationStart = 0;
    last.ObservationEnd = 1;
  }
  return true;
}

// ---------------------------------------------------------------- observation list

bool ScenarioModel::SetObservationEntry(int i, const ObservationNameEntry& entry) {
  if (!In(ObservationNames, i) || ObservationNames[i].Kept()) return false;
  ObservationNames[i] = entry;
  return true;
}

namespace {

// The key is rebuilt from the number so that the two agree: 12 gives enumValue 12 and "User12".
// The other fields are taken over from the given entry.
ObservationNameEntry UserEntry(const ObservationNameEntry& given, int number) {
  ObservationNameEntry e = given;
  e.enumValue = number;
  e.Key = QStringLiteral("User%1").arg(number);
  return e;
}

}  // namespace

bool ScenarioModel::AddUserObservation(const ObservationNameEntry& entry) {
  return AddUserObservationCopy(-1, entry);
}

// slot -1: the new method starts with an empty scenario.
bool ScenarioModel::AddUserObservationCopy(int s, const ObservationNameEntry& entry) {
  if (ObservationNames.size() >= kMaxObservations) return false;
  if (s >= 0 && s >= ObservationNames.size()) return false;
  // The new method's number is the place it takes, so that the list offers
  // it; after a placed method that is the number after the last one's. A
  // method kept unplaced at the end names no slot that follows from it: its
  // number plus one could be another method's slot, whose scenario the copy
  // would overwrite.
  const int number = static_cast<int>(ObservationNames.size());
  // The scenario slots are numbered 0..15; an entry number beyond them has no slot.
  if (number < 0 || number >= kSlots) return false;
  while (Scenarios.size() < kSlots) Scenarios.append(ScenarioRoot{});
  // The source s lies below the old list size and number equals that size, so source and target
  // are different slots. Both exist, as the list has just been filled up to sixteen.
  if (s >= 0 && In(Scenarios, s))
    Scenarios[number] = Scenarios[s];
  else
    EmptySlot(Scenarios[number]);
  ObservationNames.append(UserEntry(entry, number));
  return true;
}

bool ScenarioModel::RemoveObservation(int i) {
  if (!In(ObservationNames, i) || ObservationNames[i].FixedItem != 0 || ObservationNames[i].Kept()) return false;
  ObservationNames.removeAt(i);
  // The scenario goes together with its entry, so both lists move up in step. With user methods
  // 10, 11 and 12, removing 10 moves the scenario of User11 from slot 11 to 10, and the loop below
  // renames that method User10.
  if (In(Scenarios, i)) {
    Scenarios.removeAt(i);
    // Keep sixteen slots: a later method added at number 15 writes slot 15.
    while (Scenarios.size() < kSlots) Scenarios.append(ScenarioRoot{});
  }
  // A kept method keeps its name and number: renamed, its kept scenario
  // would no longer be its own.
  for (int k = i; k < ObservationNames.size(); ++k)
    if (!ObservationNames[k].Kept()) ObservationNames[k] = UserEntry(ObservationNames[k], k);
  return true;
}

void ScenarioModel::Clear() {
  SaveComment.clear();
  ObservationNames.clear();
  ButtonStrings.clear();
  SubRoutes.clear();
  HintRoutes.clear();
  // No slots are left after this, so frame and group queries fail until InsertGroup or
  // AddUserObservationCopy creates slots again.
  Scenarios.clear();
  for (CustomAccessory& a : CustomAccessoryRules) a.Rules.clear();
  CustomAccessoryRules.clear();
}
