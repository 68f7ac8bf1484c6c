/*
 * Examines a scenario in two independent ways. CheckScenario needs only the model: it collects
 * problem records for methods and frames, and DescribeProblem and DescribeProblems turn them into
 * guide-language text afterwards. CheckScenarioOnBody needs a set with its engines and asks them
 * what the present body cannot carry out, giving finished English lines. Both rest on the model's
 * rule of when a method is placed.
 */
#include "ScenarioCheck.h"

#include "CAutoMode.h"
#include "GuidePictures.h"
#include "ScenarioSet.h"

bool IsMethodPlaced(const ScenarioModel& model, int place) { return model.IsPlaced(place); }

bool HasPlacedMethod(const ScenarioModel& model) {
  for (int i = 0; i < model.ObservationNames.size(); ++i)
    if (IsMethodPlaced(model, i)) return true;
  return false;
}

namespace {

// One frame can give up to six problems: its rule, its automatic operation and its four pictures.
// A single record is refilled for each and copied into the list on append, so the route, group and
// frame stay the same for all of them.
void CheckFrames(const QString& route, const QString& nameId, int group, const QList<WizardFrame>& frames,
                 QList<ScenarioProblem>& out) {
  for (int i = 0; i < frames.size(); ++i) {
    const WizardFrame& f = frames[i];
    ScenarioProblem p;
    p.route = route;
    p.nameId = nameId;
    p.group = group;
    p.frame = i;
    if (!CAutoMode::IsKnownRule(f.HW_Rule1)) {
      p.kind = ScenarioProblem::Kind::UnknownRule;
      p.code = f.HW_Rule1;
      out.append(p);
    }
    if (!CAutoMode::IsKnownAutoOperation(f.AfterSeq)) {
      p.kind = ScenarioProblem::Kind::UnknownAutoOperation;
      p.code = f.AfterSeq;
      out.append(p);
    }
    // Drops the code left by the two checks above, so that a picture problem does not carry it;
    // the records' equality compares this field too.
    p.code = 0;
    for (const QString* name : {&f.Image, &f.SubImage, &f.FloatImage, &f.DioramaImage}) {
      // "Empty" marks a page without a picture.
      if (name->isEmpty() || *name == QLatin1String("Empty")) continue;
      const GuidePictureState state = FindGuidePicture(*name).state;
      if (state == GuidePictureState::Found) continue;
      p.kind = state == GuidePictureState::Missing ? ScenarioProblem::Kind::PictureMissing
                                                   : ScenarioProblem::Kind::PictureRefused;
      p.picture = *name;
      out.append(p);
    }
  }
}

// A method's words: its name in the guide language and its key.
QString MethodText(const QString& key, const QString& nameId) {
  const QString name = nameId.isEmpty() ? QString() : GuideText(nameId);
  // The key stands alone when there is no name, when the text lookup gave back the id itself, or
  // when name and key are equal, which would print the same word twice.
  if (name.isEmpty() || name == nameId || name == key) return key;
  // Both values go into one arg call, so a percent sign in the name is not taken for a placeholder
  // of the key.
  return QStringLiteral("%1 (%2)").arg(name, key);
}

}  // namespace

QList<ScenarioProblem> CheckScenario(const ScenarioModel& model) {
  QList<ScenarioProblem> out;
  const QList<ObservationNameEntry>& methods = model.ObservationNames;
  for (int i = 0; i < methods.size(); ++i) {
    const ObservationNameEntry& e = methods[i];
    const int slot = e.enumValue;
    if (IsMethodPlaced(model, i)) continue;
    ScenarioProblem p;
    p.method = e.Key;
    p.nameId = e.LangID;
    p.place = i;
    p.slot = slot;
    // The tests run from the number alone to the other methods. If the method at place 3 names
    // slot 5, it is SlotTaken when the method at place 5 is itself placed, and NotInItsPlace
    // otherwise. The owner's entry can be read because a placed slot is also a valid index of the
    // list.
    if (slot < 0) {
      p.kind = ScenarioProblem::Kind::NoSlotNumber;
    } else if (slot >= ScenarioModel::kSlots) {
      p.kind = ScenarioProblem::Kind::SlotOutOfRange;
    } else if (IsMethodPlaced(model, slot)) {
      p.kind = ScenarioProblem::Kind::SlotTaken;
      p.owner = methods[slot].Key;
    } else {
      p.kind = ScenarioProblem::Kind::NotInItsPlace;
    }
    out.append(p);
  }
  // The scenario of each slot was read from its source method.
  for (int slot = 0; slot < ScenarioModel::kSlots && slot < model.Scenarios.size(); ++slot) {
    // The source need not be a placed method, so the frames of a misplaced method are checked as
    // well, under its own key. A slot without a source is skipped; any other source is a valid
    // index into `methods`.
    const int source = model.SlotSource(slot);
    if (source < 0) continue;
    const ScenarioRoot& root = model.Scenarios[slot];
    const ObservationNameEntry& method = methods[source];
    for (int g = 0; g < root.Groups.size(); ++g) CheckFrames(method.Key, method.LangID, g, root.Groups[g].Frames, out);
  }
  // Group -1 marks a route and makes DescribeProblem choose the wording without a group.
  for (const WizardGroup& route : model.SubRoutes) CheckFrames(route.Name, QString(), -1, route.Frames, out);
  for (const WizardGroup& route : model.HintRoutes) CheckFrames(route.Name, QString(), -1, route.Frames, out);
  return out;
}

QString DescribeProblem(const ScenarioProblem& p) {
  using Kind = ScenarioProblem::Kind;
  // Looks up the text and puts the values in one after another, so their order in the list has to
  // suit the text.
  auto text = [](const char* key, std::initializer_list<QString> values) {
    QString t = GuideText(QString::fromLatin1(key));
    for (const QString& v : values) t = FillGuideText(t, v);
    return t;
  };
  const QString method = MethodText(p.method, p.nameId);
  const QString page = QString::number(p.frame + 1);
  // Built for every kind but used only by the frame kinds. Groups and pages are shown from 1:
  // group 0, frame 2 reads as group 1, page 3. Slots and places below are shown as stored, from 0.
  const QString where =
      p.group >= 0 ? text("AGF_ITM_0006", {MethodText(p.route, p.nameId), QString::number(p.group + 1), page})
                   : text("AGF_ITM_0007", {p.route, page});
  switch (p.kind) {
    case Kind::NoSlotNumber: return text("AGF_MSG_0009", {method});
    case Kind::SlotOutOfRange: return text("AGF_MSG_0010", {method, QString::number(p.slot)});
    case Kind::SlotTaken: return text("AGF_MSG_0011", {method, QString::number(p.slot), p.owner});
    case Kind::NotInItsPlace: return text("AGF_MSG_0012", {method, QString::number(p.slot), QString::number(p.place)});
    case Kind::UnknownRule: return text("AGF_MSG_0013", {where, QString::number(p.code)});
    case Kind::UnknownAutoOperation: return text("AGF_MSG_0014", {where, QString::number(p.code)});
    case Kind::PictureMissing: return text("AGF_MSG_0016", {where, p.picture});
    case Kind::PictureRefused: return text("AGF_MSG_0017", {where, p.picture});
  }
  return QString();
}

QString DescribeProblems(const QList<ScenarioProblem>& problems, int shown) {
  QStringList lines;
  for (int i = 0; i < problems.size() && i < shown; ++i) lines << QStringLiteral("- ") + DescribeProblem(problems[i]);
  // With 8 problems and `shown` 5, five lines are followed by a closing one for the remaining 3;
  // with 5 or fewer there is no closing line.
  if (problems.size() > shown)
    lines << FillGuideText(GuideText(QStringLiteral("AGF_ITM_0008")), QString::number(problems.size() - shown));
  return lines.join(QLatin1Char('\n'));
}

namespace {

// Why the engine leaves a frame out on its body, or cannot check it; empty when neither.
QString FrameLimit(CAutoMode& engine, const WizardFrame& f) {
  QStringList why;
  uint8_t mismatch = 0;
  int control = -1;
  // `control` is looked at only when the rule applies; 2 is a unit set by hand. `mismatch` is
  // filled because the call demands it and is not used here.
  if (!engine.EvalHwRule(f, 0, mismatch, control))
    why << QStringLiteral("rule %1 does not apply (unit not mounted)").arg(f.HW_Rule1);
  else if (control == 2)
    why << QStringLiteral("rule %1: the unit is set by hand and cannot be checked").arg(f.HW_Rule1);
  // Asked whatever the rule gave, so one frame can carry two reasons.
  if (!engine.CheckAccessoryByHid(f, 0)) why << QStringLiteral("H_ID %1 names a unit this body lacks").arg(f.H_ID);
  return why.join(QStringLiteral("; "));
}

}  // namespace

BodyLimits CheckScenarioOnBody(ScenarioSet& set) {
  BodyLimits out;
  const ScenarioModel* model = set.Model();
  if (!model) return out;
  auto add = [&out](CAutoMode& engine, const QString& where, const WizardFrame& f) {
    const QString why = FrameLimit(engine, f);
    if (!why.isEmpty()) out.frames << where + QStringLiteral(": ") + why;
  };
  for (int place = 0; place < model->ObservationNames.size(); ++place) {
    // For a placed method its place is also its slot, which lets the same number pick the engine
    // and the scenario below.
    if (!IsMethodPlaced(*model, place)) continue;
    const QString& key = model->ObservationNames[place].Key;
    QString reason;
    // A method that is not available is noted, yet its frames are still examined.
    if (!set.CheckObservationAvailable(place, reason))
      out.methods << QStringLiteral("%1 %2: %3").arg(QString::number(place), key, reason);
    CAutoMode* engine = set.Slot(place);
    if (!engine) continue;
    const ScenarioRoot& root = model->Scenarios[place];
    for (int g = 0; g < root.Groups.size(); ++g)
      for (int i = 0; i < root.Groups[g].Frames.size(); ++i)
        add(*engine, QStringLiteral("%1 group %2 frame %3").arg(key).arg(g + 1).arg(i + 1), root.Groups[g].Frames[i]);
  }
  // The routes are the same on every slot: asked of the first engine.
  if (CAutoMode* engine = set.Slot(0)) {
    for (const WizardGroup& route : model->SubRoutes)
      for (int i = 0; i < route.Frames.size(); ++i)
        add(*engine, QStringLiteral("sub-route %1 frame %2").arg(route.Name).arg(i + 1), route.Frames[i]);
    for (const WizardGroup& route : model->HintRoutes)
      for (int i = 0; i < route.Frames.size(); ++i)
        add(*engine, QStringLiteral("%1 frame %2").arg(route.Name).arg(i + 1), route.Frames[i]);
  }
  return out;
}
