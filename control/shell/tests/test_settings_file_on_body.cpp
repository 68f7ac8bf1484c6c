// What the settings form, the settings file and an export hold against what
// the simulated body holds, read by a host of our own through the driver: a
// sent rotation type and Z mode stay, part codes are the body's, a Send that
// also moves a unit names no setting as not kept, and a setting another host
// changed is sent when the user chooses it back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "BodyThroughTheDriver.h"
#include "DataFolders.h"
#include "RecordSettings.h"
#include "SettingsOnBody.h"

namespace {

// The body's answer to a query, first value unless said.
int32_t BodyValue(const char* query, int index = 0) {
  int32_t v = -1;
  EXPECT_TRUE(AskTheBodyFor(QString::fromLatin1(query), index, &v)) << query;
  return v;
}

// The part code the body keeps in an equipment register.
QString BodyRegister(int reg) {
  QMap<QString, BodyAnswer> answers;
  const QString query = QStringLiteral("1800:%1").arg(reg << 16);
  if (!AskTheBody({query}, &answers) || !answers[query].Acknowledged()) return QStringLiteral("<no answer>");
  QByteArray code;
  for (int i = 0; i < 8 && answers[query].Byte(8 + i) != 0; ++i) code += char(answers[query].Byte(8 + i));
  return QString::fromLatin1(code).trimmed();
}

bool NamesANotKeptSetting(const QStringList& texts) {
  return texts.join(QLatin1Char(' ')).contains(QStringLiteral("does not keep"));
}

TEST(SettingsFileOnTheSimulatedBody, ASentRotationTypeAndZModeStayInTheFormTheFileAndAnExport) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7rtz", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  ASSERT_NE(form, nullptr);
  OpenTab(*form, 4010);
  ASSERT_EQ(form->GetItemValue(4269), 0) << "the sample body turns its nosepiece normally";
  ASSERT_EQ(form->GetItemValue(4277), 0) << "the sample body's Z loop is closed";
  ASSERT_TRUE(Choose(*form, 4269, 1));  // Shuttle
  ASSERT_TRUE(Choose(*form, 4277, 1));  // Open-loop
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(BodyValue("1A00"), 1) << "the body keeps Shuttle";
  EXPECT_EQ(BodyValue("1D04"), 1) << "the body keeps Open-loop";
  // The body's status pages have come by now.
  EXPECT_EQ(form->GetItemValue(4269), 1);
  EXPECT_EQ(form->GetItemValue(4277), 1);
  ASSERT_TRUE(ExportAs(*form, answers, QStringLiteral("rotation")));
  QmcDedicated exported;
  ASSERT_TRUE(LoadMicData(SettingsExportFolder() + QStringLiteral("/rotation.ini"), nullptr, nullptr, &exported, nullptr));
  EXPECT_EQ(exported.iSet1200[0], 1);
  EXPECT_EQ(exported.iSet1504, 1);
  run.Stop();
  QmcDedicated file;
  ASSERT_TRUE(LoadMicData(GetIniFilePath(), nullptr, nullptr, &file, nullptr));
  EXPECT_EQ(file.iSet1200[0], 1) << "the settings file";
  EXPECT_EQ(file.iSet1504, 1) << "the settings file";
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(WaitForLinkSettled(run.window()));
  form = run.window().Settings();
  OpenTab(*form, 4010);
  EXPECT_EQ(form->GetItemValue(4269), 1) << "after a restart";
  EXPECT_EQ(form->GetItemValue(4277), 1) << "after a restart";
}

// Mosa 1 put lower moves the sub branch with it in the body's status, not in
// the body's equipment registers: the file and an export keep the registers,
// and an import on a fresh body writes none the first body did not have.
TEST(SettingsFileOnTheSimulatedBody, PartCodesInTheFileAndAnExportAreTheBodys) {
  QByteArray exportBytes;
  {
    AnsweringModalRunner answers;
    ProgramOnSimulatedBody run("k7pcf", {}, kSettingsStart);
    ASSERT_TRUE(run.connected());
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    FormSettings* form = run.window().Settings();
    OpenTab(*form, 4007);
    ASSERT_TRUE(Choose(*form, 4093, 0));  // Mosa 1 lower
    TapSkin(*form, QStringLiteral("SendButton"));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    ASSERT_EQ(BodyRegister(52).toStdString(), "Unmount");
    ASSERT_TRUE(ExportAs(*form, answers, QStringLiteral("lower")));
    QFile f(SettingsExportFolder() + QStringLiteral("/lower.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    exportBytes = f.readAll();
    QmcDedicated exported;
    ASSERT_TRUE(LoadMicData(f.fileName(), nullptr, nullptr, &exported, nullptr));
    EXPECT_EQ(exported.sPartCodeTable[51].sPartCode.toStdString(), "Unmount") << "the export";
    run.Stop();
    QmcDedicated file;
    ASSERT_TRUE(LoadMicData(GetIniFilePath(), nullptr, nullptr, &file, nullptr));
    EXPECT_EQ(file.sPartCodeTable[51].sPartCode.toStdString(), "Unmount") << "the settings file";
  }
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody fresh("k7pcn", {}, kSettingsStart);
  ASSERT_TRUE(fresh.connected());
  ASSERT_TRUE(WaitForLinkSettled(fresh.window()));
  ASSERT_TRUE(QDir().mkpath(SettingsExportFolder()));
  {
    QFile f(SettingsExportFolder() + QStringLiteral("/lower.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(exportBytes);
  }
  ASSERT_TRUE(ImportAll(*fresh.window().Settings(), answers, QStringLiteral("lower")));
  ASSERT_TRUE(WaitForLinkSettled(fresh.window(), 30000));
  EXPECT_EQ(BodyRegister(52).toStdString(), "Unmount") << "the fresh body got no part the first did not have";
}

// A Send that moves Mosa 1 and changes the Movement settings: the body keeps
// every one, so nothing is named as not kept, neither there nor when the
// export of it is imported on a fresh body.
TEST(SettingsFileOnTheSimulatedBody, ASendThatMovesAUnitNamesNothingAsNotKept) {
  const int codes[] = {4268, 4273, 4275, 4279, 4280, 4281, 4282, 4284, 4285, 4287, 4289};
  const char* queries[] = {"1B1C", "1A14", "1B10", "1D08", "1D10", "1D14", "1D0C", "1F04", "1F08", "1B20", "1B24"};
  std::map<int, int> chosen;
  QByteArray exportBytes;
  {
    AnsweringModalRunner answers;
    ProgramOnSimulatedBody run("k7nkp", {}, kSettingsStart);
    ASSERT_TRUE(run.connected());
    ASSERT_TRUE(WaitForLinkSettled(run.window()));
    FormSettings* form = run.window().Settings();
    OpenTab(*form, 4010);
    for (int code : codes) {
      auto* item = form->findChild<CustomPushButton*>(QStringLiteral("subItem%1").arg(code));
      ASSERT_NE(item, nullptr);
      const int shown = form->GetItemValue(code);
      int other = shown;
      // The lasting rotation lock (2) the sample firmware refuses.
      for (const QVariant& v : item->itemValues)
        if (v.toInt() != shown && !(code == 4268 && v.toInt() == 2)) other = v.toInt();
      ASSERT_TRUE(Choose(*form, code, other)) << code;
      ASSERT_TRUE(WaitForLinkSettled(run.window()));
      chosen[code] = other;
    }
    OpenTab(*form, 4007);
    ASSERT_TRUE(Choose(*form, 4093, 0));
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(run.window(), 30000));
    EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
    EXPECT_FALSE(NamesANotKeptSetting(answers.texts)) << answers.texts.join(" / ").toStdString();
    for (size_t i = 0; i < std::size(codes); ++i) {
      EXPECT_EQ(BodyValue(queries[i]), chosen[codes[i]]) << queries[i];
      EXPECT_EQ(form->GetItemValue(codes[i]), chosen[codes[i]]) << codes[i];
    }
    ASSERT_TRUE(ExportAs(*form, answers, QStringLiteral("moved")));
    QFile f(SettingsExportFolder() + QStringLiteral("/moved.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    exportBytes = f.readAll();
  }
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody fresh("k7nkn", {}, kSettingsStart);
  ASSERT_TRUE(fresh.connected());
  ASSERT_TRUE(WaitForLinkSettled(fresh.window()));
  ASSERT_TRUE(QDir().mkpath(SettingsExportFolder()));
  {
    QFile f(SettingsExportFolder() + QStringLiteral("/moved.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(exportBytes);
  }
  ASSERT_TRUE(ImportAll(*fresh.window().Settings(), answers, QStringLiteral("moved")));
  ASSERT_TRUE(WaitForLinkSettled(fresh.window(), 30000));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent."))) << answers.texts.join(" / ").toStdString();
  EXPECT_FALSE(NamesANotKeptSetting(answers.texts)) << answers.texts.join(" / ").toStdString();
  FormSettings* form = fresh.window().Settings();
  OpenTab(*form, 4010);
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(BodyValue(queries[i]), chosen[codes[i]]) << queries[i];
    EXPECT_EQ(form->GetItemValue(codes[i]), chosen[codes[i]]) << codes[i];
  }
}

// A Send that names light path 1 anew, sets the Z escape distance and moves
// Mosa 1 lower, so that the program takes the connection's records over
// again: from that moment on the program's records, the form and an export
// hold what was sent, not what the body held before it, and so does the
// settings file at the end.
TEST(SettingsFileOnTheSimulatedBody, ASendThatMovesAUnitKeepsWhatItSentWhenTheConnectionIsTakenOver) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7mvn", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  OpenTab(*form, 4008);
  const QString name =
      form->GetItemText(4221) == QStringLiteral("Side9") ? QStringLiteral("Side8") : QStringLiteral("Side9");
  ASSERT_TRUE(EnterSettingsText(*form, 4221, name));
  OpenTab(*form, 4010);
  const int escape = form->GetItemValue(4275) == 3 ? 4 : 3;
  ASSERT_TRUE(Choose(*form, 4275, escape));
  OpenTab(*form, 4007);
  const int placement = g_sMetaData.iControlMode[kCtlBranchPlacement];
  ASSERT_EQ(placement, 1) << "Mosa 1 is upper";
  ASSERT_TRUE(Choose(*form, 4093, 0));  // Mosa 1 lower
  TapSkin(*form, QStringLiteral("SendButton"));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
  // The body moved Mosa 1: the program takes the connection over again.
  ASSERT_TRUE(WaitFor(20000, [&] { return g_sMetaData.iControlMode[kCtlBranchPlacement] != placement; }));
  EXPECT_EQ(g_sMetaData.sPositionName[kNameLightPath][0].sName, name);
  EXPECT_EQ(g_sDedicated.iSet1310, escape);
  OpenTab(*form, 4010);
  EXPECT_EQ(form->GetItemValue(4275), escape) << "the form";
  ASSERT_TRUE(ExportAs(*form, answers, QStringLiteral("moved")));
  QmcMetaData meta;
  QmcDedicated dedicated;
  ASSERT_TRUE(LoadMicData(SettingsExportFolder() + QStringLiteral("/moved.ini"), nullptr, &meta, &dedicated, nullptr));
  EXPECT_EQ(meta.sPositionName[kNameLightPath][0].sName, name) << "the export";
  EXPECT_EQ(dedicated.iSet1310, escape) << "the export";
  ASSERT_TRUE(WaitForLinkSettled(window, 30000));
  EXPECT_EQ(BodyValue("1B10"), escape) << "the body";
  run.Stop();
  ASSERT_TRUE(LoadMicData(GetIniFilePath(), nullptr, &meta, &dedicated, nullptr));
  EXPECT_EQ(meta.sPositionName[kNameLightPath][0].sName, name) << "the settings file";
  EXPECT_EQ(dedicated.iSet1310, escape) << "the settings file";
}

// The filter shutters' initial state set to Close by another host (the body
// does not signal it): chosen Close and then Open again, the Send asks and
// sends Open, and the form shows what the body holds.
TEST(SettingsFileOnTheSimulatedBody, AValueAnotherHostChangedIsSentWhenChosenBack) {
  AnsweringModalRunner answers;
  ProgramOnSimulatedBody run("k7osh", {}, kSettingsStart);
  ASSERT_TRUE(run.connected());
  MainWindow& window = run.window();
  ASSERT_TRUE(WaitForLinkSettled(window));
  FormSettings* form = window.Settings();
  OpenTab(*form, 4010);
  if (form->GetItemValue(4287) != 1) {
    ASSERT_TRUE(Choose(*form, 4287, 1));
    TapSkin(*form, QStringLiteral("SendButton"));
    ASSERT_TRUE(WaitForLinkSettled(window));
  }
  ASSERT_EQ(BodyValue("1B20"), 1);
  ASSERT_EQ(form->GetItemValue(4287), 1) << "Open";
  QMap<QString, BodyAnswer> set;
  ASSERT_TRUE(AskTheBody({QStringLiteral("1320:0")}, &set));
  ASSERT_TRUE(set[QStringLiteral("1320:0")].Acknowledged());
  ASSERT_EQ(BodyValue("1B20"), 0) << "another host closed it";
  ASSERT_TRUE(Choose(*form, 4287, 0));
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(Choose(*form, 4287, 1));
  ASSERT_TRUE(WaitForLinkSettled(window));
  answers.texts.clear();
  TapSkin(*form, QStringLiteral("SendButton"));
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Send to microscope?"))) << answers.texts.join(" / ").toStdString();
  EXPECT_TRUE(answers.texts.contains(QStringLiteral("Sent.")));
  EXPECT_EQ(BodyValue("1B20"), 1) << "the body holds Open again";
  EXPECT_EQ(form->GetItemValue(4287), 1);
}

}  // namespace
