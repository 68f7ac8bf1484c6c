// ka7guide and the program agree on the simulated body's samples: the methods
// the guide list greys out, and the frames the guide leaves out or cannot
// check, as ka7guide prints them for "--body E" (the first-run sample) and
// "--body A" (the set-up program's Ka7-A sample) and as the program connected
// to that body decides them.
//
// The tool's bodies are written from the connected program: with
// KA7_WRITE_GUIDE_BODIES naming a folder, the test writes Ka7-E.ini and
// Ka7-A.ini there (copy them to control/guide/tools/bodies after a change of
// a sample body).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ActiveLink.h"
#include "DataFolders.h"
#include "DesignWidgets.h"
#include "FormAssistGuide.h"
#include "FormRemocon.h"
#include "GuideBody.h"
#include "MainWindow.h"
#include "QmcRecords.h"
#include "ScenarioCheck.h"
#include "ScenarioSet.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"

namespace {

struct ToolBody {
  const char* letter;
  int controllerType;
  const char* what;  // how ka7guide names the body it assumes
};
void PrintTo(const ToolBody& c, std::ostream* out) { *out << c.letter; }

// The lines of one section of ka7guide's output: those indented under the
// line that starts with `heading`.
QStringList ToolSection(const QString& output, const QString& heading) {
  QStringList lines;
  bool in = false;
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    if (line.startsWith(heading)) {
      in = true;
      continue;
    }
    if (!in) continue;
    if (!line.startsWith(QLatin1String("  "))) break;
    lines << line.mid(2);
  }
  return lines;
}

class GuideToolOnTheSimulatedBody : public ::testing::TestWithParam<ToolBody> {};

TEST_P(GuideToolOnTheSimulatedBody, TheToolSaysWhatTheProgramDoes) {
  const ToolBody body = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = QByteArray("k7tool") + body.letter + "_";
  ProgramOnSimulatedBody program(tag.constData(), [&](const QTemporaryDir&) {
    return WriteSampleBodySettings(body.controllerType);
  });
  ASSERT_NE(program.pad(), nullptr);
  ASSERT_EQ(g_iBodyModel, body.controllerType == 11 ? 0 : 1);
  const QString name = QStringLiteral("Ka7-%1").arg(QLatin1String(body.letter));
  if (const QString folder = qEnvironmentVariable("KA7_WRITE_GUIDE_BODIES"); !folder.isEmpty()) {
    EXPECT_TRUE(WriteGuideBody(folder + QLatin1Char('/') + name + QStringLiteral(".ini")));
  }

  // The units and how each is run, as the program holds them connected.
  const QStringList units = GuideBodyUnits();

  // The program's verdicts on the shipped guides, from a scenario set as the
  // guide list makes it.
  ScenarioSet set;
  ASSERT_TRUE(set.ReloadModel(0, GetWizardModeXmlResource()));
  set.ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData);
  const BodyLimits limits = CheckScenarioOnBody(set);
  // They are the guide list's: a method it greys out is one the verdicts name.
  TapDesign(program.pad(), program.pad()->manage.find(QStringLiteral("AssistGuideButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return program.window().CurrentFormId() == 2000; }));
  auto* list = qobject_cast<FormAssistGuide*>(program.window().FormWidget(2000));
  ASSERT_NE(list, nullptr);
  QStringList greyed;
  for (int slot = 0; slot < 10; ++slot) {
    DesignBase* b = list->Manage().find(QStringLiteral("Observation%1").arg(slot + 1));
    ASSERT_TRUE(b && b->isVisible()) << slot;
    if (!b->isEnabled()) greyed << QString::number(slot);
  }
  QStringList named;
  for (const QString& line : limits.methods) named << line.section(QLatin1Char(' '), 0, 0);
  EXPECT_EQ(named, greyed);
  if (body.controllerType == 11) {
    EXPECT_EQ(greyed, QStringList({"4", "5", "9"})) << "the sample serves all but Vrex, IMSI and the Vrex adjustment";
  }

  // ka7guide on the same file and body says the same.
  QTemporaryDir dir;
  const QString scenario = dir.filePath(QStringLiteral("WizardMode.xml"));
  ASSERT_TRUE(QFile::copy(GetWizardModeXmlResource(), scenario));
  QProcess tool;
  tool.start(QStringLiteral(KA7GUIDE_BIN), {scenario, QStringLiteral("--body"), QLatin1String(body.letter)});
  ASSERT_TRUE(tool.waitForFinished(30000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  const QString out = QString::fromUtf8(tool.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QStringLiteral("body: %1, %2\n").arg(name, QLatin1String(body.what)))) << out.toStdString();
  EXPECT_EQ(ToolSection(out, QStringLiteral("body: ")).join(QLatin1Char('\n')).toStdString(),
            units.join(QLatin1Char('\n')).toStdString())
      << "the tool's body runs its units otherwise than the connected sample body";
  const QString byProgram = limits.methods.join(QLatin1Char('\n')) + QStringLiteral("\n--\n") +
                          limits.frames.join(QLatin1Char('\n'));
  const QString byTool = ToolSection(out, QStringLiteral("methods that %1 cannot carry out").arg(name)).join(QLatin1Char('\n')) +
                       QStringLiteral("\n--\n") +
                       ToolSection(out, QStringLiteral("frames that %1 cannot carry out as written").arg(name))
                           .join(QLatin1Char('\n'));
  EXPECT_EQ(byTool.toStdString(), byProgram.toStdString())
      << "the tool's body file differs from the connected sample body: rewrite it (see the top of this file)";
  EXPECT_EQ(noModalBox.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(SampleBodies, GuideToolOnTheSimulatedBody,
                         ::testing::Values(ToolBody{"E", 11, "the simulated body's first-run sample"},
                                           ToolBody{"A", 13, "the set-up program's Ka7-A sample"}),
                         [](const ::testing::TestParamInfo<ToolBody>& info) {
                           return std::string(info.param.letter);
                         });

}  // namespace
