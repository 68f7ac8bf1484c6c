// The dye list, the dye spectrum files and the spectrum graph's arithmetic.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "AppConfig.h"
#include "DyeFiles.h"
#include "FilterGraph.h"
#include "ProcessFlags.h"

namespace {

// A throwaway dye root for one test. QTemporaryDir deletes the folder and its content when the
// object goes out of scope, so it has to outlive every load from it.
class DyeFolder {
 public:
  QString Root() const { return dir_.path() + "/"; }
  // Parent folders are made first, because QFile does not create them on opening. The bytes go out
  // untranslated, so a CR LF in the content reaches the loader as such. A failed ASSERT here
  // returns from this helper only, and the calling test runs on.
  void Write(const QString& relative, const QByteArray& content) {
    const QString path = Root() + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }

 private:
  QTemporaryDir dir_;
};

// Compares exactly, with no tolerance, so the expected numbers must be the very decimals of the
// file. The marker kNoSpectrumValue can be looked up the same way because it equals itself, which
// a NaN would not.
bool HasPoint(const QList<QPointF>& points, double x, double y) {
  for (const QPointF& p : points)
    if (p.x() == x && p.y() == y) return true;
  return false;
}

}  // namespace

TEST(DyeFiles, SpectrumLinesAsTheFileWritesThem) {
  DyeFolder dyes;
  dyes.Write("Test/dye.txt",
             "wl,ex,wl,em\r\n"
             "358.0,,498.0,60.99\r\n"
             "525.0,1.38,,\r\n"
             "299.9,50,900.1,50\r\n"
             "300,10, 900 ,20\r\n"
             "no comma here\r\n"
             "450,80,500,90,77\r\n"
             "\r\n"
             "600,99,600,99\r\n");
  DyeSpectrum s;
  ASSERT_TRUE(LoadDyeSpectrum(dyes.Root(), "Test", "dye.txt", s));
  // (358, no value) is kept but does not widen the range; (498, 60.99) is an emission point.
  EXPECT_TRUE(HasPoint(s.excitation, 358.0, kNoSpectrumValue));
  EXPECT_TRUE(HasPoint(s.emission, 498.0, 60.99));
  // Two empty fields: wavelength B counts as 0, so no emission point.
  EXPECT_TRUE(HasPoint(s.excitation, 525.0, 1.38));
  // 299.9 and 900.1 are dropped; 300 and 900 stay (blanks around numbers allowed).
  EXPECT_TRUE(HasPoint(s.excitation, 300.0, 10.0));
  EXPECT_TRUE(HasPoint(s.emission, 900.0, 20.0));
  for (const QPointF& p : s.excitation + s.emission) EXPECT_TRUE(p.x() >= 300.0 && p.x() <= 900.0) << p.x();
  // Five fields: wavelength B is read, its value is 0.
  EXPECT_TRUE(HasPoint(s.excitation, 450.0, 80.0));
  EXPECT_TRUE(HasPoint(s.emission, 500.0, 0.0));
  // The bare CR LF ends the file: the line after it is not read.
  EXPECT_FALSE(HasPoint(s.excitation, 600.0, 99.0));
  // Excitation keeps 358, 525, 300 and 450 nm, and emission keeps 498, 900 and 500 nm. The header
  // and the line without a comma add no point to either.
  EXPECT_EQ(s.excitation.size(), 4);
  EXPECT_EQ(s.emission.size(), 3);
  // One range for both curves: 0 .. 80.
  EXPECT_EQ(s.exMin, 0.0);
  // Taken alone, excitation would start at 1.38 and emission would end at 60.99. The 0 at 500 nm
  // and the 80 at 450 nm therefore show that each curve's limits take in the other's values.
  EXPECT_EQ(s.emMin, 0.0);
  EXPECT_EQ(s.exMax, 80.0);
  EXPECT_EQ(s.emMax, 80.0);
}

// The column's place decides the curve, not its heading: the values under "em" land in the
// excitation list, and the third column's 0.5 makes no emission point.
TEST(DyeFiles, ThreeColumnsGiveOnlyAnExcitationCurve) {
  DyeFolder dyes;
  dyes.Write("Test/em.txt", "wl,em,res\r\n510,20,0.5\r\n520,100,0.5\r\n");
  DyeSpectrum s;
  ASSERT_TRUE(LoadDyeSpectrum(dyes.Root(), "Test", "em.txt", s));
  EXPECT_EQ(s.excitation.size(), 2);
  EXPECT_TRUE(s.emission.isEmpty());
}

// Both files hold the same bytes, so only the file name can cause the difference. On the shared
// range of 0.10 to 100 the absorption values, 0.10 to 0.52, would span about 0.4 % of the height,
// hardly more than a flat line.
TEST(DyeFiles, PropidiumIodideKeepsTwoRanges) {
  DyeFolder dyes;
  const QByteArray data = "wl,abs,wl,em\r\n535,0.52,617,100\r\n500,0.10,650,40\r\n";
  dyes.Write("Molecular Probes/Propidium iodide-DNA.txt", data);
  dyes.Write("Molecular Probes/Other.txt", data);
  DyeSpectrum own, shared;
  ASSERT_TRUE(LoadDyeSpectrum(dyes.Root(), "Molecular Probes", "Propidium iodide-DNA.txt", own));
  ASSERT_TRUE(LoadDyeSpectrum(dyes.Root(), "Molecular Probes", "Other.txt", shared));
  EXPECT_DOUBLE_EQ(own.exMax, 0.52);
  EXPECT_DOUBLE_EQ(own.emMax, 100.0);
  EXPECT_DOUBLE_EQ(shared.exMax, 100.0);
  EXPECT_DOUBLE_EQ(shared.emMin, 0.10);
}

// The curve is filled beforehand, so a loader that cleared its output before finding the file, the
// folder name or the file name missing would fail the last check.
TEST(DyeFiles, AMissingFileKeepsTheCurves) {
  DyeFolder dyes;
  DyeSpectrum s;
  s.excitation << QPointF(400, 1);
  EXPECT_FALSE(LoadDyeSpectrum(dyes.Root(), "Test", "none.txt", s));
  EXPECT_FALSE(LoadDyeSpectrum(dyes.Root(), "", "dye.txt", s));
  EXPECT_FALSE(LoadDyeSpectrum(dyes.Root(), "Test", "", s));
  EXPECT_EQ(s.excitation.size(), 1);
}

// Only the first and fifth lines qualify. The second has six fields, the third names a file that
// was not written, the fourth has no folder, and the blank line ends the list before the last
// entry.
TEST(DyeFiles, DyeListTakesFiveFieldsWithAnExistingFile) {
  DyeFolder dyes;
  dyes.Write("V/A.txt", "h\r\n");
  dyes.Write("V/B&c.txt", "h\r\n");
  dyes.Write("GraphCombo.txt",
             "Vendor,A,Dye A,V,A.txt\r\n"
             "Vendor,A,Dye A,V,A.txt,extra\r\n"
             "Vendor,M,Missing,V,M.txt\r\n"
             "Vendor,E,Empty,,A.txt\r\n"
             "Vendor,B,Dye Bé,V,B&c.txt\r\n"
             "\r\n"
             "Vendor,A,After the end,V,A.txt\r\n");
  const QList<GraphComboEntry> list = LoadGraphCombo(dyes.Root());
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].name, "Dye A");
  EXPECT_EQ(list[1].name, QString::fromUtf8("Dye Bé"));
  EXPECT_EQ(list[1].file, "B&c.txt");
  // A root without a list file gives an empty list, so callers see no separate error.
  EXPECT_TRUE(LoadGraphCombo(dyes.Root() + "missing/").isEmpty());
}

TEST(DyeFiles, TheShippedListHoldsEveryDye) {
  const QList<GraphComboEntry> list = LoadGraphCombo();
  ASSERT_EQ(list.size(), 46);
  int clontech = 0, probes = 0;
  for (const GraphComboEntry& e : list) {
    clontech += e.category == "Clontech";
    probes += e.category == "Molecular Probes";
    EXPECT_EQ(e.folder, e.category);
    QString file = e.name + ".txt";
    // The file names spell the dash differently from the dye names: "anti&#150 mouse" in the list
    // is "anti--150 mouse" on disk.
    file.replace("&#150", "--150");
    EXPECT_EQ(e.file, file);
    DyeSpectrum s;
    ASSERT_TRUE(LoadDyeSpectrum(kGraphRoot, e.folder, e.file, s)) << e.file.toStdString();
    EXPECT_GT(s.excitation.size(), 20) << e.file.toStdString();
    EXPECT_GT(s.emission.size(), 20) << e.file.toStdString();
  }
  EXPECT_EQ(clontech, 11);
  // 11 and 35 add up to the 46 entries, so no entry belongs to a third category.
  EXPECT_EQ(probes, 35);
  // Published maxima: EGFP excites at 488 nm and emits at 507 nm.
  DyeSpectrum egfp;
  ASSERT_TRUE(LoadDyeSpectrum(kGraphRoot, "Clontech", "EGFP.txt", egfp));
  // Starting at -1 lets even a curve of zeros yield a real point. The strict comparison keeps the
  // first of equal maxima, and an empty curve gives 0.
  auto peak = [](const QList<QPointF>& points) {
    QPointF best(0, -1);
    for (const QPointF& p : points)
      if (p.y() > best.y()) best = p;
    return best.x();
  };
  EXPECT_EQ(peak(egfp.excitation), 488.0);
  EXPECT_EQ(peak(egfp.emission), 507.0);
}

TEST(FilterGraphGeometry, TabletAndPhoneNumbers) {
  const QRect c(0, 0, 612, 311);
  const FilterGraphGeometry t = LayOutFilterGraph(c, 1.0f, 0);
  EXPECT_EQ(t.plot, QRect(35, 16, 545, 267));
  // The plot covers rows 16 to 282, so the strip at 285 leaves two rows free below it. Both are
  // 545 wide, as 612 - 67.
  EXPECT_EQ(t.strip, QRect(35, 285, 612 - 67, 10));
  EXPECT_EQ(t.wavelengthRow, QRect(35, 310 - 14, 612 - 67, 14));
  // 300 nm at the plot's left edge, 900 nm at its right.
  EXPECT_EQ(static_cast<int>(t.X(300)), 35);
  EXPECT_EQ(static_cast<int>(t.X(900)), 35 + 545);
  const FilterGraphGeometry p = LayOutFilterGraph(QRect(0, 0, 372, 180), 1.0f, 2);
  EXPECT_EQ(p.plot, QRect(35, 11, 305, 143));
  EXPECT_EQ(p.cellWidth, 50);
  EXPECT_EQ(p.markerWidth, 12);
  const FilterGraphGeometry s = LayOutFilterGraph(QRect(0, 0, 918, 466), 1.5f, 0);
  // These are the tablet's numbers times 1.5 with the fraction dropped: 35 becomes 52, 545 becomes
  // 817 and 267 becomes 400.
  EXPECT_EQ(s.plot, QRect(52, 24, 817, 400));
}

TEST(FilterGraphGeometry, ANarrowedGraphKeepsItsPlotInsideItsAxes) {
  struct Case {
    int width;
    int screenType;
  };
  for (const Case c : {Case{612, 0}, Case{520, 0}, Case{430, 0}, Case{372, 2}, Case{300, 2}}) {
    const FilterGraphGeometry g = LayOutFilterGraph(QRect(0, 0, c.width, 311), 1.0f, c.screenType);
    SCOPED_TRACE(c.width);
    // The plot ends where the strip and the wavelength row end ("900").
    EXPECT_LE(g.plot.right(), g.strip.right() + 1);
    EXPECT_LE(g.plot.right(), g.wavelengthRow.right() + 1);
    // The last grid column lies inside the plot.
    EXPECT_LE(g.plot.left() + 5 * (g.cellGap + g.cellWidth) + g.cellWidth - 1, g.plot.right() + 1);
    // Columns are whole pixels wide, so dividing the plot by six can leave a few over. The grid
    // may fall short by that much, but not by more than six.
    EXPECT_GE(6 * g.cellWidth + 5 * g.cellGap, g.plot.width() - 6);
    // Each label stands under its wavelength, so "800" keeps clear of "900".
    for (int k = 1; k <= 5; ++k)
      EXPECT_NEAR(g.wavelengthRow.left() + k * g.wavelengthStep, g.X(300 + 100 * k), 3.0) << k;
  }
}

TEST(FilterGraphGeometry, BandsNeedBothLimits) {
  const FilterGraphGeometry g = LayOutFilterGraph(QRect(0, 0, 612, 311), 1.0f, 0);
  EXPECT_TRUE(g.Band(0, 490).isNull());
  EXPECT_TRUE(g.Band(450, 9999).isNull());
  EXPECT_TRUE(g.Band(490, 450).isNull());
  const QRect band = g.Band(450, 490);
  EXPECT_EQ(band.left(), static_cast<int>(g.X(450)));
  // Each edge is cut to a whole pixel before subtracting. Edges at 171.9 and 207.1 would give 36
  // this way, but 35 if the difference were cut instead.
  EXPECT_EQ(band.width(), static_cast<int>(g.X(490)) - static_cast<int>(g.X(450)) - 1);
  EXPECT_EQ(band.top(), g.plot.top());
  EXPECT_EQ(band.height(), g.plot.height() - 1);
}

TEST(FilterGraph, BandsAreTintedAtTheirMiddle) {
  FilterGraph graph;
  const Rgb8 at470 = graph.Colours().WavelengthColour(470);
  // 470 is the middle of 450 and 490, and an alpha of 191 out of 255 lets about a quarter of what
  // lies beneath show through.
  EXPECT_EQ(graph.BandColour(450, 490), QColor(at470.red, at470.green, at470.blue, 191));
  // Below 430 nm the colour model clamps: a 380-400 band looks like 430 nm.
  const Rgb8 at430 = graph.Colours().WavelengthColour(430);
  EXPECT_EQ(graph.BandColour(380, 400), QColor(at430.red, at430.green, at430.blue, 191));
}

TEST(FilterGraph, CurvesLeaveOutEmptyAndRepeatedPoints) {
  const FilterGraphGeometry g = LayOutFilterGraph(QRect(0, 0, 612, 311), 1.0f, 0);
  const QList<QPointF> points{{400, 0}, {400, 0}, {450, kNoSpectrumValue}, {500, 50}, {600, 100}};
  const QList<QPointF> line = CurvePoints(g, points, 0, 100);
  ASSERT_EQ(line.size(), 3);
  // y grows downwards. With the plot's bottom at 282, the lowest value is drawn at 281.5 and the
  // highest at 282 - 267.5 = 14.5, slightly above the plot's top at 16.
  EXPECT_DOUBLE_EQ(line[0].y(), g.plot.bottom() - 0.5);
  EXPECT_DOUBLE_EQ(line[2].y(), g.plot.bottom() - (g.plot.height() + 0.5));
  EXPECT_DOUBLE_EQ(line[1].x(), g.X(500));
  // One value only: drawn along the top, no division by zero.
  const QList<QPointF> flat = CurvePoints(g, {{400, 7}, {410, 7}}, 7, 7);
  ASSERT_EQ(flat.size(), 2);
  EXPECT_EQ(flat[0].y(), g.plot.top());
}

TEST(FilterGraph, ModeZeroPaintsNothingModeOneNoBands) {
  // The screen type is a global that other tests may have changed, so it is set before the graph
  // is built.
  g_iScreenType = 0;
  FilterGraph graph;
  graph.resize(612, 311);
  auto render = [&graph] {
    QImage img(graph.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so a pixel the graph does not paint
    // keeps the transparent fill and reads as alpha 0.
    graph.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  EXPECT_EQ(render().pixelColor(300, 150).alpha(), 0);
  graph.View().dyeFrameKind = 1;
  graph.View().dye.exLow = 450;
  graph.View().dye.exHigh = 490;
  graph.View().dye.folder = "Clontech";
  graph.View().dye.fileName = "EGFP.txt";
  // The load takes the folder and file name from the view, so both must be set before it.
  graph.LoadDyeSpectrum();
  EXPECT_FALSE(graph.Spectrum().excitation.isEmpty());
  const FilterGraphGeometry g = LayOutFilterGraph(graph.rect(), 1.0f, 0);
  // The grid's grey shows inside the band's place: no band in mode 1.
  const QPoint inBand(static_cast<int>(g.X(470)), g.plot.top() + 5);
  EXPECT_EQ(render().pixelColor(inBand), QColor(120, 120, 120));
  graph.View().dyeFrameKind = 2;
  // Only the mode has changed since the previous rendering, so a different colour at this pixel
  // can come only from mode 2's painting.
  EXPECT_NE(render().pixelColor(inBand), QColor(120, 120, 120));
}
