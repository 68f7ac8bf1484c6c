// ka7guide: loads a scenario file and prints what it holds and what is wrong
// with it, as the program finds it when it loads the file; with a body, also
// which methods that body cannot carry out at all and which frames it cannot
// carry out as written: steps whose unit the body does not have (the program
// leaves them out) or can only set by hand (the guide cannot check them).
//
//   ka7guide FILE [--body E|A|U]
//
// The bodies are the simulated body's samples as the program sees them
// connected: E the first-run sample (a Ka7-E), A the set-up program's Ka7-A
// sample; U puts the units of the E sample on the manual Ka7-U body. The
// program's own answers are asked of them.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "ActiveLink.h"
#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "GuideBody.h"
#include "LanguageTable.h"
#include "ScenarioCheck.h"
#include "QmcRecords.h"
#include "ScenarioSet.h"
#include "ToolUsage.h"

namespace {

constexpr char kUsage[] =
    "Usage: ka7guide FILE [--body E|A|U]\n"
    "Reads a guide scenario file (such as WizardMode.xml) and prints its observation\n"
    "methods, blocks, frames and routes, and what is wrong with it: methods the guide\n"
    "list cannot place, rule or operation codes the guide does not know.\n"
    "With --body it also prints the body it assumes and what that body cannot carry\n"
    "out: the methods the guide list greys out, and the frames it leaves out or cannot\n"
    "check. E is the simulated body's first-run sample as the program sees it\n"
    "connected, A the Ka7-A sample of the set-up program (OrvelKa7SimSetup: Ka7-A,\n"
    "\"Reset sim data\", OK); U carries the units of E on the manual Ka7-U body.\n"
    "Exit status: 0 read, 1 the file cannot be read, 2 bad arguments.\n";

int Usage(QTextStream& err) {
  err << kUsage;
  return 2;
}

// Each body: its model and the file of the sample whose units it carries, as
// the program sees that sample connected.
struct Body {
  const char* name;
  int model;
  const char* file;
  const char* what;
};
const Body kBodies[] = {
    {"Ka7-E", 0, ":/bodies/Ka7-E.ini", "the simulated body's first-run sample"},
    {"Ka7-A", 1, ":/bodies/Ka7-A.ini", "the set-up program's Ka7-A sample"},
    {"Ka7-U", 2, ":/bodies/Ka7-E.ini", "the units of the simulated Ka7-E sample on the manual Ka7-U body"},
};

}  // namespace

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QCoreApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.size() == 2 || args.size() > 3) return Usage(err);
  int body = -1;
  if (args.size() == 3) {
    if (args[1] != QLatin1String("--body")) return Usage(err);
    body = QStringLiteral("EAU").indexOf(args[2].toUpper());
    if (args[2].size() != 1 || body < 0) return Usage(err);
  }

  // The texts the program shows, in English.
  LanguageTable::instance().UseShippedLanguage(QStringLiteral("English"));
  SetGuideTextSource([](const QString& id) { return LanguageTable::instance().TextAssist(id); });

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
  const QList<ScenarioProblem> problems = CheckScenario(model);
  out << "problems: " << problems.size() << "\n";
  for (const ScenarioProblem& p : problems) out << "  " << DescribeProblem(p) << "\n";
  if (body < 0) return 0;

  const Body& b = kBodies[body];
  if (!UseGuideBody(QString::fromLatin1(b.file), &why)) {
    err << "ka7guide: the body " << b.name << " cannot be read: " << why << "\n";
    return 1;
  }
  g_iBodyModel = b.model;
  out << "body: " << b.name << ", " << b.what << "\n";
  for (const QString& unit : GuideBodyUnits()) out << "  " << unit << "\n";

  ScenarioSet set;
  set.ReloadModel(0, args[0]);
  set.ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData);
  const BodyLimits limits = CheckScenarioOnBody(set);
  out << "methods that " << b.name << " cannot carry out: " << limits.methods.size() << "\n";
  for (const QString& line : limits.methods) out << "  " << line << "\n";
  out << "frames that " << b.name << " cannot carry out as written:\n";
  for (const QString& line : limits.frames) out << "  " << line << "\n";
  out << "reported: " << limits.frames.size() << "\n";
  return 0;
}
