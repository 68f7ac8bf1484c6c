// ka7guide: loads a scenario file and prints what it holds, and which frames
// a body model cannot carry out as written: unknown rule or automatic
// operation codes, and steps whose unit that body can only set by hand (the
// guide cannot check them) or does not have (the step is left out).
//
//   ka7guide FILE [--body E|A|U]
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <map>

#include "AccessoryMask.h"
#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "GuideEquipment.h"

namespace {

// A typical body of each model: the E body's units are intelligent, the A
// body's motorized, the U body's manual.
class TypicalBody final : public GuideEquipment {
 public:
  explicit TypicalBody(int model) : model_(model) {}
  // A plain body: no special items, every method can be guided.
  int Ask(GuideQuery, int) const override { return 0; }
  int CheckMode(GuideQuery, int& error) const override {
    error = -1;
    return 1;
  }
  int ControlMode(uint64_t bit) const override {
    if (bit == ACC_ZSTAGE) return model_ == 1 ? 1 : -1;
    if (bit == ACC_JOY || bit == ACC_BRISA || bit == ACC_ANALYZER_SLOT) return -1;
    if (bit == ACC_TURRET2 || bit == ACC_TURRET_SHUTTER2) return model_ == 1 ? 1 : -1;
    switch (model_) {
      case 0: return bit == ACC_LIGHTPATH ? 1 : 0;
      case 1: return 1;
      default: return 2;
    }
  }
  int BarrierType(int) const override { return 0; }
  bool TurretOpenNow(int) const override { return false; }
  bool BarrierOpenNow(int) const override { return false; }
  bool TurretAnalyzerNow(int) const override { return false; }
  bool TurretPositionOpen(int, int) const override { return false; }
  int BodyModel() const override { return model_; }
  uint8_t StatusByte(int index) const override { return index == 23 ? 1 : 0; }
  int IlluminatorList(int, IlluminatorEntry entries[6], bool, bool) const override {
    entries[0].mounted = true;
    return 1;
  }
  int CondenserDICPosition(int) const override { return 0; }
  bool CondenserNASufficient(int) const override { return true; }
  bool NosepiecePositionMarked(int) const override { return false; }
  bool MainBranchDriven(int) const override { return model_ != 2; }
  QString LiveTurretPositionName(int, int) const override { return QString(); }
  bool HasCondenserFor(const QString&) const override { return true; }
  bool HasCondenserForEither(const QString&, const QString&) const override { return true; }
  bool HasCondenserForObjective(const QString&, const QString&) const override { return true; }
  QStringList AcceptedPhaseRings() const override { return {}; }

 private:
  int model_;
};

constexpr char kUsage[] =
    "usage: ka7guide FILE [--body E|A|U]\n"
    "Reads a guide scenario file (such as WizardMode.xml) and prints its observation\n"
    "methods, blocks, frames and routes. With --body it also lists the frames that the\n"
    "body model (E, A or U) cannot carry out as written.\n"
    "Exit status: 0 read, 1 the file cannot be read, 2 bad arguments.\n";

int Usage(QTextStream& err) {
  err << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 1 && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
    out << kUsage;
    return 0;
  }
  if (args.isEmpty() || args.size() == 2 || args.size() > 3) return Usage(err);
  int body = -1;
  if (args.size() == 3) {
    if (args[1] != QLatin1String("--body")) return Usage(err);
    body = QStringLiteral("EAU").indexOf(args[2].toUpper());
    if (args[2].size() != 1 || body < 0) return Usage(err);
  }

  ScenarioModel model;
  QFile file(args[0]);
  QString why;
  if (!CAutoDomParser::ReadXML(model, file, &why)) {
    err << "ka7guide: cannot read the scenario file " << args[0] << ": " << why << "\n";
    return 1;
  }

  int mainFrames = 0;
  out << "observation methods: " << model.ObservationNames.size() << "\n";
  for (const ObservationNameEntry& e : model.ObservationNames) {
    if (e.enumValue < 0 || e.enumValue >= model.Scenarios.size()) {
      out << "  " << e.Key << ": no scenario slot (enum " << e.enumValue << ")\n";
      continue;
    }
    const ScenarioRoot& root = model.Scenarios[e.enumValue];
    int frames = 0;
    for (const WizardGroup& g : root.Groups) frames += static_cast<int>(g.Frames.size());
    mainFrames += frames;
    out << "  " << e.enumValue << " " << e.Key << ": " << root.Groups.size() << " blocks, " << frames << " frames\n";
  }
  int subFrames = 0, hintFrames = 0;
  for (const WizardGroup& g : model.SubRoutes) subFrames += static_cast<int>(g.Frames.size());
  for (const WizardGroup& g : model.HintRoutes) hintFrames += static_cast<int>(g.Frames.size());
  out << "main frames: " << mainFrames << "\n";
  out << "sub-routes: " << model.SubRoutes.size() << " (" << subFrames << " frames)\n";
  out << "hint routes: " << model.HintRoutes.size() << " (" << hintFrames << " frames)\n";
  out << "button label types: " << model.ButtonStrings.size() << ", extra button types: "
      << model.ExButtonStrings.size() << ", custom accessories: " << model.CustomAccessoryRules.size() << "\n";
  if (body < 0) return 0;

  static const char* const kBodies[] = {"Ka7-E", "Ka7-A", "Ka7-U"};
  TypicalBody equipment(body);
  CAutoMode engine;
  engine.SetEquipment(&equipment);
  QmcMetaData meta;
  for (int i = 0; i < 6; ++i) meta.sObjective[i].dMagnification = (i + 1) * 10.0;
  engine.TakeEquipmentSnapshot(~uint64_t{0}, meta, QmcData());
  engine.ObjectiveChoice = 0;

  int reported = 0;
  auto check = [&](const QString& where, const WizardFrame& f) {
    QStringList why;
    if (!CAutoMode::IsKnownRule(f.HW_Rule1)) why << QStringLiteral("rule %1 is not known").arg(f.HW_Rule1);
    if (!CAutoMode::IsKnownAutoOperation(f.AfterSeq))
      why << QStringLiteral("automatic operation %1 is not known").arg(f.AfterSeq);
    uint8_t mismatch = 0;
    int control = -1;
    const bool applies = engine.EvalHwRule(f, 0, mismatch, control);
    if (!applies) why << QStringLiteral("rule %1 does not apply (unit not mounted)").arg(f.HW_Rule1);
    else if (control == 2) why << QStringLiteral("rule %1: the unit is set by hand and cannot be checked").arg(f.HW_Rule1);
    if (!engine.CheckAccessoryByHid(f, 0)) why << QStringLiteral("H_ID %1 names a unit this body lacks").arg(f.H_ID);
    if (why.isEmpty()) return;
    ++reported;
    out << "  " << where << ": " << why.join(QStringLiteral("; ")) << "\n";
  };
  out << "frames that " << kBodies[body] << " cannot carry out as written:\n";
  for (const ObservationNameEntry& e : model.ObservationNames) {
    if (e.enumValue < 0 || e.enumValue >= model.Scenarios.size()) continue;
    engine.Snapshot.ScenarioIndex = e.enumValue;
    const ScenarioRoot& root = model.Scenarios[e.enumValue];
    for (int g = 0; g < root.Groups.size(); ++g)
      for (int i = 0; i < root.Groups[g].Frames.size(); ++i)
        check(QStringLiteral("%1 group %2 frame %3").arg(e.Key).arg(g + 1).arg(i + 1), root.Groups[g].Frames[i]);
  }
  for (const WizardGroup& g : model.SubRoutes)
    for (int i = 0; i < g.Frames.size(); ++i) check(QStringLiteral("sub-route %1 frame %2").arg(g.Name).arg(i + 1), g.Frames[i]);
  for (const WizardGroup& g : model.HintRoutes)
    for (int i = 0; i < g.Frames.size(); ++i) check(QStringLiteral("%1 frame %2").arg(g.Name).arg(i + 1), g.Frames[i]);
  out << "reported: " << reported << "\n";
  return 0;
}
