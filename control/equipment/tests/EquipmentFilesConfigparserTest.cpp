// The shipped equipment description files read back with python3's
// configparser, as another INI reader would (check_equipment_files.py says
// what it checks). The check is part of every build's tests: where the run
// finds no python3 it fails under CI and skips otherwise, saying why.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include "NeedsTools.h"
#include "ToolMissingRuns.h"

namespace {

TEST(EquipmentFilesReadByConfigparser, TheShippedFilesHoldWhatTheEditorReads) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty())
    KA7_SKIP_FOR_WANT_OF(true, "no python3 on PATH: the shipped equipment files were not read with configparser");
  QProcess check;
  check.setProcessChannelMode(QProcess::MergedChannels);
  check.start(python, {QStringLiteral(KA7_EQUIPMENT_FILES_CHECK), QStringLiteral(KA7_EQUIPMENT_FILES),
                       QStringLiteral(KA7_EQUIPMENT_CATALOGUE_SOURCE)});
  ASSERT_TRUE(check.waitForFinished(60000)) << "the check still ran after 60 s";
  EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

// The check above does not pass without python3: where the run finds none, it
// fails under CI and skips without, and says why.
TEST(EquipmentFilesReadByConfigparser, WithoutPythonTheCheckFailsUnderCiAndSkipsOtherwise) {
  const QString faults = ka7::testing::ToolMissingFaults(
      QStringLiteral("EquipmentFilesReadByConfigparser.TheShippedFilesHoldWhatTheEditorReads"),
      QStringLiteral("python3"), 1);
  EXPECT_TRUE(faults.isEmpty()) << faults.toStdString();
}

}  // namespace
