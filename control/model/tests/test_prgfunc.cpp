// The program-function tables shipped in the resources, firmware filtering
// and the lookups on the table.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "QmcRecords.h"

namespace {

// A link that reports one firmware version.
class FirmwareLink : public ActiveLinkView {
 public:
  explicit FirmwareLink(QString version) : version_(std::move(version)) {}
  uint64_t AccessoryMask() const override { return 0; }
  // The comparison is by text, which orders versions of equal width such as V1.02, V1.20 and
  // V1.21. An empty version is below any tag that has text.
  bool FirmwareAtLeast(const QString& tag) const override { return version_ >= tag; }
  uint8_t StatusByte(int, int) const override { return 0; }

 private:
  QString version_;
};

class PrgFuncTest : public ::testing::Test {
 protected:
  void SetUp() override { savedModel_ = g_iBodyModel; }
  void TearDown() override {
    SetActiveLinkView(nullptr);
    g_iBodyModel = savedModel_;
  }
  // Loads the table of one body model as a link with the given firmware sees it. The link and the
  // model must be in place before LoadPrgFuncTable runs. link_ is a member so that the installed
  // view stays valid after the return, while the test goes on to query the table.
  PrgFuncTable Load(int model, const QString& firmware) {
    link_ = std::make_unique<FirmwareLink>(firmware);
    SetActiveLinkView(link_.get());
    g_iBodyModel = model;
    PrgFuncTable table;
    LoadPrgFuncTable(table);
    return table;
  }
  static QList<int> Numbers(const QList<PrgFuncRow>& rows) {
    QList<int> n;
    for (const PrgFuncRow& r : rows) n << r.iNumber;
    return n;
  }
  // Finds a category by its exact name, or returns null. The pointer leads into the table passed
  // in, so that table must outlive it.
  static const PrgFuncCategory* Category(const PrgFuncTable& t, const QString& name) {
    for (const PrgFuncCategory& c : t.categories)
      if (c.sName == name) return &c;
    return nullptr;
  }
  int32_t savedModel_ = 0;
  std::unique_ptr<FirmwareLink> link_;
};

}  // namespace

TEST_F(PrgFuncTest, ShippedTablesHaveTheirRows) {
  struct Case {
    int model;
    int rows;
    int categories;
  };
  // The placeholder row and category included.
  const Case cases[] = {{0, 245, 1 + 26}, {1, 7, 1}, {2, 1, 1}, {7, 1, 1}};
  for (const Case& c : cases) {
    const PrgFuncTable t = Load(c.model, QStringLiteral("V1.21"));
    EXPECT_EQ(t.rows.size(), c.rows) << c.model;
    EXPECT_EQ(t.categories.size(), c.categories) << c.model;
    EXPECT_EQ(t.rows.first().iNumber, 0);
    EXPECT_EQ(t.categories.first().sName, QStringLiteral("-----"));
  }
  const PrgFuncTable a = Load(1, QString());
  // The rows keep an order that is not by number, 311 before 221, so index 4 below is function
  // 221.
  EXPECT_EQ(Numbers(a.rows), (QList<int>{0, 168, 173, 311, 221, 231, 241}));
  EXPECT_EQ(a.rows.at(4).sDescription, QStringLiteral("Camera Trigger 1(ON:Pulse Output)"));
  EXPECT_EQ(a.rows.at(4).sItems, QStringList{QStringLiteral("Camera Trigger 1(ON:Pulse Output)")});
  EXPECT_EQ(a.rows.at(4).sCategory, QStringLiteral("-----"));
}

TEST_F(PrgFuncTest, OlderFirmwareHidesTheNewerRows) {
  const PrgFuncTable t = Load(0, QStringLiteral("V1.20"));
  // "-----" as category and subcategory means no filter, and the placeholder row 0 is listed too.
  const QList<int> offered = Numbers(ListPrgFuncRows(t, QStringLiteral("-----"), QStringLiteral("-----"), false));
  EXPECT_EQ(offered.first(), 0);
  EXPECT_TRUE(offered.contains(91));
  EXPECT_TRUE(offered.contains(101));
  // Functions 340 to 363 are 24 rows, which is the 24 taken from 245 below.
  for (int n = 340; n <= 363; ++n) EXPECT_FALSE(offered.contains(n)) << n;
  EXPECT_EQ(offered.size(), 245 - 24);
  const PrgFuncCategory* z = Category(t, QStringLiteral("Z Drive"));
  ASSERT_NE(z, nullptr);
  // Hidden rows add no subcategories, so just the blank entry is left. Under V1.21 the three
  // memory entries appear.
  EXPECT_EQ(z->sItems, QStringList{QStringLiteral("-----")});
  const PrgFuncCategory* xy = Category(t, QStringLiteral("XY Stage"));
  ASSERT_NE(xy, nullptr);  // the category exists though its memory rows are hidden
  EXPECT_EQ(xy->sItems, QStringList{QStringLiteral("-----")});

  const PrgFuncTable newer = Load(0, QStringLiteral("V1.21"));
  EXPECT_EQ(Category(newer, QStringLiteral("Z Drive"))->sItems,
            (QStringList{QStringLiteral("-----"), QStringLiteral("LOAD::SAVE"), QStringLiteral("SAVE"),
                         QStringLiteral("LOAD")}));

  // Each row is judged by its own version: 91 and 101 disappear under V1.02 while 92, between
  // them, stays. Empty filter texts let rows through as "-----" does.
  const PrgFuncTable old = Load(0, QStringLiteral("V1.02"));
  const QList<int> oldRows = Numbers(ListPrgFuncRows(old, QString(), QString(), false));
  EXPECT_FALSE(oldRows.contains(91));
  EXPECT_FALSE(oldRows.contains(101));
  EXPECT_TRUE(oldRows.contains(92));
}

TEST_F(PrgFuncTest, CategoryAndExclusionFilters) {
  const PrgFuncTable t = Load(0, QStringLiteral("V1.21"));
  // With the exclusion filter on, MODE offers 8 + 8 = 16 rows. Without it there are 24, so eight
  // rows carry the flag.
  QList<int> mode;
  for (int n = 191; n <= 198; ++n) mode << n;
  for (int n = 201; n <= 208; ++n) mode << n;
  EXPECT_EQ(Numbers(ListPrgFuncRows(t, QStringLiteral("MODE"), QStringLiteral("-----"), true)), mode);
  EXPECT_EQ(ListPrgFuncRows(t, QStringLiteral("MODE"), QString(), false).size(), 24);
  EXPECT_EQ(Numbers(ListPrgFuncRows(t, QStringLiteral("External Shutter"), QStringLiteral("Shutter2"), false)),
            QList<int>{112});
  // Category names are matched with their case.
  EXPECT_TRUE(ListPrgFuncRows(t, QStringLiteral("mode"), QString(), false).isEmpty());
  EXPECT_EQ(Category(t, QStringLiteral("Light Path"))->sItems,
            (QStringList{QStringLiteral("-----"), QStringLiteral("Set"), QStringLiteral("Toggle")}));
}

TEST_F(PrgFuncTest, LabelsAndLookups) {
  const PrgFuncTable t = Load(0, QStringLiteral("V1.21"));
  struct Case {
    int number;
    QStringList lines;
    QString joined;
  };
  // A label ending in "^" is joined to the next without a space, other labels with one. A number
  // not in the table reads as the blank "-----".
  const Case cases[] = {
      {93, {QStringLiteral("Z ESC^"), QStringLiteral("REFOCUS")}, QStringLiteral("Z ESC^REFOCUS")},
      {10, {QStringLiteral("NSPC"), QStringLiteral("Jctl/Prs")}, QStringLiteral("NSPC Jctl/Prs")},
      {55, {QStringLiteral("BA#1 P5")}, QStringLiteral("BA#1 P5")},
      {999, {QStringLiteral("-----")}, QStringLiteral("-----")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildPrgFuncItemList(t, c.number), c.lines) << c.number;
    QString text;
    GetListEntryText(t, text, c.number);
    EXPECT_EQ(text, c.joined) << c.number;
  }
  const PrgFuncRow* row = nullptr;
  for (const PrgFuncRow& r : t.rows)
    if (r.iNumber == 357) row = &r;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->sDescription, QStringLiteral("XY Stage SAVE 2"));
  EXPECT_EQ(row->sVersion, QStringLiteral("V1.21"));
  EXPECT_EQ(row->iExclusion, 0);

  EXPECT_FALSE(IsPrgFuncRowUsable(t, 0));    // found first as the placeholder
  EXPECT_FALSE(IsPrgFuncRowUsable(t, 10));   // exclusion-flagged
  EXPECT_TRUE(IsPrgFuncRowUsable(t, 11));
  EXPECT_FALSE(IsPrgFuncRowUsable(t, 999));
  // 0 is the answer for an unknown name and also the index of the placeholder, so it cannot be
  // taken as a real category.
  EXPECT_EQ(FindNameInList(t, QStringLiteral("no such category")), 0);
  EXPECT_EQ(FindNameInList(t, QStringLiteral("Nosepiece")), 1);
}

TEST_F(PrgFuncTest, LineParsingAndUnreadableFiles) {
  PrgFuncRow row;
  // Five fields are too few and six are enough; version and exclusion may be left out and then
  // read as empty and 0.
  EXPECT_FALSE(ParsePrgFuncRow(row, QStringLiteral("1,a,b,c,d")));
  EXPECT_TRUE(ParsePrgFuncRow(row, QStringLiteral("12,NSPC P2,,Nosepiece,-----,Position")));
  EXPECT_EQ(row.sItems, QStringList{QStringLiteral("NSPC P2")});
  EXPECT_TRUE(row.sVersion.isEmpty());
  EXPECT_EQ(row.iExclusion, 0);
  PrgFuncRow other;
  // "x7" is no number and gives 0 without failing the line. Spaces around a label are kept, and
  // the ninth field is ignored.
  EXPECT_TRUE(ParsePrgFuncRow(other, QStringLiteral("x7,a, b ,c,d,e,V1.10,,extra")));
  EXPECT_EQ(other.iNumber, 0);
  EXPECT_EQ(other.sItems, (QStringList{QStringLiteral("a"), QStringLiteral(" b ")}));
  EXPECT_EQ(other.sVersion, QStringLiteral("V1.10"));
  EXPECT_EQ(other.iExclusion, 0);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("table.csv"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The file is opened without text mode, so the CRLF ends are written as they stand. The short
  // line must be skipped without stopping the read, and the exclusion flag at the end of the last
  // line must survive the carriage return.
  f.write("5,A,,Cat,Sub,First\r\nshort,line\r\n6,B,,Cat,Sub,Second,,1\r\n");
  f.close();
  PrgFuncTable t;
  ReadPrgFuncFile(t, path);
  EXPECT_EQ(Numbers(t.rows), (QList<int>{0, 5, 6}));
  EXPECT_EQ(t.rows.at(2).iExclusion, 1);
  EXPECT_EQ(t.rows.at(2).sDescription, QStringLiteral("Second"));

  // A file that cannot be opened still resets the table: rows 5 and 6 from the last read go and
  // the placeholders remain.
  ReadPrgFuncFile(t, dir.filePath(QStringLiteral("missing.csv")));
  EXPECT_EQ(t.rows.size(), 1);
  EXPECT_EQ(t.categories.size(), 1);
}
