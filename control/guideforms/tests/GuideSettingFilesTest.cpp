// Naming, listing rows and choosing rows of the guide setting files.
#include <gtest/gtest.h>

#include <QSet>

#include "GuideSettingFiles.h"

TEST(GuideSettingFiles, ASecondSaveInTheSameSecondTakesTheNextFreeSecond) {
  const QDateTime now(QDate(2024, 1, 31), QTime(23, 59, 59));
  QSet<QString> folder;
  // Holds the set by reference, so names added below count at once; the asked name is lower-cased,
  // so entries must be stored in lower case.
  auto taken = [&folder](const QString& name) { return folder.contains(name.toLower()); };
  EXPECT_EQ(NewSettingFileName(now, taken), QStringLiteral("20240131235959.xml"));
  folder << QStringLiteral("20240131235959.xml");
  // The next second is the next day: the name still sorts after the first.
  EXPECT_EQ(NewSettingFileName(now, taken), QStringLiteral("20240201000000.xml"));
  folder << QStringLiteral("20240201000000.xml");
  // Two names are taken now, so the search from the same start steps on twice, past midnight to
  // 00:00:01.
  EXPECT_EQ(NewSettingFileName(now, taken), QStringLiteral("20240201000001.xml"));
  // With every name taken the search must still end, giving an empty name.
  auto full = [](const QString&) { return true; };
  EXPECT_TRUE(NewSettingFileName(now, full).isEmpty());
}

TEST(GuideSettingFiles, RowShowsTheTimeAndTheComment) {
  EXPECT_EQ(SettingFileRowText(QStringLiteral("/data/20240131235959.xml"), QStringLiteral("Oil, 100x")),
            QStringLiteral("2024/01/31 23:59:59  :  Oil, 100x"));
  // An upper-case extension is dropped too, and an empty comment keeps the separator.
  EXPECT_EQ(SettingFileRowText(QStringLiteral("/data/20240131235959.XML"), QString()),
            QStringLiteral("2024/01/31 23:59:59  :  "));
}

TEST(GuideSettingFiles, CheckedRows) {
  // Rows count from 0, so -1 can mean none checked.
  EXPECT_EQ(LastCheckedRow({false, true, false, true, false}), 3);
  EXPECT_EQ(LastCheckedRow({false, false}), -1);
  // Highest first, so removing rows in this order leaves the remaining indexes valid.
  EXPECT_EQ(CheckedRowsLastFirst({false, false, true, false, true}), QList<int>({4, 2}));
  EXPECT_TRUE(CheckedRowsLastFirst({}).isEmpty());
}
