// Files a user made with the earlier build keep working: an export it wrote
// on its sample body, imported through the settings form and sent, leaves
// every external phase ring pairing with the objective that names it, though
// that build named the rings "ExPh10", "ExPh40", "ExPh100".
#include <gtest/gtest.h>

#include <QFile>

#include "BodyThroughTheDriver.h"
#include "DataFolders.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "PositionPredicates.h"
#include "QmcRecords.h"
#include "SettingsOnBody.h"
#include "Startup.h"
#include "TurretQueries.h"

// Its own namespace: the tests' sources are compiled in batches.
namespace earlierbuildfiles {
namespace {

TEST(EarlierBuildFilesOnTheSimulatedBody, AnExportOfTheEarlierBuildImportedAndSentPairsEachRingWithItsObjective) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7early", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  FormSettings* form = run.window().Settings();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  ASSERT_EQ(g_sMetaData.sPositionName[kNameExPhase][1].sName, QStringLiteral("ExPh10x")) << "this build's sample";

  // The export copied into the export folder, as a user brings it along.
  MakePath(SettingsExportFolder());
  ASSERT_TRUE(QFile::copy(QStringLiteral(KA7_SOURCE_DIR "/control/shell/tests/fixtures/earlier_build/export.ini"),
                          SettingsExportFolder() + QStringLiteral("/earlier.ini")));
  ASSERT_TRUE(ImportAll(*form, answers, QStringLiteral("earlier")));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?"))) << answers.texts.join(" / ").toStdString();
  ASSERT_TRUE(WaitFor(30000, [] { return g_sMetaData.sPositionName[kNameExPhase][1].sName == QLatin1String("ExPh10"); }))
      << "the body holds the file's names: " << g_sMetaData.sPositionName[kNameExPhase][1].sName.toStdString();
  ASSERT_TRUE(WaitForLinkSettled(run.window(), 30000));

  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read == 0 ? "after the send" : "read again from the body");
    if (read == 1) {
      ASSERT_TRUE(ReadSettingsAgainFromTheBody(run.window()));
    }
    EXPECT_EQ(g_sMetaData.sPositionName[kNameExPhase][2].sName, QStringLiteral("ExPh40"));
    // The 10x objective at nosepiece position 2, the 40x at 4.
    struct Expected {
      int nosepiece;
      const char* ring;
      int ringPosition;
    };
    for (const Expected& e : {Expected{2, "10x", 2}, Expected{4, "40x", 3}}) {
      SCOPED_TRACE(e.ring);
      const QmcObjective& o = g_sMetaData.sObjective[e.nosepiece - 1];
      EXPECT_EQ(o.sExPhase, QString::fromLatin1(e.ring)) << o.sPartCode.toStdString();
      // The ring a preparation of external phase contrast turns to.
      EXPECT_EQ(FindExphPosition(o.sExPhase), e.ringPosition);
      // And the pair the check of the method asks for, with both in place.
      const QmcData saved = g_sData;
      g_sData.iNosepiece = e.nosepiece;
      g_sData.iTubeBaseTurret = e.ringPosition;
      QString wanted;
      EXPECT_TRUE(IsExphMatchingObjective(wanted));
      g_sData.iTubeBaseTurret = e.ringPosition == 2 ? 3 : 2;
      EXPECT_FALSE(IsExphMatchingObjective(wanted)) << "another ring";
      g_sData = saved;
    }
  }
}

}  // namespace
}  // namespace earlierbuildfiles
